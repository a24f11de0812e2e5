// The motion test of the smart search: the area of the picture it looks at, the luma samples taken
// from it, and the comparison of two such samples. Pure functions over decoded pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrel {

// Picture pixels; right and bottom exclusive.
struct SearchArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SearchArea&) const = default;
};

// The sample grid stays within this many samples a row and rows, so a sample buffer of
// kMaxSampleCount bytes holds any area.
inline constexpr int32_t kMaxSampleColumns = 360;
inline constexpr int32_t kMaxSampleRows = 288;
inline constexpr std::size_t kMaxSampleCount = std::size_t(kMaxSampleColumns) * kMaxSampleRows;
// A sample differs when the luma moved by at least this much.
inline constexpr int kMotionThreshold = 24;

// The area with its width and height rounded toward zero to even numbers; none when that leaves less
// than 2 x 2 pixels.
std::optional<SearchArea> RoundSearchArea(const SearchArea& area);

// Where the samples of one picture are taken: every `step` pixels from (left, top), while x < right and
// y < bottom.
struct SampleGrid {
    SearchArea area;
    int32_t step = 2;
    int32_t columns = 0, rows = 0;
    std::size_t Count() const { return std::size_t(columns) * std::size_t(rows); }
};

// The grid for a (rounded) area on a picture of width x height: the area clipped to the picture and
// rounded again, sampled every 2 x 2 pixels up to 720 x 576 pixels, and with the smallest even step
// that keeps the grid within kMaxSampleColumns x kMaxSampleRows beyond that. An empty grid when the
// clipped area is smaller than 2 x 2.
SampleGrid MakeSampleGrid(const SearchArea& area, int32_t width, int32_t height);

// Whether pictures of this format code can be sampled: 64 and 512 (blue, green, red), 1024 and 2048
// (16-bit words, 5-bit fields expanded to 8 bits), 8 and 16 (the luma byte of two), 4 (the luma plane).
bool CanSample(int32_t format);

// Writes grid.Count() luma bytes, row after row, into `out`; false (and nothing written) for a format
// code that cannot be sampled. `pitch` is the row's length in bytes.
bool SamplePicture(const uint8_t* picture, int32_t format, int32_t pitch, const SampleGrid& grid,
                   uint8_t* out);

// Motion when at least max(1, count / 6) of the samples differ by kMotionThreshold or more.
bool SamplesDiffer(const uint8_t* reference, const uint8_t* current, std::size_t count);

}  // namespace kestrel
