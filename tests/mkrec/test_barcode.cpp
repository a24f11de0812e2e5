// The time barcode: drawn on a picture, read back at full size and after the picture was scaled down
// to a small pane the way a decoder does (swscale, YUV 4:2:0 to B,G,R,x or grey).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "barcode.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v;
};

// A noisy, coloured picture carrying the barcode, as the generator paints it.
Picture makePicture(int width, int height, int seconds, int frame, int channel) {
    Picture p{width, height, {}, {}, {}};
    std::mt19937 random(static_cast<uint32_t>(seconds * 31 + frame * 7 + channel));
    std::uniform_int_distribution<int> level(16, 235);
    p.y.resize(static_cast<size_t>(width) * height);
    for (uint8_t& sample : p.y) sample = static_cast<uint8_t>(level(random));
    p.u.assign(static_cast<size_t>(width / 2) * (height / 2), 90);
    p.v.assign(p.u.size(), 170);
    drawBarcode(p.y.data(), width, height, width, seconds, frame, channel);
    drawBarcodeChroma(p.u.data(), width / 2, height / 2, width / 2, height);
    drawBarcodeChroma(p.v.data(), width / 2, height / 2, width / 2, height);
    return p;
}

struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// Scales the picture to a pane of paneWidth x paneHeight in the given output format.
std::vector<uint8_t> scaleTo(const Picture& p, int paneWidth, int paneHeight, AVPixelFormat format, int flags,
                             int& stride) {
    std::unique_ptr<SwsContext, SwsDeleter> sws(sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P,
                                                               paneWidth, paneHeight, format, flags, nullptr,
                                                               nullptr, nullptr));
    EXPECT_NE(sws, nullptr);
    stride = paneWidth * (format == AV_PIX_FMT_BGR0 ? 4 : 1);
    std::vector<uint8_t> out(static_cast<size_t>(stride) * paneHeight);
    const uint8_t* src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    const int srcStride[4] = {p.width, p.width / 2, p.width / 2, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(sws.get(), src, srcStride, 0, p.height, dst, dstStride);
    return out;
}

struct BarcodeCase {
    int seconds;
    int frame;
    int channel;
};

class BarcodeRoundTrip : public testing::TestWithParam<BarcodeCase> {};

TEST_P(BarcodeRoundTrip, ReadsBackAtFullSizeAndInSmallPanes) {
    const BarcodeCase c = GetParam();
    struct Size {
        int width, height;
    };
    for (const Size source : {Size{704, 576}, Size{352, 288}, Size{160, 120}, Size{1280, 720}}) {
        const Picture picture = makePicture(source.width, source.height, c.seconds, c.frame, c.channel);
        SCOPED_TRACE(testing::Message() << "source " << source.width << "x" << source.height);

        const BarcodeReading full =
            readBarcode(picture.y.data(), picture.width, picture.height, picture.width, BarcodePixels::Luma8);
        EXPECT_TRUE(full.valid);
        EXPECT_EQ(full.secondsOfDay, c.seconds);
        EXPECT_EQ(full.frame, c.frame);
        EXPECT_EQ(full.channel, c.channel);

        // Panes of the 5 x 5 layout and smaller; the scalers decoders and previews use. The fast
        // bilinear scaler misplaces content by up to two pixels at the right edge when it shrinks more
        // than sevenfold, so it is held only to panes of 128 x 96 and more.
        for (const Size pane : {Size{140, 112}, Size{128, 96}, Size{96, 72}}) {
            for (const int flags : {SWS_BILINEAR, SWS_FAST_BILINEAR, SWS_BICUBIC, SWS_AREA}) {
                if (flags == SWS_FAST_BILINEAR && pane.width < 128) continue;
                for (const AVPixelFormat format : {AV_PIX_FMT_BGR0, AV_PIX_FMT_GRAY8}) {
                    SCOPED_TRACE(testing::Message() << "pane " << pane.width << "x" << pane.height
                                                    << " flags " << flags << " format " << format);
                    int stride = 0;
                    const std::vector<uint8_t> scaled =
                        scaleTo(picture, pane.width, pane.height, format, flags, stride);
                    const BarcodeReading reading =
                        readBarcode(scaled.data(), pane.width, pane.height, stride,
                                    format == AV_PIX_FMT_BGR0 ? BarcodePixels::Bgrx32 : BarcodePixels::Luma8);
                    EXPECT_TRUE(reading.valid);
                    EXPECT_EQ(reading.secondsOfDay, c.seconds);
                    EXPECT_EQ(reading.frame, c.frame);
                    EXPECT_EQ(reading.channel, c.channel);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, BarcodeRoundTrip,
                         testing::Values(BarcodeCase{0, 0, 1}, BarcodeCase{86399, 31, 63},
                                         BarcodeCase{29700, 24, 1}, BarcodeCase{43690, 21, 42},
                                         BarcodeCase{65535, 0, 63}, BarcodeCase{1, 1, 2}));

TEST(BarcodeReader, RefusesPicturesWithoutBarcode) {
    const int width = 160, height = 120;
    // Flat grey, flat white, and a picture whose strips were painted upside down (sync black, white).
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height, 128);
    EXPECT_FALSE(readBarcode(grey.data(), width, height, width, BarcodePixels::Luma8).valid);
    std::vector<uint8_t> white(grey.size(), 255);
    EXPECT_FALSE(readBarcode(white.data(), width, height, width, BarcodePixels::Luma8).valid);

    Picture picture = makePicture(width, height, 100, 3, 5);
    for (uint8_t& sample : picture.y) sample = static_cast<uint8_t>(255 - sample);
    EXPECT_FALSE(readBarcode(picture.y.data(), width, height, width, BarcodePixels::Luma8).valid);

    // Degenerate inputs never read outside the buffer.
    EXPECT_FALSE(readBarcode(nullptr, width, height, width, BarcodePixels::Luma8).valid);
    EXPECT_FALSE(
        readBarcode(grey.data(), width, height, width, BarcodePixels::Bgrx32).valid);  // stride too small
    EXPECT_FALSE(readBarcode(grey.data(), 10, 6, 10, BarcodePixels::Luma8).valid);
}

TEST(BarcodeReader, RefusesOutOfRangeValues) {
    // Seconds past the end of the day and channel 0 fit the bit fields but are not valid readings.
    const int width = 192, height = 96;
    std::vector<uint8_t> luma(static_cast<size_t>(width) * height, 100);
    drawBarcode(luma.data(), width, height, width, 86400, 0, 1);
    EXPECT_FALSE(readBarcode(luma.data(), width, height, width, BarcodePixels::Luma8).valid);
    drawBarcode(luma.data(), width, height, width, 5, 0, 0);
    EXPECT_FALSE(readBarcode(luma.data(), width, height, width, BarcodePixels::Luma8).valid);
}

TEST(BarcodeWriter, PaintsOnlyTheStripsAndKeepsStridePadding) {
    const int width = 100, height = 80, stride = 112;
    std::vector<uint8_t> luma(static_cast<size_t>(stride) * height, 77);
    drawBarcode(luma.data(), width, height, stride, 12345, 7, 9);
    const int rows = barcodeStripRows(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < stride; ++x) {
            const uint8_t sample = luma[static_cast<size_t>(y) * stride + x];
            const bool inStrip = x < width && (y < rows || y >= height - rows);
            if (inStrip)
                EXPECT_TRUE(sample == 0 || sample == 255) << x << "," << y;
            else
                EXPECT_EQ(sample, 77) << x << "," << y;
        }
    }
    const BarcodeReading reading = readBarcode(luma.data(), width, height, stride, BarcodePixels::Luma8);
    EXPECT_TRUE(reading.valid);
    EXPECT_EQ(reading.secondsOfDay, 12345);
}

}  // namespace

// A picture shown in its own shape lies between flat bars (a pane's background), inside a one-pixel frame
// of another colour: the reader finds it between them, also when the bars are as dark as a 0 block.
TEST(BarcodeReader, ReadsAPictureBetweenBars) {
    struct Case {
        const char* name;
        int paneWidth, paneHeight;     // the grabbed pane, frame included
        int left, top, width, height;  // where the picture shows inside it
        uint8_t bar;
    };
    const Case cases[] = {
        {"side bars, black", 372, 228, 35, 1, 302, 226, 0},
        {"side bars, grey", 372, 228, 35, 1, 302, 226, 60},
        {"bars above and below", 200, 230, 1, 40, 198, 150, 0},
        {"no bars", 162, 122, 1, 1, 160, 120, 0},
    };
    const Picture picture = makePicture(704, 576, 29700, 17, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int stride = 0;
        const std::vector<uint8_t> shown =
            scaleTo(picture, c.width, c.height, AV_PIX_FMT_GRAY8, SWS_AREA, stride);
        std::vector<uint8_t> pane(static_cast<size_t>(c.paneWidth) * c.paneHeight, c.bar);
        for (int x = 0; x < c.paneWidth; ++x) pane[x] = pane[(c.paneHeight - 1) * c.paneWidth + x] = 200;
        for (int y = 0; y < c.paneHeight; ++y)
            pane[y * c.paneWidth] = pane[y * c.paneWidth + c.paneWidth - 1] = 90;
        for (int y = 0; y < c.height; ++y)
            std::memcpy(&pane[(c.top + y) * c.paneWidth + c.left], &shown[y * stride], c.width);
        const BarcodeReading reading =
            readBarcode(pane.data(), c.paneWidth, c.paneHeight, c.paneWidth, BarcodePixels::Luma8);
        EXPECT_TRUE(reading.valid);
        EXPECT_EQ(reading.secondsOfDay, 29700);
        EXPECT_EQ(reading.frame, 17);
        EXPECT_EQ(reading.channel, 3);
    }
}
