// The pictures of the group of pictures that an exact step back decoded, kept at the size they are shown
// at, so that further steps within the group cost a copy instead of a decode.
#pragma once

#include <ppi.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kestrel {

// One contiguous run of decoded frames, in decode order, within a byte bound: storing beyond the bound
// drops the oldest pictures first (a step back decodes forward to the wanted frame, so the frames just
// before it are the newest and the ones the next steps need). Not thread-safe: its owner locks.
class FrameStepCache {
public:
    static constexpr std::size_t kDefaultBoundBytes = std::size_t{32} * 1024 * 1024;

    struct Picture {
        FrameHeader header{};
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> pixels;  // B, G, R, x rows of width * 4 bytes, top-down
    };

    explicit FrameStepCache(std::size_t boundBytes = kDefaultBoundBytes) : boundBytes_(boundBytes) {}

    // Starts a new run; the buffers are kept for reuse.
    void Clear();
    // Drops the pictures and the buffers kept for reuse, giving their memory back: the steps are over
    // (the channel plays, or its file closed).
    void Release();
    // Appends the picture of the frame decoded after the last one stored. A picture larger than the
    // whole bound is not kept and empties the cache (the run would no longer be contiguous).
    void Store(const FrameHeader& header, const uint8_t* pixels, int32_t width, int32_t height,
               int32_t pitch);
    // The frame with that timestamp at that size, or null.
    const Picture* Find(uint32_t timestamp, int32_t width, int32_t height) const;
    // The frame decoded just before or just after the one with that timestamp, when both are kept at
    // that size; null otherwise.
    const Picture* Before(uint32_t timestamp, int32_t width, int32_t height) const;
    const Picture* After(uint32_t timestamp, int32_t width, int32_t height) const;

    // The bytes held: the pictures kept and the buffers of dropped ones waiting for reuse.
    std::size_t SizeBytes() const { return sizeBytes_ + spareBytes_; }
    std::size_t BoundBytes() const { return boundBytes_; }
    std::size_t Count() const { return pictures_.size(); }

private:
    // The index of the frame with that timestamp at that size, or -1.
    int IndexOf(uint32_t timestamp, int32_t width, int32_t height) const;

    std::size_t boundBytes_;
    std::size_t sizeBytes_ = 0;
    std::deque<Picture> pictures_;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of a finished run, reused by Store
    std::size_t spareBytes_ = 0;
};

}  // namespace kestrel
