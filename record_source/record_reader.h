// Reading one record file through the record-source plug-in.
#pragma once

#include <ppi.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestrel {

class PpiTable;

// The reader a decode channel pulls frames from. Results: true on success.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    virtual bool Open(const char* path) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // Copies the next frame (FrameHeader + payload) into `buffer`; a null buffer skips the frame.
    virtual bool ReadFrame(void* buffer, uint32_t capacity, uint32_t* length) = 0;
    virtual bool PeekFrame(FrameHeader* header) = 0;
    virtual bool SeekToTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                            uint16_t second) = 0;
    virtual bool Seek(const SystemTime* time) = 0;
    virtual bool SeekMode2() = 0;
    virtual bool SeekMode3() = 0;
    virtual bool SeekNextKey() = 0;
    virtual bool SeekPrevKey() = 0;
    virtual bool SeekFirst() = 0;
    virtual bool SeekLast() = 0;
    virtual bool GetRange(uint32_t* first, uint32_t* last) = 0;
};

// The reader over the plug-in's PPI_File* entry points for one channel. Every operation on an unbound
// table returns false without calling anything.
//
// Threads: the user-interface thread opens, closes, seeks to times and binds the channel; the channel's
// decode thread peeks, reads and seeks to key frames at the same time.
class PpiRecordReader final : public RecordReader {
public:
    static constexpr std::size_t kPathMax = 259;  // bytes; a longer path is refused, never cut

    explicit PpiRecordReader(const PpiTable& table);
    PpiRecordReader();  // over the program-wide table

    void SetChannelNumber(int32_t channel) { channel_.store(channel); }
    // The path of the open file; empty when none is open.
    std::string CurrentPath() const;

    bool Open(const char* path) override;
    void Close() override;
    bool IsOpen() override;
    bool ReadFrame(void* buffer, uint32_t capacity, uint32_t* length) override;
    bool PeekFrame(FrameHeader* header) override;
    bool SeekToTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second) override;
    bool Seek(const SystemTime* time) override;
    bool SeekMode2() override;
    bool SeekMode3() override;
    bool SeekNextKey() override;
    bool SeekPrevKey() override;
    bool SeekFirst() override;
    bool SeekLast() override;
    bool GetRange(uint32_t* first, uint32_t* last) override;

private:
    bool SeekByMode(int32_t mode);

    const PpiTable& table_;
    std::atomic<int32_t> channel_{-1};
    mutable std::mutex pathMutex_;
    std::string currentPath_;
};

}  // namespace kestrel
