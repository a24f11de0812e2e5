// Shrinking a decoded picture for a pane before the scaler: the mean of whole blocks of pixels, so that
// the scaler converts the colours of about as many pixels as the pane has and reads no more.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vidcore {

// Target row y of a plane is the mean of source rows [y * sh / th, (y + 1) * sh / th) (whole rows);
// across, every `k` source columns make one (ColumnFactor; the last one takes what remains). The luma
// plane and, at half the rows and columns, both chroma planes of a planar 8-bit 4:2:0 picture, which is
// what the camera codecs decode to. The planes are made again only when a size grows, so a playing
// channel's render allocates nothing.
class RowReducer {
public:
    // True when Reduce takes this layout and these sizes: a planar 8-bit 4:2:0 layout shrunk at least
    // 2 times in height (every target row then covers two or more rows) and at most 256 times.
    static bool Handles(AVPixelFormat format, int width, int sourceHeight, int targetHeight);

    // How many source columns make one reduced column for a pane `targetWidth` wide: the whole times the
    // pane fits into the picture's width, at most 8, and at most 256 pixels averaged into one.
    static int ColumnFactor(int width, int sourceHeight, int targetHeight, int targetWidth);

    // Reduces the picture whose planes start at `planes` (Y, U, V) to `targetHeight` rows and
    // ColumnFactor's share of its columns (`reducedWidth`); `out` and `outStrides` then describe the
    // reduced planes (owned by this object, valid until the next call). False when Handles refuses.
    bool Reduce(const uint8_t* const planes[3], const int strides[3], AVPixelFormat format, int width,
                int sourceHeight, int targetHeight, int targetWidth, const uint8_t* out[4], int outStrides[4],
                int* reducedWidth);

private:
    // Averages one plane into `target` (targetRows rows of ceil(width / factor) bytes, as many apart).
    void ReducePlane(const uint8_t* plane, int stride, int width, int sourceRows, int targetRows, int factor,
                     uint8_t* target);

    std::vector<uint16_t> sums_;    // one row of column sums
    std::vector<uint16_t> folded_;  // and of columns summed in pairs
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> chroma_[2];
};

}  // namespace vidcore
