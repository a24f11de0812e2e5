// Shrinking a decoded picture to a pane: area averaging straight from the decoder's planes into
// B, G, R, x, the render of every pane that shows a picture at its size or smaller.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vidcore {

// Each target pixel is the mean of the source pixels it covers (whole pixels: target column x covers
// source columns [x * sw / tw, (x + 1) * sw / tw), at least one), luma and chroma alike, then converted
// with the coefficients of the picture's layout (ITU-R BT.601; limited range, full range for the JPEG
// layouts). Planar 8-bit 4:2:0 only, which is what the camera codecs decode to. The tables are made again
// only when a size changes, so a playing channel's render allocates nothing.
class BoxScaler {
public:
    // True when Scale takes this layout and these sizes: a planar 8-bit 4:2:0 layout, a target no
    // larger than the source in either direction, and at most 256 source rows per target row.
    static bool Handles(AVPixelFormat format, int sourceWidth, int sourceHeight, int targetWidth,
                        int targetHeight);

    // Scales the picture whose planes start at `planes` (Y, U, V) into `target` (4 bytes a pixel,
    // `targetPitch` bytes a row). False when Handles refuses the layout or the sizes.
    bool Scale(const uint8_t* const planes[3], const int strides[3], AVPixelFormat format, int sourceWidth,
               int sourceHeight, uint8_t* target, int targetPitch, int targetWidth, int targetHeight);

private:
    struct Axis {
        std::vector<uint16_t> begin;  // per target pixel, the first source pixel it covers
        std::vector<uint16_t> count;  // and how many
        int maxCount = 0;
    };
    static void MakeAxis(Axis& axis, int source, int target);
    void Prepare(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);
    // Averages one target row of one plane into `line`.
    void ScaleRow(const uint8_t* plane, int stride, int width, const Axis& columns, const Axis& rows, int row,
                  uint8_t* line);

    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    Axis lumaColumns_;
    Axis lumaRows_;
    Axis chromaColumns_;
    Axis chromaRows_;
    std::vector<uint32_t> reciprocal_;  // 2^24 / n, rounded, for each count of pixels averaged
    std::vector<uint16_t> columnSums_;  // one source row's width of column sums
    std::vector<uint8_t> lineY_;
    std::vector<uint8_t> lineU_;
    std::vector<uint8_t> lineV_;
};

}  // namespace vidcore
