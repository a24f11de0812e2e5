// The disk record source behind the PPI_ entry points: the open archive and one open recording per
// channel. Calls for different channels run in parallel; calls for one channel take turns.
//
// A channel keeps the recordings it closed last open (at most kKeptRecordings, of the day of the one
// opened last, unchanged on disk): a seek back into one of them rewinds it instead of opening its
// container again, which is most of the time of a seek that changes recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "archive.h"
#include "ppi.h"
#include "recording_file.h"

namespace kestrel::disk {

class DiskSource {
public:
    static constexpr std::size_t kKeptRecordings = 3;

    bool open(const std::string& folder);
    void close();

    int32_t enumChannels(PpiChannelCallback callback, void* context);
    uint32_t monthRecord(int year, int month, int daysInMonth);
    int32_t enumDay(int32_t channel, int year, int month, int day, PpiDayRecordCallback callback,
                    void* context);
    std::string snapshotFileName(int32_t channel, const SystemTime& time);

    bool fileOpen(int32_t channel, const std::string& path);
    bool fileClose(int32_t channel);
    bool fileIsOpen(int32_t channel);
    bool fileSeek(int32_t channel, int32_t mode, const SystemTime* time);
    bool fileRead(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length);
    bool filePeek(int32_t channel, FrameHeader* header);
    bool fileRange(int32_t channel, uint32_t* first, uint32_t* last);
    // The recordings the channel keeps open besides the current one.
    std::size_t keptRecordings(int32_t channel);

private:
    struct Channel {
        std::mutex mutex;
        std::unique_ptr<RecordingFile> file;
        std::deque<std::unique_ptr<RecordingFile>> kept;  // closed lately, newest first
        // Moves the open file, if any, to the kept ones (dropping the oldest beyond the bound).
        void keepCurrent();
        // The kept file of `path`, rewound, when it is still the same file on disk; null otherwise.
        std::unique_ptr<RecordingFile> takeKept(const std::string& path);
    };
    // The channel's state; created on demand only when create is set.
    std::shared_ptr<Channel> channel(int32_t number, bool create);

    std::mutex archiveMutex_;  // the archive listing only; never held while a recording is read
    std::unique_ptr<Archive> archive_;
    uint64_t archiveGeneration_ = 0;
    std::mutex catalogueMutex_;  // measuring durations, one caller at a time
    std::unique_ptr<Catalogue> catalogue_;
    bool catalogueOpened_ = false;
    std::mutex channelsMutex_;  // only the map; never held while a recording is read
    std::map<int32_t, std::shared_ptr<Channel>> channels_;
};

}  // namespace kestrel::disk
