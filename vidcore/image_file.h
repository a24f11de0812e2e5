// Image files of the decoder library: JPEG and BMP writing, reading back, stretching.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vidcore {

// A top-down B, G, R, x picture.
struct BgrxImage {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int pitch() const { return width * 4; }
};

// The FFmpeg layout of a pixel format code that files can be written from; AV_PIX_FMT_NONE otherwise.
AVPixelFormat pixelFormatForCode(int32_t code);

// Writes the picture (height < 0: bottom-up) as JPEG or BMP by the path's extension.
bool saveImageFile(const uint8_t* data, int32_t code, int32_t width, int32_t height, int32_t pitch,
                   const char* path);

// Reads a BMP (24 or 32 bits, uncompressed) or a JPEG file.
bool loadImageFile(const char* path, BgrxImage& image);

// Scales a picture of any FFmpeg layout in one pass; false when the sizes or the layout are refused.
bool scalePicture(const uint8_t* const source[4], const int sourceStride[4], AVPixelFormat sourceFormat,
                  int sourceWidth, int sourceHeight, uint8_t* const target[4], const int targetStride[4],
                  AVPixelFormat targetFormat, int targetWidth, int targetHeight);

}  // namespace vidcore
