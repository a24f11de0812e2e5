// A record reader over frames held in memory, with the plug-in's seek rules, noting what it was asked.
#pragma once

#include <record_reader.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "test_frames.h"

class FakeReader final : public kestrel::RecordReader {
public:
    explicit FakeReader(std::vector<testframes::EncodedFrame> frames) : frames_(std::move(frames)) {}

    std::atomic<bool> seekBySecond{false};
    // Every read fails and stays where it is, while peeks still succeed (a source that never delivers).
    std::atomic<bool> failReads{false};

    bool Open(const char*) override {
        std::lock_guard lock(mutex_);
        open_ = true;
        position_ = 0;
        return true;
    }
    void Close() override {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool IsOpen() override {
        std::lock_guard lock(mutex_);
        return open_;
    }
    bool ReadFrame(void* buffer, uint32_t capacity, uint32_t* length) override {
        std::lock_guard lock(mutex_);
        if (!open_ || position_ >= frames_.size() || failReads) return false;
        const testframes::EncodedFrame& frame = frames_[position_];
        const size_t index = position_++;
        if (onRead) onRead(index);
        if (!buffer) {
            skipped_.push_back(index);
            return true;
        }
        if (frame.length() > capacity) return false;
        std::memcpy(buffer, frame.data(), std::min<size_t>(frame.bytes.size(), frame.length()));
        *length = frame.length();
        copied_.push_back(index);
        return true;
    }
    bool PeekFrame(FrameHeader* header) override {
        std::lock_guard lock(mutex_);
        if (!open_ || position_ >= frames_.size()) return false;
        *header = frames_[position_].header;
        return true;
    }
    bool SeekToTime(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return false; }
    // The key frame at or before the time of day (to the millisecond), or with `seekBySecond` the last key
    // frame of the time's second, as a reader that seeks by the second lands (possibly after the time).
    bool Seek(const SystemTime* time) override {
        std::lock_guard lock(mutex_);
        const int wanted = ((time->hour * 60 + time->minute) * 60 + time->second) * 1000 +
                           (seekBySecond ? 999 : time->milliseconds);
        size_t found = frames_.size();
        for (size_t i = 0; i < frames_.size(); ++i) {
            const FrameHeader& h = frames_[i].header;
            if (((h.hour * 60 + h.minute) * 60 + h.second) * 1000 + h.milliseconds > wanted) break;
            if (h.flags & PPI_FLAG_KEY_FRAME) found = i;
        }
        if (!open_ || found == frames_.size()) return false;
        position_ = found;
        return true;
    }
    bool SeekMode2() override { return false; }
    bool SeekMode3() override { return false; }
    bool SeekNextKey() override {
        std::lock_guard lock(mutex_);
        while (position_ < frames_.size() && !(frames_[position_].header.flags & PPI_FLAG_KEY_FRAME))
            ++position_;
        return open_;
    }
    bool SeekPrevKey() override {
        std::lock_guard lock(mutex_);
        for (size_t i = std::min(position_, frames_.size()); i-- > 0;) {
            if (frames_[i].header.flags & PPI_FLAG_KEY_FRAME && i < position_) {
                position_ = i;
                return open_;
            }
        }
        return false;
    }
    bool SeekFirst() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return open_;
    }
    bool SeekLast() override {
        std::lock_guard lock(mutex_);
        position_ = frames_.empty() ? 0 : frames_.size() - 1;
        return open_;
    }
    bool GetRange(uint32_t*, uint32_t*) override { return false; }

    // Called inside every ReadFrame with the frame's index (on the reading thread).
    std::function<void(size_t)> onRead;

    std::vector<size_t> copied() const {
        std::lock_guard lock(mutex_);
        return copied_;
    }
    std::vector<size_t> skipped() const {
        std::lock_guard lock(mutex_);
        return skipped_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<testframes::EncodedFrame> frames_;
    size_t position_ = 0;
    bool open_ = false;
    std::vector<size_t> copied_;
    std::vector<size_t> skipped_;
};
