// Shrinking a decoded picture's rows for a pane: the mean of the rows each pane row covers, before the
// scaler does the columns and the colour conversion, so that the scaler works on the pane's rows only.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vidcore {

// Target row y of a plane is the mean of source rows [y * sh / th, (y + 1) * sh / th) (whole rows,
// column by column, rounded), for the luma plane and, at half the rows, both chroma planes of a planar
// 8-bit 4:2:0 picture, which is what the camera codecs decode to. The planes are made again only when
// a size changes, so a playing channel's render allocates nothing.
class RowReducer {
public:
    // True when Reduce takes this layout and these heights: a planar 8-bit 4:2:0 layout shrunk at
    // least 2 times in height (every target row then covers two or more rows) and at most 256 times.
    static bool Handles(AVPixelFormat format, int width, int sourceHeight, int targetHeight);

    // Reduces the picture whose planes start at `planes` (Y, U, V) to `targetHeight` rows; `out` and
    // `outStrides` then describe the reduced planes (owned by this object, valid until the next call).
    // False when Handles refuses.
    bool Reduce(const uint8_t* const planes[3], const int strides[3], AVPixelFormat format, int width,
                int sourceHeight, int targetHeight, const uint8_t* out[4], int outStrides[4]);

private:
    // Averages rows of one plane into `target` (targetRows rows of `width` bytes, `width` apart).
    void ReducePlane(const uint8_t* plane, int stride, int width, int sourceRows, int targetRows,
                     uint8_t* target);

    std::vector<uint16_t> sums_;  // one row of column sums
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> chroma_[2];
};

}  // namespace vidcore
