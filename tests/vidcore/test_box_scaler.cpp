// The render of pictures shown at their size or smaller: area averaging from the decoder's planes into
// B, G, R, x, checked against a plain reference and, through the C API, against FFmpeg's conversion.
#include <dplay.h>
#include <gtest/gtest.h>
#include <ppi.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "box_scaler.h"
#include "test_frames.h"
#include "test_surface.h"

namespace {

using vidcore::BoxScaler;

// Planes of noise with padding behind each row, as decoders lay them out.
struct Planes {
    Planes(int width, int height, int padding, uint32_t seed) {
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        strides[0] = width + padding;
        strides[1] = strides[2] = chromaWidth + padding;
        for (int p = 0; p < 3; ++p) {
            bytes[p].resize(static_cast<size_t>(strides[p]) * (p == 0 ? height : chromaHeight));
            for (auto& b : bytes[p]) {
                seed = seed * 1664525u + 1013904223u;
                b = static_cast<uint8_t>(seed >> 24);
            }
            pointers[p] = bytes[p].data();
        }
    }
    std::vector<uint8_t> bytes[3];
    const uint8_t* pointers[3];
    int strides[3];
};

// The mean of plane samples [x0, x1) x [y0, y1).
double Mean(const std::vector<uint8_t>& plane, int stride, int x0, int x1, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += plane[static_cast<size_t>(y) * stride + x];
    return sum / ((x1 - x0) * (y1 - y0));
}

// The source pixels target pixel i of n covers out of `source`: whole pixels, at least one.
std::pair<int, int> Covered(int i, int n, int source) {
    const int begin = static_cast<int>(int64_t{i} * source / n);
    const int end = static_cast<int>(int64_t{i + 1} * source / n);
    return {begin, std::max(end, begin + 1)};
}

struct ScaleCase {
    int sourceWidth, sourceHeight, targetWidth, targetHeight;
    bool fullRange;
    int padding;
};

class BoxScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(BoxScale, EachPixelIsTheMeanOfWhatItCoversConverted) {
    const ScaleCase c = GetParam();
    const Planes planes(c.sourceWidth, c.sourceHeight, c.padding, 7u + c.targetWidth);
    const int pitch = c.targetWidth * 4 + 12;
    std::vector<uint8_t> out(static_cast<size_t>(pitch) * c.targetHeight, 0);
    BoxScaler scaler;
    const AVPixelFormat format = c.fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // Twice: the second call reuses the tables of the first.
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_TRUE(scaler.Scale(planes.pointers, planes.strides, format, c.sourceWidth, c.sourceHeight,
                                 out.data(), pitch, c.targetWidth, c.targetHeight));
    const int chromaWidth = (c.sourceWidth + 1) / 2;
    const int chromaHeight = (c.sourceHeight + 1) / 2;
    int worst = 0;
    for (int y = 0; y < c.targetHeight; ++y)
        for (int x = 0; x < c.targetWidth; ++x) {
            const auto [lx0, lx1] = Covered(x, c.targetWidth, c.sourceWidth);
            const auto [ly0, ly1] = Covered(y, c.targetHeight, c.sourceHeight);
            const auto [cx0, cx1] = Covered(x, c.targetWidth, chromaWidth);
            const auto [cy0, cy1] = Covered(y, c.targetHeight, chromaHeight);
            const double luma = std::round(Mean(planes.bytes[0], planes.strides[0], lx0, lx1, ly0, ly1));
            const double cb = std::round(Mean(planes.bytes[1], planes.strides[1], cx0, cx1, cy0, cy1)) - 128;
            const double cr = std::round(Mean(planes.bytes[2], planes.strides[2], cx0, cx1, cy0, cy1)) - 128;
            const double scaled = c.fullRange ? luma : (luma - 16) * 255.0 / 219.0;
            const double chroma = c.fullRange ? 1.0 : 255.0 / 224.0;
            const double expected[3] = {scaled + 1.772 * chroma * cb,
                                        scaled - (0.344136 * cb + 0.714136 * cr) * chroma,
                                        scaled + 1.402 * chroma * cr};
            const uint8_t* pixel = out.data() + static_cast<size_t>(y) * pitch + 4 * x;
            for (int k = 0; k < 3; ++k) {
                const int want = static_cast<int>(std::clamp(std::round(expected[k]), 0.0, 255.0));
                worst = std::max(worst, std::abs(want - pixel[k]));
            }
            ASSERT_LE(worst, 1) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BoxScale,
    ::testing::Values(ScaleCase{704, 576, 160, 128, false, 32},  // a 5 x 5 pane
                      ScaleCase{704, 576, 704, 576, false, 0},   // the picture's own size
                      ScaleCase{704, 576, 500, 400, true, 16},   // less than 2 x: chroma is not reduced
                      ScaleCase{1920, 1080, 480, 270, false, 64}, ScaleCase{9, 7, 4, 3, true, 3},
                      ScaleCase{33, 600, 1, 3, false, 1}));  // 200 rows to a pixel

TEST(BoxScale, TakesOnlyPlanar420PicturesShownAtTheirSizeOrSmaller) {
    struct Case {
        AVPixelFormat format;
        int sourceWidth, sourceHeight, targetWidth, targetHeight;
        bool handled;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 704, 576, 160, 128, true},  {AV_PIX_FMT_YUVJ420P, 704, 576, 704, 576, true},
        {AV_PIX_FMT_YUV420P, 704, 576, 705, 576, false}, {AV_PIX_FMT_YUV420P, 704, 576, 704, 577, false},
        {AV_PIX_FMT_YUV422P, 704, 576, 160, 128, false}, {AV_PIX_FMT_NV12, 704, 576, 160, 128, false},
        {AV_PIX_FMT_YUV420P, 704, 576, 0, 128, false},   {AV_PIX_FMT_YUV420P, 64, 257 * 2, 8, 2, false},
        {AV_PIX_FMT_YUV420P, 64, 256 * 2, 8, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxScaler::Handles(c.format, c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight),
                  c.handled)
            << c.format << " " << c.sourceWidth << "x" << c.sourceHeight << " to " << c.targetWidth << "x"
            << c.targetHeight;
}

// Vertical stripes two pixels wide, black and white: a pane at a quarter of the width must show them
// as an even grey (every pane pixel covers both), never as bars (sampling single columns would).
void PaintStripes(int, AVFrame* p) {
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) p->data[0][y * p->linesize[0] + x] = (x / 2) % 2 ? 235 : 16;
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < (p->height + 1) / 2; ++y)
            for (int x = 0; x < (p->width + 1) / 2; ++x) p->data[c][y * p->linesize[c] + x] = 128;
}

TEST(BoxScale, PaneShowsTheDecodedPictureAsTheFetchedPictureAveraged) {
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
