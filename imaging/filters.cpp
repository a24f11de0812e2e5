/*
 * Implements the in-place filters. Each public filter first checks the picture with Fits, then
 * dispatches on the format code: Mirror and Negative by bytes per pixel, the colour filters
 * through ForColourFormat to a ColourPixel specialisation that loads and stores a pixel as three
 * 0..255 components. Brightness and Contrast build a 256-entry table once per call, and
 * MapComponents applies it to every component. Sharpen extracts the luma into a packed plane from
 * SharpenBuffers, copies it, lets SharpenPlane read the copy and write the plane, then writes the
 * luma back.
 */
#include "filters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace kestrel {
namespace {

// The picture's rows hold `width` pixels of `bytesPerPixel` (luma bytes for the planar code).
bool Fits(const uint8_t* picture, int32_t width, int32_t rows, int32_t pitch, int32_t bytesPerPixel) {
    // The product is taken in 64 bits so that width x bytesPerPixel cannot overflow. A zero or
    // negative pitch fails, and so does a bytesPerPixel of 0 (planar or unknown codes).
    return picture && width > 0 && rows > 0 && bytesPerPixel > 0 &&
           static_cast<int64_t>(pitch) >= static_cast<int64_t>(width) * bytesPerPixel;
}

uint8_t* Row(uint8_t* picture, int32_t pitch, int32_t row) {
    // The multiplication is done in ptrdiff_t so that pitch x row does not overflow int on large
    // pictures.
    return picture + static_cast<ptrdiff_t>(pitch) * row;
}

int Clamp255(int value) { return std::clamp(value, 0, 255); }

// A colour pixel's three 8-bit components; the 16-bit formats expand a 5-bit field f to f x 8 and pack
// a component c back as c / 8, keeping their spare bit.
struct Rgb {
    int b = 0;
    int g = 0;
    int r = 0;
};

template <int32_t Format>
struct ColourPixel;

template <>
struct ColourPixel<kFormatBgrx> {
    static constexpr int kBytes = 4;
    // The fourth byte is neither read nor written, so whatever it holds stays.
    static Rgb Load(const uint8_t* p) { return {p[0], p[1], p[2]}; }
    static void Store(uint8_t* p, Rgb c) {
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
    }
};

template <>
struct ColourPixel<kFormatBgr> {
    static constexpr int kBytes = 3;
    static Rgb Load(const uint8_t* p) { return {p[0], p[1], p[2]}; }
    // Reuses the four-byte store, which writes only the first three bytes.
    static void Store(uint8_t* p, Rgb c) { ColourPixel<kFormatBgrx>::Store(p, c); }
};

// Reads a little-endian 16-bit word byte by byte, so neither host byte order nor alignment
// matters.
inline unsigned LoadWord(const uint8_t* p) { return p[0] | (p[1] << 8u); }
inline void StoreWord(uint8_t* p, unsigned word) {
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
}

template <>
struct ColourPixel<kFormatRgb555> {
    static constexpr int kBytes = 2;
    static Rgb Load(const uint8_t* p) {
        const unsigned w = LoadWord(p);
        // Example: word 0xF801 gives red field 31 (248), green 0 and blue 0, and its bit 0 is the
        // kept bit.
        return {static_cast<int>((w >> 1) & 31) * 8, static_cast<int>((w >> 6) & 31) * 8,
                static_cast<int>((w >> 11) & 31) * 8};
    }
    static void Store(uint8_t* p, Rgb c) {
        // Components must be 0..255 so that c / 8 fits five bits; the callers clamp them.
        // Components 248..255 all pack as field 31.
        const unsigned kept = LoadWord(p) & 1u;
        StoreWord(p, (unsigned(c.r / 8) << 11) | (unsigned(c.g / 8) << 6) | (unsigned(c.b / 8) << 1) | kept);
    }
};

template <>
struct ColourPixel<kFormatRgb565> {
    static constexpr int kBytes = 2;
    static Rgb Load(const uint8_t* p) {
        const unsigned w = LoadWord(p);
        // Green is read from bits 10-6, the top five of its six-bit field; a full six-bit green of
        // 63 reads as 31, that is 248.
        return {static_cast<int>(w & 31) * 8, static_cast<int>((w >> 6) & 31) * 8,
                static_cast<int>((w >> 11) & 31) * 8};
    }
    static void Store(uint8_t* p, Rgb c) {
        // Bit 5, the lowest green bit, survives every store.
        const unsigned kept = LoadWord(p) & 0x20u;
        StoreWord(p, (unsigned(c.r / 8) << 11) | (unsigned(c.g / 8) << 6) | unsigned(c.b / 8) | kept);
    }
};

// Calls f.template operator()<Format>() for a colour format code; false for any other code.
template <typename F>
bool ForColourFormat(int32_t format, F&& f) {
    // Format is a template argument of the lambda, so each format gets its own pixel loop with
    // Load and Store resolved at compile time.
    switch (format) {
        case kFormatBgrx:
            f.template operator()<kFormatBgrx>();
            return true;
        case kFormatBgr:
            f.template operator()<kFormatBgr>();
            return true;
        case kFormatRgb555:
            f.template operator()<kFormatRgb555>();
            return true;
        case kFormatRgb565:
            f.template operator()<kFormatRgb565>();
            return true;
        default:
            return false;
    }
}

using ComponentMap = std::array<uint8_t, 256>;

// Applies a per-component table to blue, green and red of every pixel. The 16-bit formats only ever
// look up multiples of 8, which is the same arithmetic as expanding, mapping and packing.
void MapComponents(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch,
                   const ComponentMap& map) {
    // The luma codes 8 and 16 pass Fits with 2 bytes, but ForColourFormat rejects them, so they
    // stay unchanged.
    if (!Fits(picture, width, rows, pitch, BytesPerPixel(format))) return;
    ForColourFormat(format, [&]<int32_t Format>() {
        using Pixel = ColourPixel<Format>;
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* p = Row(picture, pitch, y);
            for (int32_t x = 0; x < width; ++x, p += Pixel::kBytes) {
                const Rgb c = Pixel::Load(p);
                // Example, Brightness 64: field 31 loads as 248, map[248] = 248 + 124 = 372,
                // clamped to 255, and packs back as 31.
                Pixel::Store(p, {map[c.b], map[c.g], map[c.r]});
            }
        }
    });
}

template <int Bytes>
void MirrorRows(uint8_t* picture, int32_t width, int32_t rows, int32_t pitch) {
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* left = Row(picture, pitch, y);
        // Starts at the last pixel. Only width / 2 swaps run, so with width 5 pixels 0<->4 and
        // 1<->3 swap and pixel 2 stays.
        uint8_t* right = left + static_cast<ptrdiff_t>(width - 1) * Bytes;
        for (int32_t j = 0; j < width / 2; ++j, left += Bytes, right -= Bytes) {
            // The copy goes through a byte array, so 3-byte pixels need no alignment.
            uint8_t pixel[Bytes];
            std::memcpy(pixel, left, Bytes);
            std::memcpy(left, right, Bytes);
            std::memcpy(right, pixel, Bytes);
        }
    }
}

// The colour codes' luma, Y = 0.587 G + 0.299 R + 0.114 B, truncated.
inline int Luma(Rgb c) { return static_cast<int>(0.587 * c.g + 0.299 * c.r + 0.114 * c.b); }

// Full-range conversion back to a component: at or below 0 gives 0, at or above 255 gives 255, else
// truncated.
inline int ToComponent(double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); }

// Reads only `copy` and writes only `plane`, so pixels already sharpened never feed their
// neighbours. A picture with fewer than three rows or columns passes unchanged. The factor runs
// from 33/32 at level 1 to 159/32 at level 127.
void SharpenPlane(const uint8_t* copy, uint8_t* plane, int32_t width, int32_t rows, int32_t level) {
    const int factor = level + 32;
    // The first and last rows are skipped; they lack a neighbour above or below.
    for (int32_t y = 1; y + 1 < rows; ++y) {
        // Rows are `width` apart because the plane is packed, whatever the picture's pitch.
        const uint8_t* above = copy + static_cast<size_t>(y - 1) * width;
        const uint8_t* here = above + width;
        const uint8_t* below = here + width;
        uint8_t* out = plane + static_cast<size_t>(y) * width;
        // The 3 x 3 sum as three column sums sliding along the row.
        int left = above[0] + here[0] + below[0];
        // The x loop starts at 1, so column 0 feeds only the first window.
        int middle = above[1] + here[1] + below[1];
        for (int32_t x = 1; x + 1 < width; ++x) {
            const int right = above[x + 1] + here[x + 1] + below[x + 1];
            // Example: a sum of 900 with here[x] = 120 gives mean 100 and difference 20. At level
            // 32 the factor is 64, and the result is 100 + 20 x 64 / 32 = 140.
            const int mean = (left + middle + right) / 9;
            const int difference = here[x] - mean;
            // The plane already holds the copy's value, so skipping a zero difference leaves the
            // pixel as it was. Negative products truncate toward zero: -5 x 33 / 32 = -5.
            if (difference != 0) out[x] = static_cast<uint8_t>(Clamp255(mean + difference * factor / 32));
            // The window slides one column; only the new right column is summed.
            left = middle;
            middle = right;
        }
    }
}

}  // namespace

// Planar and unknown codes give 0, which makes Mirror, Negative and MapComponents do nothing for
// them.
int32_t BytesPerPixel(int32_t format) {
    switch (format) {
        case kFormatLumaFirst:
        case kFormatLumaSecond:
        case kFormatRgb555:
        case kFormatRgb565:
            return 2;
        case kFormatBgrx:
            return 4;
        case kFormatBgr:
            return 3;
        default:
            return 0;
    }
}

// A buffer that is already big enough is reused. Otherwise the old one is freed first, so its
// contents never carry over, and nothrow allocation turns a failure into null with size 0; the
// next call tries again.
uint8_t* SharpenBuffers::Grow(std::unique_ptr<uint8_t[]>& buffer, size_t& size, size_t bytes) {
    if (size >= bytes && buffer) return buffer.get();
    buffer.reset();
    size = 0;
    buffer.reset(new (std::nothrow) uint8_t[bytes]);
    if (buffer) size = bytes;
    return buffer.get();
}

uint8_t* SharpenBuffers::Plane(size_t bytes) { return Grow(plane_, planeBytes_, bytes); }

uint8_t* SharpenBuffers::Copy(size_t bytes) { return Grow(copy_, copyBytes_, bytes); }

// The luma codes mirror as 2-byte pixels, moving the luma byte together with its paired byte.
void Mirror(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch) {
    const int32_t bytes = BytesPerPixel(format);
    if (!Fits(picture, width, rows, pitch, bytes)) return;
    switch (bytes) {
        case 2:
            MirrorRows<2>(picture, width, rows, pitch);
            break;
        case 3:
            MirrorRows<3>(picture, width, rows, pitch);
            break;
        case 4:
            MirrorRows<4>(picture, width, rows, pitch);
            break;
        default:
            break;
    }
}

void Negative(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch) {
    const int32_t bytes = BytesPerPixel(format);
    if (!Fits(picture, width, rows, pitch, bytes)) return;
    // The rounding up inverts the padding up to the next 32-bit word; a pitch that ends before it would
    // make that the next row's first bytes, so the row's pitch is the limit.
    const int64_t rounded = (static_cast<int64_t>(bytes) * width + 3) / 4 * 4;
    // Example, BGR with width 5: 15 bytes round up to 16; a pitch of 16 inverts 16 bytes, a pitch
    // of 15 only 15.
    const size_t rowBytes = static_cast<size_t>(std::min<int64_t>(rounded, pitch));
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* p = Row(picture, pitch, y);
        // Every byte is inverted, including the BGRX fourth byte and the 555/565 kept bits, unlike
        // in the component filters.
        for (size_t i = 0; i < rowBytes; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    }
}

void Brightness(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level) {
    ComponentMap map{};
    // Example: level -128 maps every c to 0; level 128 doubles c and clamps it. c = 3 at level 8
    // stays 3, because 3 x 8 / 128 truncates to 0.
    for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(Clamp255(c + c * level / 128));
    MapComponents(picture, format, width, rows, pitch, map);
}

void Contrast(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level) {
    ComponentMap map{};
    // 128 is the fixed point. Level -128 maps everything to 128; c = 0 at level 64 gives -64,
    // clamped to 0.
    for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(Clamp255(c + (c - 128) * level / 128));
    MapComponents(picture, format, width, rows, pitch, map);
}

void Sharpen(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level,
             SharpenBuffers& buffers) {
    const bool planar = format == kFormatPlanar;
    const bool luma = format == kFormatLumaFirst || format == kFormatLumaSecond;
    const bool colour =
        format == kFormatBgrx || format == kFormatBgr || format == kFormatRgb555 || format == kFormatRgb565;
    if (!planar && !luma && !colour) return;
    // Planar pictures are checked at one byte per pixel, the luma plane's bytes.
    if (!Fits(picture, width, rows, pitch, planar ? 1 : BytesPerPixel(format))) return;
    // The plane is packed as width x rows with no pitch, multiplied in size_t.
    const size_t planeBytes = static_cast<size_t>(width) * static_cast<size_t>(rows);
    uint8_t* plane = buffers.Plane(planeBytes);
    // The copy is requested only when the plane was obtained; if either allocation fails, the
    // picture is left unchanged.
    uint8_t* copy = plane ? buffers.Copy(planeBytes) : nullptr;
    if (!plane || !copy) return;

    // Extract the luma plane.
    if (planar) {
        // With no padding, the whole luma plane is one contiguous block.
        if (pitch == width) {
            std::memcpy(plane, picture, planeBytes);
        } else {
            for (int32_t y = 0; y < rows; ++y)
                std::memcpy(plane + static_cast<size_t>(y) * width, Row(picture, pitch, y), width);
        }
    } else if (luma) {
        // The offset picks the luma byte of each pair; x then advances 2 bytes.
        const int offset = format == kFormatLumaFirst ? 0 : 1;
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* p = Row(picture, pitch, y) + offset;
            uint8_t* out = plane + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) out[x] = p[2 * x];
        }
    } else {
        ForColourFormat(format, [&]<int32_t Format>() {
            using Pixel = ColourPixel<Format>;
            for (int32_t y = 0; y < rows; ++y) {
                const uint8_t* p = Row(picture, pitch, y);
                uint8_t* out = plane + static_cast<size_t>(y) * width;
                for (int32_t x = 0; x < width; ++x, p += Pixel::kBytes)
                    out[x] = static_cast<uint8_t>(Luma(Pixel::Load(p)));
            }
        });
    }

    // The copy is both SharpenPlane's unchanged source and, in the colour write-back, each pixel's
    // old luma.
    std::memcpy(copy, plane, planeBytes);
    SharpenPlane(copy, plane, width, rows, level);

    // Write the luma back where it came from.
    if (planar) {
        // Only the first plane is written; the other planes stay untouched.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(Row(picture, pitch, y), plane + static_cast<size_t>(y) * width, width);
    } else if (luma) {
        const int offset = format == kFormatLumaFirst ? 0 : 1;
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* p = Row(picture, pitch, y) + offset;
            const uint8_t* in = plane + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) p[2 * x] = in[x];
        }
    } else {
        ForColourFormat(format, [&]<int32_t Format>() {
            using Pixel = ColourPixel<Format>;
            for (int32_t y = 0; y < rows; ++y) {
                uint8_t* p = Row(picture, pitch, y);
                const size_t rowStart = static_cast<size_t>(y) * width;
                for (int32_t x = 0; x < width; ++x, p += Pixel::kBytes) {
                    const int newLuma = plane[rowStart + x];
                    const Rgb c = Pixel::Load(p);
                    // Chroma comes from the pixel's original components. Example: grey 100,100,100
                    // gives cb = cr = 128, so a new luma of 120 rebuilds it as 120,120,120.
                    const double cb = 128 + 0.5 * c.b - 0.1687 * c.r - 0.3313 * c.g;
                    const double cr = 128 + 0.5 * c.r - 0.4187 * c.g - 0.0813 * c.b;
                    const Rgb rebuilt{ToComponent(newLuma + 1.772 * (cb - 128)),
                                      ToComponent(newLuma - 0.34414 * (cb - 128) - 0.71414 * (cr - 128)),
                                      ToComponent(newLuma + 1.402 * (cr - 128))};
                    // Rebuilding a pixel whose luma stayed would only add the rounding of the round trip.
                    Pixel::Store(p, newLuma == copy[rowStart + x] ? c : rebuilt);
                }
            }
        });
    }
}

// Allocates fresh buffers for each call and frees them when it returns.
void Sharpen(uint8_t* picture, int32_t format, int32_t width, int32_t rows, int32_t pitch, int32_t level) {
    SharpenBuffers buffers;
    Sharpen(picture, format, width, rows, pitch, level, buffers);
}

}  // namespace kestrel
