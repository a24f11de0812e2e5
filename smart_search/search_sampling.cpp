/*
 * Turns a rectangle of a decoded picture into a small grid of luma bytes and compares two such
 * grids for motion. RoundSearchArea makes the area's width and height even. MakeSampleGrid clips
 * the area to the picture and picks an even step that keeps the grid within kMaxSampleColumns x
 * kMaxSampleRows. SamplePicture reads one byte per grid point through a lambda chosen by format.
 * SamplesDiffer counts the points whose luma moved by kMotionThreshold or more, so both buffers
 * must come from grids of the same area and step.
 */
#include "search_sampling.h"

#include <dplay.h>

#include <algorithm>
#include <cstdlib>

namespace kestrel {
namespace {

// Y = 0.587 G + 0.299 R + 0.114 B, truncated; exact in integers.
inline uint8_t Luma(int red, int green, int blue) {
    // The weights add up to 1000, so the result stays within 0..255: white (255, 255, 255) gives
    // 255000 / 1000 = 255.
    return static_cast<uint8_t>((587 * green + 299 * red + 114 * blue) / 1000);
}

// A 16-bit pixel stored low byte first.
inline int Word(const uint8_t* p) { return p[0] | (p[1] << 8); }

template <typename PixelLuma>
void SampleRows(const uint8_t* picture, int32_t pitch, const SampleGrid& grid, uint8_t* out, PixelLuma luma) {
    const SearchArea& a = grid.area;
    for (int32_t y = a.top; y < a.bottom; y += grid.step) {
        // y is widened before the multiplication so a large y * pitch is computed at pointer
        // width; out receives columns x rows bytes, row after row.
        const uint8_t* row = picture + std::ptrdiff_t(y) * pitch;
        for (int32_t x = a.left; x < a.right; x += grid.step) *out++ = luma(row, x);
    }
}

inline int32_t CeilDiv(int32_t value, int32_t step) { return (value + step - 1) / step; }

}  // namespace

std::optional<SearchArea> RoundSearchArea(const SearchArea& area) {
    // Widened to 64 bits so right - left cannot overflow; / 2 * 2 rounds toward zero, e.g. 7
    // becomes 6, and a negative size stays below 2 and is rejected.
    const int64_t width = (int64_t(area.right) - area.left) / 2 * 2;
    const int64_t height = (int64_t(area.bottom) - area.top) / 2 * 2;
    if (width < 2 || height < 2) return std::nullopt;
    return SearchArea{area.left, area.top, int32_t(area.left + width), int32_t(area.top + height)};
}

SampleGrid MakeSampleGrid(const SearchArea& area, int32_t width, int32_t height) {
    SampleGrid grid;
    // The picture's width and height are taken by magnitude, so a negative size still clips to a
    // positive extent.
    const SearchArea clipped{std::max(area.left, 0), std::max(area.top, 0),
                             std::min(area.right, std::abs(width)), std::min(area.bottom, std::abs(height))};
    // Nothing of the area lies on the picture: the grid keeps zero columns and rows, so Count() is
    // 0.
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return grid;
    const std::optional<SearchArea> rounded = RoundSearchArea(clipped);
    if (!rounded) return grid;
    grid.area = *rounded;
    const int32_t w = rounded->right - rounded->left;
    const int32_t h = rounded->bottom - rounded->top;
    // Up to 720 x 576 this is 2: one sample per 2 x 2 pixels.
    while (CeilDiv(w, grid.step) > kMaxSampleColumns || CeilDiv(h, grid.step) > kMaxSampleRows)
        grid.step += 2;
    // Example: a 1920 x 1080 area needs 960 columns at step 2 and 480 at step 4, both too many;
    // step 6 gives ceil(1920 / 6) = 320 columns and 180 rows.
    grid.columns = CeilDiv(w, grid.step);
    grid.rows = CeilDiv(h, grid.step);
    return grid;
}

// Exactly the formats that SamplePicture has a luma extractor for.
bool CanSample(int32_t format) {
    switch (format) {
        case DPLAY_FORMAT_PLANAR_YUV:
        case DPLAY_FORMAT_YUYV:
        case DPLAY_FORMAT_UYVY:
        case DPLAY_FORMAT_BGRX:
        case DPLAY_FORMAT_BGR24:
        case DPLAY_FORMAT_RGB555:
        case DPLAY_FORMAT_RGB565:
            return true;
        default:
            return false;
    }
}

bool SamplePicture(const uint8_t* picture, int32_t format, int32_t pitch, const SampleGrid& grid,
                   uint8_t* out) {
    if (picture == nullptr || out == nullptr || !CanSample(format)) return false;
    // An empty grid succeeds with nothing written.
    if (grid.Count() == 0) return true;
    switch (format) {
        case DPLAY_FORMAT_PLANAR_YUV:
            // One byte per pixel: the luma plane comes first.
            SampleRows(picture, pitch, grid, out, [](const uint8_t* row, int32_t x) { return row[x]; });
            break;
        case DPLAY_FORMAT_YUYV:
            // Two bytes per pixel with luma in the even byte; in UYVY below it is the odd byte.
            SampleRows(picture, pitch, grid, out, [](const uint8_t* row, int32_t x) { return row[2 * x]; });
            break;
        case DPLAY_FORMAT_UYVY:
            SampleRows(picture, pitch, grid, out,
                       [](const uint8_t* row, int32_t x) { return row[2 * x + 1]; });
            break;
        case DPLAY_FORMAT_BGRX:
            SampleRows(picture, pitch, grid, out, [](const uint8_t* row, int32_t x) {
                // Four bytes per pixel in blue, green, red order; the fourth byte is not read.
                const uint8_t* p = row + 4 * x;
                return Luma(p[2], p[1], p[0]);
            });
            break;
        case DPLAY_FORMAT_BGR24:
            SampleRows(picture, pitch, grid, out, [](const uint8_t* row, int32_t x) {
                const uint8_t* p = row + 3 * x;
                return Luma(p[2], p[1], p[0]);
            });
            break;
        case DPLAY_FORMAT_RGB555:
            SampleRows(picture, pitch, grid, out, [](const uint8_t* row, int32_t x) {
                const int w = Word(row + 2 * x);
                // Red from the top five bits, green from bits 6 to 10, blue from bits 1 to 5; each
                // five-bit field times 8 spans 0..248.
                return Luma(((w >> 11) & 31) * 8, ((w >> 6) & 31) * 8, ((w >> 1) & 31) * 8);
            });
            break;
        case DPLAY_FORMAT_RGB565:
            SampleRows(picture, pitch, grid, out, [](const uint8_t* row, int32_t x) {
                const int w = Word(row + 2 * x);
                // Blue from the low five bits; red and green are read as in the case above.
                return Luma(((w >> 11) & 31) * 8, ((w >> 6) & 31) * 8, (w & 31) * 8);
            });
            break;
        default:
            return false;
    }
    return true;
}

bool SamplesDiffer(const uint8_t* reference, const uint8_t* current, std::size_t count) {
    // With fewer than six samples count / 6 is 0: one differing sample is needed, not none.
    const std::size_t needed = std::max<std::size_t>(1, count / 6);
    std::size_t differing = 0;
    // Returns as soon as enough samples differ: for 64800 samples needed is 10800, so the scan can
    // end well before the last sample.
    for (std::size_t i = 0; i < count; ++i) {
        if (std::abs(int(current[i]) - int(reference[i])) >= kMotionThreshold && ++differing >= needed)
            return true;
    }
    return false;
}

}  // namespace kestrel
