// Sample sizes of an MP4 index that cannot be true, corrected from the layout of the chunks, and the
// demuxer input that reads such a file with its index corrected.
//
// libavformat stops building a track's index at a size above 0x3FFFFFFF and reads a size that runs past
// its chunk into the samples behind it, so one damaged entry would hide the rest of the recording. A
// chunk's samples lie back to back from the chunk's offset to the next chunk of any track (or the end
// of its media box), which fixes the size of a single damaged entry among them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media.h"

namespace kestrel::disk {

struct SampleSizeRepair {
    uint64_t offset = 0;  // of the entry's four big-endian bytes in the file
    uint32_t size = 0;    // the size its chunk leaves for it
    uint32_t track = 0;   // 1 for the first track of the file
    uint32_t sample = 0;  // the entry's index in its table, from 0
};

// The entries of the sample-size tables of an MP4/QuickTime file that are above the demuxer's limit or
// larger than their chunk, each corrected when it is the only such entry of its chunk. Empty for an
// intact file or anything that is not MP4.
std::vector<SampleSizeRepair> FindSampleSizeRepairs(const std::string& path);

// Reads a file for the demuxer with the repaired entries' bytes replaced.
class RepairedInput {
public:
    // Null when the file cannot be opened.
    static std::unique_ptr<RepairedInput> Open(const std::string& path,
                                               std::vector<SampleSizeRepair> repairs);
    ~RepairedInput();
    RepairedInput(const RepairedInput&) = delete;
    RepairedInput& operator=(const RepairedInput&) = delete;

    // The MP4 demuxer over this input, streams probed; null on failure. A context from an earlier call
    // must be closed first; every context must be closed before this object goes.
    FormatContextPtr OpenDemuxer();

private:
    RepairedInput() = default;
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    void FreeInput();

    std::string path_;
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t position_ = 0;
    std::vector<SampleSizeRepair> repairs_;
    AVIOContext* input_ = nullptr;
};

}  // namespace kestrel::disk
