// The smart search's pure parts on made-up data: the bisection over timelines, sampling and comparison
// of small synthetic pictures of each format code, the area rules, and the range narrowed to a day's
// recordings.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "bisection.h"
#include "search_range.h"
#include "search_sampling.h"

using namespace kestrel;

namespace {

// ---- Bisection ------------------------------------------------------------------------------------------

struct BisectCase {
    // The case name also becomes the test's name through the generator below, so each one must be
    // unique and made only of letters, digits and underscores.
    const char* name;
    int begin, end;
    int changeAt;           // the first changed second (past end: never)
    std::set<int> failing;  // probes that fail (count as unchanged)
    std::optional<int> expected;
};

// A stateless fixture: each BisectCase in the table below runs once as its own test.
class BisectTable : public ::testing::TestWithParam<BisectCase> {};

TEST_P(BisectTable, FindsTheLastUnchangedSecond) {
    const BisectCase& c = GetParam();
    std::vector<int> probed;
    // The probe records every second it is asked about and checks that it lies strictly between
    // begin and end, so the endpoints themselves are never probed.
    const BisectionResult result = Bisect(c.begin, c.end, [&](int second) {
        probed.push_back(second);
        EXPECT_GT(second, c.begin);
        EXPECT_LT(second, c.end);
        // A failure is checked before the change, so a failing second at or past the change still
        // answers as unchanged.
        if (c.failing.count(second)) return ProbeOutcome::Failed;
        return second >= c.changeAt ? ProbeOutcome::Changed : ProbeOutcome::Unchanged;
    });
    // Bisect must count each call of the probe, and no search may take more than 17 probes.
    EXPECT_EQ(result.second, c.expected);
    EXPECT_EQ(result.probes, int(probed.size()));
    // 17 halvings cover the whole day: 2^16 = 65536 is below 86399 and 2^17 = 131072 is above it.
    EXPECT_LE(result.probes, 17);
}

// 23:59:59, the last second of a day.
constexpr int kDayEnd = 86399;
// Traced: an interval with no second strictly inside gets no probes and returns begin, and a
// timeline that never changes returns end - 1 (7199), not end. In FailingLaterMidpoint, 50 is
// unchanged and 75 changed. The next midpoint, (50 + 75) / 2 = 62, fails and so counts as
// unchanged. Every probe above it is past 60, which makes 62 the answer.
INSTANTIATE_TEST_SUITE_P(
    Timelines, BisectTable,
    ::testing::Values(BisectCase{"ChangesAtOnce", 3600, 7200, 3600, {}, 3600},
                      BisectCase{"NeverChanges", 3600, 7200, 99999, {}, 7199},
                      BisectCase{"ChangesInTheMiddle", 3600, 7200, 5000, {}, 4999},
                      BisectCase{"BeginEqualsEnd", 5000, 5000, 0, {}, 5000},
                      BisectCase{"AdjacentSeconds", 5000, 5001, 5001, {}, 5000},
                      // A result of midnight is a result, not "none".
                      BisectCase{"MidnightIsAResult", 0, kDayEnd, 1, {}, 0},
                      BisectCase{"WholeDayLateChange", 0, kDayEnd, 86398, {}, 86397},
                      BisectCase{"WholeDayNever", 0, kDayEnd, 99999, {}, 86398},
                      // A failing midpoint counts as unchanged: the change before it is passed over.
                      BisectCase{"FailingFirstMidpoint", 0, 100, 30, {50}, 50},
                      BisectCase{"FailingLaterMidpoint", 0, 100, 60, {62}, 62}),
    [](const auto& info) { return std::string(info.param.name); });

// The third probe answers Stopped. No second is reported and no fourth probe is made, so calls
// stays at 3.
TEST(Bisect, StoppedProbeGivesNoResult) {
    int calls = 0;
    const BisectionResult result = Bisect(
        0, kDayEnd, [&](int) { return ++calls == 3 ? ProbeOutcome::Stopped : ProbeOutcome::Unchanged; });
    EXPECT_FALSE(result.second.has_value());
    EXPECT_EQ(calls, 3);
}

// ---- Area and grid --------------------------------------------------------------------------------------

TEST(SearchArea, RoundsToEvenAndRefusesBelowTwoByTwo) {
    // Width and height are rounded down to even, not the coordinates: 733 - 10 = 723 becomes 722,
    // so right is 732, and 597 - 20 = 577 becomes 576, so bottom is 596.
    struct Case {
        SearchArea in;
        std::optional<SearchArea> out;
    };
    const Case cases[] = {
        {{0, 0, 5, 3}, SearchArea{0, 0, 4, 2}},
        {{10, 20, 733, 597},
         SearchArea{10, 20, 732, 596}},  // no upper limit: large areas are sampled coarser
        {{0, 0, 1, 100}, std::nullopt},
        {{0, 0, 100, 1}, std::nullopt},
        {{5, 5, 5, 5}, std::nullopt},
        {{10, 10, 4, 40}, std::nullopt},  // right before left
    };
    // On failure the message shows left and right, which tells the cases apart.
    for (const Case& c : cases) EXPECT_EQ(RoundSearchArea(c.in), c.out) << c.in.left << "," << c.in.right;
}

// Each grid has step x columns covering the clipped width (722 / 4 = 180.5 gives 181 columns), and
// its sample count may not pass kMaxSampleCount. Step 2 holds up to 720 wide. The 722-wide area
// needs 4, and 1920 wide needs 6.
TEST(SampleGrid, StepAndClipping) {
    struct Case {
        SearchArea area;
        int width, height;
        SearchArea clipped;
        int step, columns, rows;
    };
    const Case cases[] = {
        {{0, 0, 704, 576}, 704, 576, {0, 0, 704, 576}, 2, 352, 288},
        {{0, 0, 720, 576}, 720, 576, {0, 0, 720, 576}, 2, 360, 288},
        {{0, 0, 1920, 1080}, 1920, 1080, {0, 0, 1920, 1080}, 6, 320, 180},
        {{0, 0, 722, 100}, 800, 600, {0, 0, 722, 100}, 4, 181, 25},
        // The fallback area of a picture smaller than it is clipped to the picture.
        {{0, 0, 320, 240}, 160, 120, {0, 0, 160, 120}, 2, 80, 60},
        {{150, 100, 200, 140}, 161, 121, {150, 100, 160, 120}, 2, 5, 10},
        {{-10, -10, 6, 6}, 100, -100, {0, 0, 6, 6}, 2, 3, 3},  // a bottom-up picture's height
    };
    for (const Case& c : cases) {
        const SampleGrid grid = MakeSampleGrid(c.area, c.width, c.height);
        EXPECT_EQ(grid.area, c.clipped) << c.area.right << "x" << c.area.bottom;
        EXPECT_EQ(grid.step, c.step) << c.area.right << "x" << c.area.bottom;
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        // Holds for every case, whatever the step.
        EXPECT_LE(grid.Count(), kMaxSampleCount);
    }
    // Outside the picture, or a single column left after clipping: nothing to sample.
    EXPECT_EQ(MakeSampleGrid({200, 200, 300, 300}, 100, 100).Count(), 0u);
    // Clipping to the 100-pixel width leaves {99, 0, 100, 50}, an area one pixel wide.
    EXPECT_EQ(MakeSampleGrid({99, 0, 120, 50}, 100, 100).Count(), 0u);
}

// ---- Sampling -------------------------------------------------------------------------------------------

// One pixel of each format with red r, green g, blue b (8-bit values; 16-bit formats keep the top 5).
std::vector<uint8_t> Pixel(int32_t format, int r, int g, int b, int luma) {
    switch (format) {
        // Four bytes: blue, green, red, then a fourth byte the luma must not use.
        case 64:
            return {uint8_t(b), uint8_t(g), uint8_t(r), 0xEE};
        case 512:
            // Three bytes, blue first.
            return {uint8_t(b), uint8_t(g), uint8_t(r)};
        case 1024: {
            // A little-endian 16-bit word with red in bits 11-15, green in 6-10, blue in 1-5 and
            // bit 0 set.
            const int w = (r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1;
            return {uint8_t(w & 0xFF), uint8_t(w >> 8)};
        }
        case 2048: {
            // Red in bits 11-15, green in 6-10, bit 5 set and blue in 0-4.
            const int w = (r >> 3) << 11 | (g >> 3) << 6 | 1 << 5 | (b >> 3);
            return {uint8_t(w & 0xFF), uint8_t(w >> 8)};
        }
        case 8:
            // Two bytes per pixel, luma first; the second byte is a constant 0x80.
            return {uint8_t(luma), 0x80};
        case 16:
            // The same two bytes with luma second.
            return {0x80, uint8_t(luma)};
        case 4:
            return {uint8_t(luma)};
        default:
            // An unknown format gets an empty pixel, so Fill writes only padding.
            return {};
    }
}

// A picture of width x height filled with one pixel, with a row pitch padded by 7 bytes.
struct Picture {
    std::vector<uint8_t> bytes;
    int pitch = 0;
};
// The padding and any unwritten byte hold 0x55. A sampler that read past a row's pixels would see
// a value that differs from the expected one.
Picture Fill(int width, int height, const std::vector<uint8_t>& pixel) {
    Picture p;
    p.pitch = width * int(pixel.size()) + 7;
    p.bytes.assign(std::size_t(p.pitch) * height, 0x55);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&p.bytes[std::size_t(y) * p.pitch + std::size_t(x) * pixel.size()], pixel.data(),
                        pixel.size());
    return p;
}

// An 8 x 6 picture sampled over {2, 2, 8, 6}: 6 wide and 4 tall at step 2 gives 3 x 2 = 6 samples.
// Each one must equal the format's expected luma.
TEST(Sampling, LumaOfEachFormat) {
    struct Case {
        int32_t format;
        int r, g, b, luma;  // luma: the byte of the luma formats
        int expected;
    };
    const Case cases[] = {
        // 0.587 x 200 + 0.299 x 100 + 0.114 x 50 = 117.4 + 29.9 + 5.7 = 153.0
        {64, 100, 200, 50, 0, 153},
        {512, 100, 200, 50, 0, 153},
        {64, 255, 255, 255, 0, 255},
        {64, 1, 0, 0, 0, 0},  // 0.299 truncated
        {64, 0, 2, 0, 0, 1},  // 1.174 truncated
        // 5-bit fields expanded (f x 8): 0.587 x 200 + 0.299 x 96 + 0.114 x 48 = 151.576
        {1024, 96, 200, 48, 0, 151},
        {2048, 96, 200, 48, 0, 151},
        {2048, 255, 255, 255, 0, 248},  // 31 x 8
        {8, 0, 0, 0, 77, 77},
        {16, 0, 0, 0, 78, 78},
        {4, 0, 0, 0, 79, 79},
    };
    for (const Case& c : cases) {
        const Picture picture = Fill(8, 6, Pixel(c.format, c.r, c.g, c.b, c.luma));
        const SampleGrid grid = MakeSampleGrid({2, 2, 8, 6}, 8, 6);
        ASSERT_EQ(grid.Count(), 6u);
        std::vector<uint8_t> out(grid.Count(), 0);
        // For a known format SamplePicture returns true and writes Count() bytes to out.
        ASSERT_TRUE(SamplePicture(picture.bytes.data(), c.format, picture.pitch, grid, out.data()));
        for (uint8_t v : out) EXPECT_EQ(v, c.expected) << "format " << c.format;
    }
}

// A pitch of 9 leaves two 0xFF padding bytes per row. The samples come out row by row, left to
// right.
TEST(Sampling, TakesEveryOtherPixelRowAfterRow) {
    // Luma plane whose byte is 10 x y + x: samples at x = 1, 3, 5 and y = 2, 4.
    const int width = 7, height = 6, pitch = 9;
    std::vector<uint8_t> plane(std::size_t(pitch) * height, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) plane[std::size_t(y) * pitch + x] = uint8_t(10 * y + x);
    const SampleGrid grid = MakeSampleGrid({1, 2, 7, 6}, width, height);
    std::vector<uint8_t> out(grid.Count());
    ASSERT_TRUE(SamplePicture(plane.data(), 4, pitch, grid, out.data()));
    EXPECT_EQ(out, (std::vector<uint8_t>{21, 23, 25, 41, 43, 45}));
}

// Format 32 is not among the known codes. The call returns false and leaves every byte of out at
// 9, unwritten.
TEST(Sampling, RefusesUnknownFormats) {
    std::vector<uint8_t> picture(64, 0), out(4, 9);
    const SampleGrid grid = MakeSampleGrid({0, 0, 4, 4}, 4, 4);
    EXPECT_FALSE(SamplePicture(picture.data(), 32, 16, grid, out.data()));
    EXPECT_EQ(out, (std::vector<uint8_t>(4, 9)));
}

// ---- Comparison -----------------------------------------------------------------------------------------

TEST(Comparison, ThresholdAndOneSixth) {
    // A sample differs when its absolute difference reaches 24. Motion needs at least n / 6
    // differing samples and never fewer than one: with 60 samples, 10 are enough and 9 are not.
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t differing;
        int difference;
        bool motion;
    };
    const Case cases[] = {
        {"two samples, one differs", 2, 1, 24, true},  // a 4 x 2 area: n / 6 is 0, one sample is needed
        {"two samples, none differs", 2, 0, 24, false},    {"below the threshold", 60, 60, 23, false},
        {"at the threshold, one sixth", 60, 10, 24, true}, {"one short of one sixth", 60, 9, 200, false},
        {"negative difference counts", 60, 10, -24, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> reference(c.count, 100), current(c.count, 100);
        // The last `differing` samples are raised or, for a negative difference, lowered to 76.
        for (std::size_t i = 0; i < c.differing; ++i) current[c.count - 1 - i] = uint8_t(100 + c.difference);
        EXPECT_EQ(SamplesDiffer(reference.data(), current.data(), c.count), c.motion) << c.name;
    }
}

// The 4 x 2 area gives 2 samples. 124 - 96 = 28 reaches the threshold of 24, while a move of 3
// would not.
TEST(Comparison, SixteenBitPicturesFindMotionOfModerateChange) {
    // Red and green 96 -> 128 move the expanded luma from 96 to 124; unexpanded 5-bit fields would move
    // it by 3.
    const Picture before = Fill(4, 2, Pixel(2048, 0x60, 0x60, 0x60, 0));
    const Picture after = Fill(4, 2, Pixel(2048, 0x80, 0x80, 0x60, 0));
    const SampleGrid grid = MakeSampleGrid({0, 0, 4, 2}, 4, 2);
    std::vector<uint8_t> a(grid.Count()), b(grid.Count());
    ASSERT_TRUE(SamplePicture(before.bytes.data(), 2048, before.pitch, grid, a.data()));
    ASSERT_TRUE(SamplePicture(after.bytes.data(), 2048, after.pitch, grid, b.data()));
    EXPECT_TRUE(SamplesDiffer(a.data(), b.data(), grid.Count()));
}

// ---- Narrowing ------------------------------------------------------------------------------------------

constexpr int At(int h, int m, int s = 0) { return (h * 60 + m) * 60 + s; }

// Traced from the cases: a begin in a gap or before the first recording moves to the next
// recording's start, unless that start falls in the same minute as begin. An end past the last
// recording moves back to its end (14:00:10), unless it lies in that end's minute. Ranges inside
// recordings, ends in gaps and empty recording lists stay as they are.
TEST(NarrowSearchRange, ToTheDaysRecordings) {
    struct Case {
        const char* name;
        std::vector<RecordingSpan> recordings;
        int begin, end;
        int expectedBegin, expectedEnd;
    };
    // Three recordings; the last one ends at 14:00:10, and ends are narrowed to that.
    const std::vector<RecordingSpan> day{
        {At(8, 30), At(9, 0)}, {At(10, 0), At(11, 0)}, {At(13, 0, 5), At(14, 0, 10)}};
    const Case cases[] = {
        {"before the first", day, At(6, 0), At(23, 59, 59), At(8, 30), At(14, 0, 10)},
        {"same minute as the first", day, At(8, 30, 40), At(23, 59, 59), At(8, 30, 40), At(14, 0, 10)},
        {"seconds before the first, same minute",
         {{At(8, 30, 20), At(9, 0)}},
         At(8, 30),
         At(9, 0),
         At(8, 30),
         At(9, 0)},
        {"in a gap", day, At(9, 30), At(12, 0), At(10, 0), At(12, 0)},
        {"gap, next begins later in the same minute", day, At(13, 0), At(23, 0), At(13, 0), At(14, 0, 10)},
        {"inside a recording", day, At(10, 15), At(10, 45), At(10, 15), At(10, 45)},
        {"end in the last recording's minute", day, At(8, 30), At(14, 0, 59), At(8, 30), At(14, 0, 59)},
        {"after the last", day, At(15, 0), At(16, 0), At(15, 0), At(14, 0, 10)},
        {"no recordings", {}, At(6, 0), At(7, 0), At(6, 0), At(7, 0)},
    };
    for (const Case& c : cases) {
        int begin = c.begin, end = c.end;
        // Narrows begin and end in place, through their references.
        NarrowSearchRange(c.recordings, begin, end);
        EXPECT_EQ(begin, c.expectedBegin) << c.name;
        EXPECT_EQ(end, c.expectedEnd) << c.name;
    }
}

}  // namespace
