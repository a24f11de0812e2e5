#pragma once
// Picture filters of the adjustment: each edits a decoded picture in place with exact integer
// arithmetic, for the pixel format codes it handles, and does nothing for any other code or for a
// picture whose pitch cannot hold its width.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrel {

// Layouts of the decoder's pictures (the code comes with every picture).
enum PixelFormat : int32_t {
    kFormatPlanar = 4,       // planes; the first (width x rows at the pitch) is luma
    kFormatLumaFirst = 8,    // two bytes per pixel, luma in the first
    kFormatLumaSecond = 16,  // two bytes per pixel, luma in the second
    kFormatBgrx = 64,        // blue, green, red, a fourth byte left alone
    kFormatBgr = 512,        // blue, green, red
    kFormatRgb555 = 1024,    // 16-bit word: red 15-11, green 10-6, blue 5-1, bit 0 kept
    kFormatRgb565 = 2048,    // 16-bit word: red 15-11, green 10-6 (of 10-5), blue 4-0, bit 5 kept
};

// Bytes per pixel of a format code; 0 for planar and unknown codes (no per-pixel filter).
int32_t BytesPerPixel(int32_t format);

// Buffers Sharpen reuses between pictures; they only grow. A failed allocation skips the sharpening.
class SharpenBuffers {
public:
    // The luma plane and its working copy of at least `bytes` each, or null when allocation fails.
    uint8_t* Plane(size_t bytes);
    uint8_t* Copy(size_t bytes);
    size_t PlaneBytes() const { return planeBytes_; }

private:
    static uint8_t* Grow(std::unique_ptr<uint8_t[]>& buffer, size_t& size, size_t bytes);
    std::unique_ptr<uint8_t[]> plane_;
    size_t planeBytes_ = 0;
    std::unique_ptr<uint8_t[]> copy_;
    size_t copyBytes_ = 0;
};

// Swaps pixel j with pixel width - 1 - j in every row. Codes 8, 16, 64, 512, 1024, 2048.
void Mirror(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch);

// Inverts every bit of each row's pixel bytes rounded up to a multiple of four (never past the row's
// pitch). Codes 8, 16, 64, 512, 1024, 2048.
void Negative(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch);

// Each blue, green and red component c becomes c + c x level / 128, truncated toward zero and clamped
// to 0..255 (5-bit fields as f x 8, packed back as c / 8). Codes 64, 512, 1024, 2048.
void Brightness(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level);

// Each component c becomes c + (c - 128) x level / 128, truncated, clamped. Codes 64, 512, 1024, 2048.
void Contrast(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level);

// Unsharp masking of the luma: every inner pixel p of the luma plane with the mean m of its 3 x 3
// neighbourhood becomes m + (p - m) x (level + 32) / 32 (truncated, clamped) when p != m; border rows
// and columns stay. Colour pixels take the new luma and keep their chroma (full-range BT.601); a pixel
// whose luma stays keeps its components. Codes 4 (luma plane only, pitch may exceed the width), 8, 16,
// 64, 512, 1024, 2048.
void Sharpen(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level,
             SharpenBuffers& buffers);
void Sharpen(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level);

}  // namespace kestrel
