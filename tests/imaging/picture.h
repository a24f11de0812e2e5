#pragma once
// Small synthetic pictures of every format code for the imaging tests, and a reader of their pixels
// written from the layouts (not from the filters' code).
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::test {

inline constexpr int32_t kColourFormats[] = {64, 512, 1024, 2048};
inline constexpr int32_t kPixelFormats[] = {8, 16, 64, 512, 1024, 2048};

inline int32_t PixelBytes(int32_t format) {
    switch (format) {
        case 8:
        case 16:
        case 1024:
        case 2048:
            return 2;
        case 64:
            return 4;
        case 512:
            return 3;
        default:
            return 1;  // planar luma, and unknown codes pictured as bytes
    }
}

struct Picture {
    int32_t format = 0;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> bytes;  // pitch x rows, then `extra` bytes (the planar code's other planes)

    uint8_t* Data() { return bytes.data(); }
    uint8_t* Pixel(int32_t x, int32_t y) { return bytes.data() + y * pitch + x * PixelBytes(format); }
    bool operator==(const Picture&) const = default;
};

// Pseudo-random content; `padding` bytes after each row's pixels, `extra` bytes after the rows.
inline Picture MakePicture(int32_t format, int32_t width, int32_t rows, int32_t padding = 0,
                           int32_t extra = 0, uint32_t seed = 1) {
    Picture p{format, width, rows, width * PixelBytes(format) + padding, {}};
    p.bytes.resize(static_cast<size_t>(p.pitch) * rows + extra);
    uint32_t state = seed * 2654435761u + 12345u;
    for (auto& b : p.bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return p;
}

// A colour pixel's 8-bit components (5-bit fields as f x 8) and its spare bits (x byte, kept bit).
struct Components {
    int b = 0, g = 0, r = 0;
    int spare = 0;
    bool operator==(const Components&) const = default;
};

inline Components ReadColour(int32_t format, const uint8_t* p) {
    const unsigned w = p[0] | (p[1] << 8);
    switch (format) {
        case 64:
            return {p[0], p[1], p[2], p[3]};
        case 512:
            return {p[0], p[1], p[2], 0};
        case 1024:
            return {int((w >> 1) & 31) * 8, int((w >> 6) & 31) * 8, int((w >> 11) & 31) * 8, int(w & 1)};
        case 2048:
            return {int(w & 31) * 8, int((w >> 6) & 31) * 8, int((w >> 11) & 31) * 8, int(w & 0x20)};
        default:
            return {};
    }
}

inline void WriteColour(int32_t format, uint8_t* p, Components c) {
    unsigned w = 0;
    switch (format) {
        case 64:
            p[3] = static_cast<uint8_t>(c.spare);
            [[fallthrough]];
        case 512:
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
            return;
        case 1024:
            w = (unsigned(c.r / 8) << 11) | (unsigned(c.g / 8) << 6) | (unsigned(c.b / 8) << 1) |
                (c.spare & 1);
            break;
        case 2048:
            w = (unsigned(c.r / 8) << 11) | (unsigned(c.g / 8) << 6) | unsigned(c.b / 8) | (c.spare & 0x20);
            break;
        default:
            return;
    }
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}

inline std::string FormatName(int32_t format) { return "code" + std::to_string(format); }

}  // namespace kestrel::test
