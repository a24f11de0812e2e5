/*
 * Keeps one contiguous run of decoded pictures in a deque, oldest at the front and newest at the
 * back, under a byte bound that counts both the kept pictures and a pool of spare buffers. Store
 * copies the caller's rows into tightly packed buffers. Clear moves the run's buffers into the
 * spare pool, so the next run can take a buffer of the same size without allocating; Release frees
 * everything. Lookups find the newest picture with a timestamp, then read its neighbours in the
 * deque.
 */
#include "frame_step_cache.h"

#include <cstring>

namespace kestrel {

void FrameStepCache::Clear() {
    for (Picture& picture : pictures_) {
        // spareBytes_ grows by what sizeBytes_ loses below, so SizeBytes() is unchanged by Clear:
        // the memory is kept, not given back.
        spareBytes_ += picture.pixels.size();
        spare_.push_back(std::move(picture.pixels));
    }
    pictures_.clear();
    sizeBytes_ = 0;
}

void FrameStepCache::Release() {
    // Called for every picture while playing: nothing to give back costs nothing (a new empty deque
    // would allocate).
    if (pictures_.empty() && spare_.empty()) return;
    // Swapping with an empty temporary frees the storage itself; clear() alone would keep the
    // deque's blocks and the vector's capacity.
    std::deque<Picture>().swap(pictures_);
    std::vector<std::vector<uint8_t>>().swap(spare_);
    sizeBytes_ = 0;
    spareBytes_ = 0;
}

// Everything held, kept pictures and spare buffers, stays within the bound: spare buffers of another size
// are freed, then the oldest pictures are dropped (their buffer reused when it fits).
void FrameStepCache::Store(const FrameHeader& header, const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t pitch) {
    // The pitch must cover a whole row of 4-byte pixels; for example, width 640 needs a pitch of
    // at least 2560.
    if (pixels == nullptr || width <= 0 || height <= 0 || pitch < width * 4) return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);
    if (bytes > boundBytes_) {
        Clear();
        // Clear moved every picture's buffer into spare_, so dropping spare_ here leaves nothing
        // held.
        spare_.clear();
        spareBytes_ = 0;
        return;
    }
    std::vector<uint8_t> buffer;
    // Pops spare buffers from the back until one has exactly the picture's size; each mismatched
    // one is freed as it goes out of scope. With spares [A, B] where only A fits, B is freed and A
    // is taken.
    while (!spare_.empty() && buffer.empty()) {
        std::vector<uint8_t> spare = std::move(spare_.back());
        spare_.pop_back();
        spareBytes_ -= spare.size();
        if (spare.size() == bytes) buffer = std::move(spare);
    }
    // The new picture's bytes are counted before it is stored. With a 32 MiB bound and four kept 8
    // MiB pictures, 32 + 8 exceeds the bound, so the oldest picture is dropped and its buffer
    // reused.
    while (sizeBytes_ + spareBytes_ + bytes > boundBytes_) {
        if (!spare_.empty()) {
            spareBytes_ -= spare_.back().size();
            spare_.pop_back();
            continue;
        }
        if (pictures_.empty()) break;
        std::vector<uint8_t> oldest = std::move(pictures_.front().pixels);
        pictures_.pop_front();
        sizeBytes_ -= oldest.size();
        // Only the first evicted buffer of the right size is kept; any other is freed when
        // `oldest` goes out of scope.
        if (buffer.empty() && oldest.size() == bytes) buffer = std::move(oldest);
    }
    // assign zero-fills a new buffer only when none could be reused; a reused buffer is fully
    // overwritten by the copy below.
    if (buffer.size() != bytes) buffer.assign(bytes, 0);
    // Copies row by row, so the bytes between rowBytes and pitch at the end of each source row are
    // left behind.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(buffer.data() + static_cast<std::size_t>(row) * rowBytes,
                    pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch), rowBytes);
    pictures_.push_back(Picture{header, width, height, std::move(buffer)});
    // The buffer's bytes already left spareBytes_ when it was popped, so they are counted once.
    sizeBytes_ += bytes;
}

// Searches newest first, so with duplicate timestamps the latest picture wins. The first timestamp
// match decides: a size mismatch gives -1 instead of searching further back.
int FrameStepCache::IndexOf(uint32_t timestamp, int32_t width, int32_t height) const {
    for (std::size_t i = pictures_.size(); i-- > 0;) {
        const Picture& picture = pictures_[i];
        if (picture.header.timestamp == timestamp)
            return picture.width == width && picture.height == height ? static_cast<int>(i) : -1;
    }
    return -1;
}

const FrameStepCache::Picture* FrameStepCache::Find(uint32_t timestamp, int32_t width, int32_t height) const {
    const int i = IndexOf(timestamp, width, height);
    return i < 0 ? nullptr : &pictures_[static_cast<std::size_t>(i)];
}

const FrameStepCache::Picture* FrameStepCache::Before(uint32_t timestamp, int32_t width,
                                                      int32_t height) const {
    const int i = IndexOf(timestamp, width, height);
    // Index 0 is the oldest picture and has nothing before it.
    if (i <= 0) return nullptr;
    const Picture& picture = pictures_[static_cast<std::size_t>(i - 1)];
    // The neighbour's size is checked too, because one run can hold pictures of different sizes.
    return picture.width == width && picture.height == height ? &picture : nullptr;
}

const FrameStepCache::Picture* FrameStepCache::After(uint32_t timestamp, int32_t width,
                                                     int32_t height) const {
    const int i = IndexOf(timestamp, width, height);
    // The newest picture has no successor.
    if (i < 0 || static_cast<std::size_t>(i) + 1 >= pictures_.size()) return nullptr;
    const Picture& picture = pictures_[static_cast<std::size_t>(i + 1)];
    return picture.width == width && picture.height == height ? &picture : nullptr;
}

}  // namespace kestrel
