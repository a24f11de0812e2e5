// The render of pictures shown at half their height or less: the rows averaged before the scaler,
// checked against a plain reference and, through the C API, against FFmpeg's conversion at full size.
#include <dplay.h>
#include <gtest/gtest.h>
#include <ppi.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "row_reducer.h"
#include "test_frames.h"
#include "test_surface.h"

namespace {

using vidcore::RowReducer;

// Planes of noise (seed 0: all white) with padding behind each row, as decoders lay them out.
struct Planes {
    Planes(int width, int height, int padding, uint32_t seed) {
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        strides[0] = width + padding;
        strides[1] = strides[2] = chromaWidth + padding;
        for (int p = 0; p < 3; ++p) {
            bytes[p].resize(static_cast<size_t>(strides[p]) * (p == 0 ? height : chromaHeight));
            for (auto& b : bytes[p]) {
                seed = seed ? seed * 1664525u + 1013904223u : 0;
                b = seed ? static_cast<uint8_t>(seed >> 24) : 255;
            }
            pointers[p] = bytes[p].data();
        }
    }
    std::vector<uint8_t> bytes[3];
    const uint8_t* pointers[3];
    int strides[3];
};

// The rows target row y of n covers out of `source`: whole rows, at least one.
std::pair<int, int> Covered(int y, int n, int source) {
    const int begin = static_cast<int>(int64_t{y} * source / n);
    const int end = static_cast<int>(int64_t{y + 1} * source / n);
    return {begin, std::max(end, begin + 1)};
}

struct ReduceCase {
    int width, sourceHeight, targetHeight, targetWidth, padding;
    AVPixelFormat format;
    bool white = false;
};

class RowReduce : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(RowReduce, EachPixelIsTheMeanOfTheBlockItCovers) {
    const ReduceCase c = GetParam();
    const Planes planes(c.width, c.sourceHeight, c.padding, c.white ? 0u : 7u + c.targetHeight);
    RowReducer reducer;
    const uint8_t* out[4] = {};
    int outStrides[4] = {};
    int reducedWidth = 0;
    // Twice: the second call reuses the planes of the first.
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_TRUE(reducer.Reduce(planes.pointers, planes.strides, c.format, c.width, c.sourceHeight,
                                   c.targetHeight, c.targetWidth, out, outStrides, &reducedWidth));
    const int factor = RowReducer::ColumnFactor(c.width, c.sourceHeight, c.targetHeight, c.targetWidth);
    EXPECT_EQ(reducedWidth, (c.width + factor - 1) / factor);
    EXPECT_GE(reducedWidth, c.targetWidth);  // the scaler never has to enlarge what was reduced
    EXPECT_EQ(out[3], nullptr);
    for (int p = 0; p < 3; ++p) {
        const int width = p == 0 ? c.width : (c.width + 1) / 2;
        const int source = p == 0 ? c.sourceHeight : (c.sourceHeight + 1) / 2;
        const int target = p == 0 ? c.targetHeight : (c.targetHeight + 1) / 2;
        const int columns = (width + factor - 1) / factor;
        if (p > 0) {
            EXPECT_EQ(columns, (reducedWidth + 1) / 2);  // chroma fits the reduced luma
        }
        int worst = 0;
        for (int y = 0; y < target; ++y) {
            const auto [y0, y1] = Covered(y, target, source);
            for (int x = 0; x < columns; ++x) {
                const int x0 = x * factor;
                const int x1 = std::min(width, x0 + factor);
                double sum = 0;
                for (int r = y0; r < y1; ++r)
                    for (int i = x0; i < x1; ++i)
                        sum += planes.bytes[p][static_cast<size_t>(r) * planes.strides[p] + i];
                const int want = static_cast<int>(std::lround(sum / ((y1 - y0) * (x1 - x0))));
                worst = std::max(worst, std::abs(want - out[p][static_cast<size_t>(y) * outStrides[p] + x]));
            }
        }
        EXPECT_LE(worst, 1) << "plane " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RowReduce,
    ::testing::Values(ReduceCase{704, 576, 128, 160, 32, AV_PIX_FMT_YUV420P},  // a 5 x 5 pane: 4 columns
                      ReduceCase{704, 576, 288, 352, 0, AV_PIX_FMT_YUVJ420P},  // exactly half
                      ReduceCase{1920, 1080, 270, 480, 64, AV_PIX_FMT_YUV420P},
                      ReduceCase{704, 576, 200, 234, 8, AV_PIX_FMT_YUV420P},     // 3 columns, 2 left over
                      ReduceCase{9, 7, 3, 9, 3, AV_PIX_FMT_YUV420P},             // rows only
                      ReduceCase{100, 600, 3, 1, 1, AV_PIX_FMT_YUV420P},         // 200 rows: 1 column
                      ReduceCase{64, 120, 4, 2, 0, AV_PIX_FMT_YUV420P},          // 30 rows: 8 columns
                      ReduceCase{16, 512, 2, 1, 0, AV_PIX_FMT_YUV420P, true}));  // 256 white rows stay white

TEST(RowReduce, TakesOnlyPlanar420PicturesShrunkAtLeastTwice) {
    struct Case {
        AVPixelFormat format;
        int width, sourceHeight, targetHeight;
        bool handled;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 704, 576, 128, true},   {AV_PIX_FMT_YUVJ420P, 704, 576, 288, true},
        {AV_PIX_FMT_YUV420P, 704, 576, 289, false},  {AV_PIX_FMT_YUV420P, 704, 576, 576, false},
        {AV_PIX_FMT_YUV422P, 704, 576, 128, false},  {AV_PIX_FMT_NV12, 704, 576, 128, false},
        {AV_PIX_FMT_YUV420P, 704, 576, 0, false},    {AV_PIX_FMT_YUV420P, 0, 576, 128, false},
        {AV_PIX_FMT_YUV420P, 64, 257 * 2, 2, false}, {AV_PIX_FMT_YUV420P, 64, 256 * 2, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowReducer::Handles(c.format, c.width, c.sourceHeight, c.targetHeight), c.handled)
            << c.format << " " << c.width << "x" << c.sourceHeight << " to " << c.targetHeight;
}

// Blocks of 2 x 2 pixels, black and white like a chessboard: a pane at a quarter of the size must show
// them as an even grey (every pane pixel covers both), never as bars (sampling rows or columns would).
void PaintStripes(int, AVFrame* p) {
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            p->data[0][y * p->linesize[0] + x] = (x / 2 + y / 2) % 2 ? 235 : 16;
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < (p->height + 1) / 2; ++y)
            for (int x = 0; x < (p->width + 1) / 2; ++x) p->data[c][y * p->linesize[c] + x] = 128;
}

TEST(RowReduce, PaneShowsTheDecodedPictureAsTheFetchedPictureAveraged) {
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 128, 96, 1, 1, 40, PaintStripes);
    ASSERT_FALSE(frames.empty());
    TestSurface pane(32, 24);
    TestSurface whole(128, 96);
    const DplaySurface paneSurface = pane.surface();
    const DplaySurface wholeSurface = whole.surface();
    DplayChannel small = dplayChannelCreate(&paneSurface);
    DplayChannel full = dplayChannelCreate(&wholeSurface);
    ASSERT_EQ(dplayDecodeVideoFrame(small, frames[0].data(), frames[0].length()), 1);
    ASSERT_EQ(dplayDecodeVideoFrame(full, frames[0].data(), frames[0].length()), 1);
    ASSERT_EQ(dplayRenderVideo(small, nullptr), 1);
    ASSERT_EQ(dplayRenderVideo(full, nullptr), 1);

    // The fetched picture is FFmpeg's own conversion at the picture's size.
    uint8_t* data = nullptr;
    int32_t width = 0, height = 0, pitch = 0;
    ASSERT_EQ(dplayRenderGetVideoData(full, &data, nullptr, nullptr, &width, &height, &pitch, nullptr), 1);
    ASSERT_EQ(width, 128);
    int worstWhole = 0;
    int worstPane = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
            for (int k = 0; k < 3; ++k)
                worstWhole =
                    std::max(worstWhole, std::abs(whole.pixel(x, y)[k] - data[y * pitch + 4 * x + k]));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx) sum += data[(4 * y + dy) * pitch + 4 * (4 * x + dx) + k];
                worstPane = std::max(worstPane, std::abs(pane.pixel(x, y)[k] - (sum + 8) / 16));
                EXPECT_NEAR(pane.pixel(x, y)[k], 128, 24) << x << "," << y;  // grey, not bars
            }
    EXPECT_LE(worstWhole, 2);
    EXPECT_LE(worstPane, 3);
    dplayChannelDestroy(small);
    dplayChannelDestroy(full);
}

}  // namespace
