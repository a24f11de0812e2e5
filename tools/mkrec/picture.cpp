/*
 * Paints every frame of one channel from a still background built once in the constructor: grey
 * walls over a floor gradient with hashed grain, plus a faint per-channel colour tint. render
 * copies those planes into the caller's picture, overlays the bright square when the stamp asks
 * for it, burns in the channel and wall-clock line, and finally hands the luma and chroma planes
 * to the barcode drawers. Only integer hashes and integer arithmetic feed the picture, so a
 * channel's frames come out the same on every run.
 */
#include "picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "barcode.h"

namespace mkrec {

namespace {

constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;
// Each character cell is one column wider than its glyph, leaving a blank column between
// characters.
constexpr int kGlyphAdvance = kGlyphColumns + 1;

struct Glyph {
    char character;
    // Each byte is one row of five columns; for example 0x1F lights all five and 0x11 only the two
    // outer ones.
    uint8_t rows[kGlyphRows];  // bit 4 is the leftmost column
};

// A tiny 5 x 7 font with just the characters the burnt-in line uses.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
};

// A linear search over the font; a character not in it returns nullptr, and drawText then leaves a
// blank cell inside the dark box.
const Glyph* findGlyph(char c) {
    for (const Glyph& glyph : kFont)
        if (glyph.character == c) return &glyph;
    return nullptr;
}

// An integer bit-mixing hash: equal inputs always give equal outputs, which makes the wall layout
// and the per-pixel grain repeatable.
uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A triangle wave in 0 .. amplitude over `period`.
int triangle(int64_t t, int period, int amplitude) {
    // The double modulo keeps phase in 0 .. period-1 even for negative t, because C++ % keeps the
    // sign of t: t = -1, period 97 gives 96.
    const int64_t phase = ((t % period) + period) % period;
    const int64_t half = period / 2;
    // The value rises from 0 at phase 0 to amplitude at half a period, then falls back; with
    // period 97 and amplitude 16, half is 48, so phase 24 gives 8 and phase 60 gives (97-60)*16/48
    // = 12. The max guards period 1, where half is 0.
    return static_cast<int>((phase < half ? phase : period - phase) * amplitude / std::max<int64_t>(1, half));
}

// Only its length (24 characters) is used, to size the text scale; render formats a line of the
// same layout.
constexpr const char kLine[] = "CH00 0000-00-00 00:00:00";
constexpr int kLineCharacters = sizeof kLine - 1;

}  // namespace

PictureSynthesizer::PictureSynthesizer(int width, int height, int fps, int channel)
    : width_(width), height_(height), fps_(fps), channel_(channel) {
    // Chroma planes are half size in each direction by integer division, so an odd width or height
    // loses its last chroma column or row.
    const int chromaWidth = width / 2;
    const int chromaHeight = height / 2;
    backgroundY_.resize(static_cast<size_t>(width) * height);
    backgroundU_.resize(static_cast<size_t>(chromaWidth) * chromaHeight);
    backgroundV_.resize(backgroundU_.size());

    // A scene of a few flat "walls" over a floor gradient, with fine grain: it looks like a still camera
    // view and costs the encoder about what a real one does.
    const uint32_t seed = hash32(static_cast<uint32_t>(channel) * 0x9E3779B9U);
    struct Wall {
        int left, top, right, bottom, luma;
    };
    Wall walls[4];
    for (int i = 0; i < 4; ++i) {
        // Wall i comes from its own hash; different bit ranges of that hash give left (0 .. 99.9%
        // of the width), extra width (up to 30%), top and luma (50 .. 189). The right edge is
        // clamped to the picture, and every wall ends height/8 above the bottom.
        const uint32_t h = hash32(seed + static_cast<uint32_t>(i) * 7919U);
        const int left = static_cast<int>(h % 1000) * width / 1000;
        const int w = width / 8 + static_cast<int>((h >> 10) % 300) * width / 1000;
        const int top = height / 4 + static_cast<int>((h >> 20) % 200) * height / 1000;
        walls[i] = {left, top, std::min(width, left + w), height - height / 8,
                    50 + static_cast<int>((h >> 5) % 140)};
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Base luma is a vertical gradient from 70 to about 139 plus two small triangle
            // ripples, shifted horizontally per channel.
            int luma = 70 + y * 70 / height + triangle(x + channel * 37, 97, 16) + triangle(y, 61, 10);
            // A later wall overwrites an earlier one where they overlap, so the wall order decides
            // which one shows.
            for (const Wall& wall : walls)
                if (x >= wall.left && x < wall.right && y >= wall.top && y < wall.bottom)
                    luma = wall.luma + ((x / 12 + y / 8) % 2) * 10;  // brick-like courses
            // Grain of -8 .. +8 from a hash of the seed and the pixel index, then clamped to the
            // 16 .. 235 video range.
            luma += static_cast<int>(hash32(seed ^ static_cast<uint32_t>(y * width + x)) % 17) - 8;
            backgroundY_[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::clamp(luma, 16, 235));
        }
    }
    // Each tint lies in -12 .. +12, so U and V stay within about 112 .. 144.
    const int tintU = static_cast<int>(seed % 25) - 12;
    const int tintV = static_cast<int>((seed >> 8) % 25) - 12;
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * chromaWidth + x;
            backgroundU_[i] = static_cast<uint8_t>(128 + tintU + triangle(x, 53, 8) - 4);
            backgroundV_[i] = static_cast<uint8_t>(128 + tintV + triangle(y + x / 3, 41, 8) - 4);
        }
    }
}

PictureSynthesizer::Box PictureSynthesizer::objectBox(int64_t phase) const {
    // A quarter of the height, at least 4, rounded down to even; 576 rows give 144.
    const int side = std::max(4, height_ / 4) & ~1;
    const int travel = width_ / 8;
    // The square is centred vertically and swings across width/8 pixels and back once every 2 *
    // fps frames. For 704 x 576 at 25 fps: side 144, travel 88, left runs from 236 to 324 and back
    // over 50 frames.
    const int left = (width_ - side) / 2 - travel / 2 + triangle(phase, 2 * fps_, travel);
    const int top = (height_ - side) / 2;
    return {left, top, left + side, top + side};
}

void PictureSynthesizer::drawText(uint8_t* luma, int stride, const char* text) const {
    // As large as the line fits in nine tenths of the width, so it stays legible in small panes.
    const int scale =
        std::max(1, std::min(width_ * 9 / 10 / (kLineCharacters * kGlyphAdvance), height_ / 40));
    const int left = width_ / 24;
    // The text starts below the barcode strip plus a margin of at least two rows.
    const int top = barcodeStripRows(height_) + std::max(2, height_ / 48);
    const int length = static_cast<int>(std::strlen(text));
    // A dark box behind the text keeps it legible over any background.
    const int boxRight = std::min(width_, left + (length * kGlyphAdvance + 1) * scale);
    const int boxBottom = std::min(height_, top + (kGlyphRows + 2) * scale);
    for (int y = top; y < boxBottom; ++y)
        std::memset(luma + static_cast<ptrdiff_t>(y) * stride + left, 24,
                    static_cast<size_t>(boxRight - left));
    for (int i = 0; i < length; ++i) {
        const Glyph* glyph = findGlyph(text[i]);
        if (glyph == nullptr) continue;
        // Glyphs start one scale unit inside the box, and rows one unit below its top, matching
        // the box margin.
        const int glyphLeft = left + (i * kGlyphAdvance + 1) * scale;
        for (int row = 0; row < kGlyphRows; ++row) {
            for (int column = 0; column < kGlyphColumns; ++column) {
                if (!((glyph->rows[row] >> (kGlyphColumns - 1 - column)) & 1)) continue;
                for (int dy = 0; dy < scale; ++dy) {
                    const int y = top + (row + 1) * scale + dy;
                    const int x = glyphLeft + column * scale;
                    // Any glyph pixel that would cross the clipped box edge is skipped, so a
                    // narrow picture never gets writes past its width.
                    if (y < boxBottom && x + scale <= boxRight)
                        std::memset(luma + static_cast<ptrdiff_t>(y) * stride + x, 235,
                                    static_cast<size_t>(scale));
                }
            }
        }
    }
}

void PictureSynthesizer::render(uint8_t* const planes[3], const int strides[3],
                                const FrameStamp& stamp) const {
    const int chromaWidth = width_ / 2;
    const int chromaHeight = height_ / 2;
    // Rows are copied one at a time because the plane stride may be larger than the width.
    for (int y = 0; y < height_; ++y)
        std::memcpy(planes[0] + static_cast<ptrdiff_t>(y) * strides[0],
                    &backgroundY_[static_cast<size_t>(y) * width_], static_cast<size_t>(width_));
    for (int y = 0; y < chromaHeight; ++y) {
        std::memcpy(planes[1] + static_cast<ptrdiff_t>(y) * strides[1],
                    &backgroundU_[static_cast<size_t>(y) * chromaWidth], static_cast<size_t>(chromaWidth));
        std::memcpy(planes[2] + static_cast<ptrdiff_t>(y) * strides[2],
                    &backgroundV_[static_cast<size_t>(y) * chromaWidth], static_cast<size_t>(chromaWidth));
    }

    if (stamp.objectVisible) {
        const Box box = objectBox(stamp.objectPhase);
        for (int y = box.top; y < box.bottom; ++y)
            std::memset(planes[0] + static_cast<ptrdiff_t>(y) * strides[0] + box.left, 230,
                        static_cast<size_t>(box.right - box.left));
        for (int y = box.top / 2; y < box.bottom / 2; ++y) {
            std::memset(planes[1] + static_cast<ptrdiff_t>(y) * strides[1] + box.left / 2, 96,
                        static_cast<size_t>((box.right - box.left) / 2));
            std::memset(planes[2] + static_cast<ptrdiff_t>(y) * strides[2] + box.left / 2, 176,
                        static_cast<size_t>((box.right - box.left) / 2));
        }
    }

    char line[48];
    // The % operations keep every field within its printed width, so the line always fits the
    // 48-byte buffer with the same layout as kLine.
    std::snprintf(line, sizeof line, "CH%02d %04d-%02d-%02d %02d:%02d:%02d", channel_ % 100,
                  stamp.date.year % 10000, stamp.date.month % 100, stamp.date.day % 100,
                  stamp.secondOfDay / 3600 % 100, stamp.secondOfDay / 60 % 60, stamp.secondOfDay % 60);
    drawText(planes[0], strides[0], line);

    // The barcode goes on last, after the square and the text, and is given the stamp's second,
    // frame number and channel.
    drawBarcode(planes[0], width_, height_, strides[0], stamp.secondOfDay, stamp.frame, channel_);
    drawBarcodeChroma(planes[1], chromaWidth, chromaHeight, strides[1], height_);
    drawBarcodeChroma(planes[2], chromaWidth, chromaHeight, strides[2], height_);
}

}  // namespace mkrec
