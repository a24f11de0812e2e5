// The decoder library through its C API: decoding of every codec, rendering and zoom, the editable
// picture, audio, image files and index files.
#include <dplay.h>
#include <gtest/gtest.h>
#include <ppi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "scoped_env.h"
#include "test_frames.h"
#include "test_surface.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace fs = std::filesystem;
using testframes::EncodedFrame;

namespace {

// Lets ChannelPtr free a channel through dplayChannelDestroy when it leaves scope, so a test that
// stops at a failed ASSERT still destroys the channel it made.
struct ChannelDeleter {
    void operator()(DplayChannelData* c) const { dplayChannelDestroy(c); }
};
using ChannelPtr = std::unique_ptr<DplayChannelData, ChannelDeleter>;

// With a surface, the channel presents into that TestSurface. With null, it is created with a null
// surface: the form these tests use for a channel that only decodes and is read back through
// dplayRenderGetVideoData.
ChannelPtr makeChannel(TestSurface* surface) {
    DplaySurface s{};
    if (surface) s = surface->surface();
    return ChannelPtr(dplayChannelCreate(surface ? &s : nullptr));
}

// length() counts PPI_FRAME_HEADER_SIZE plus the header's dataLength, so the call gets header and
// payload together as the reader copies them. It returns the decode call's own result, which the
// tests expect to be 1 when a picture came out.
int32_t decode(DplayChannel channel, const EncodedFrame& frame) {
    return dplayDecodeVideoFrame(channel, frame.data(), frame.length());
}

// The centre pixel of the last picture as B, G, R, through dplayRenderGetVideoData.
std::vector<int> centreOfData(DplayChannel channel) {
    uint8_t* data = nullptr;
    int32_t format = 0, width = 0, height = 0, pitch = 0, bottomUp = 1;
    // A channel with nothing decoded gives no data, and then the result is empty; callers check
    // for three values before they index it.
    if (!dplayRenderGetVideoData(channel, &data, nullptr, &format, &width, &height, &pitch, &bottomUp))
        return {};
    EXPECT_EQ(format, DPLAY_FORMAT_BGRX);
    EXPECT_EQ(bottomUp, 0);
    // The middle row and column of the packed 4-byte pixels: for 64 x 48 that is row 24 and byte
    // 32 * 4 = 128 into it.
    const uint8_t* p = data + (height / 2) * pitch + (width / 2) * 4;
    return {p[0], p[1], p[2]};
}

// Holds one fresh folder per test, removed with all its contents when the test ends, so files from
// one test never meet another.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // array, not a string literal.
        char pattern[] = "/tmp/vidcore-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Registered as a gtest environment, so dplayInit runs once before the first test and dplayUnInit
// once after the last.
class Library : public ::testing::Environment {
public:
    void SetUp() override { dplayInit(); }
    void TearDown() override { dplayUnInit(); }
};
// Registering during static initialization is what makes SetUp run before any test; gtest owns the
// environment object from here on.
const auto* const library = ::testing::AddGlobalTestEnvironment(new Library);

}  // namespace

// Every video codec of the frame format: one frame in gives its picture out at once, in order.
class VideoCodec : public ::testing::TestWithParam<uint32_t> {};

// Eight frames with a key frame every 4 exercise both key and predicted frames. Neighbouring
// levels differ by at least 40 and the tolerance is 8, so a picture held back by one frame would
// fail the check.
TEST_P(VideoCodec, EachFrameShowsItsOwnPictureAtOnce) {
    const uint32_t codec = GetParam();
    const auto frames = testframes::encodeVideo(codec, 64, 48, 8, 4);
    ASSERT_EQ(frames.size(), 8u) << "encoder missing";
    auto channel = makeChannel(nullptr);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(decode(channel.get(), frames[i]), 1) << "frame " << i;
        const auto bgr = centreOfData(channel.get());
        ASSERT_EQ(bgr.size(), 3u);
        // shownLevel maps the grey level to what the codec's range (studio or full) shows, so the
        // same check fits every codec.
        const int expected = testframes::shownLevel(codec, testframes::levelOf(static_cast<int>(i)));
        for (int v : bgr) EXPECT_NEAR(v, expected, 8) << "frame " << i;
    }
    // Only the out-parameters that are passed get filled; here just the size, which must be the
    // picture's own 64 x 48.
    int32_t width = 0, height = 0;
    EXPECT_EQ(
        dplayRenderGetVideoData(channel.get(), nullptr, nullptr, nullptr, &width, &height, nullptr, nullptr),
        1);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

// Builds the test name from the codec's four bytes, lowest byte first, keeping only letters and
// digits because gtest names allow no other characters. For bytes 'A', 'B', ' ', '1' the name is
// "AB1".
std::string codecName(const ::testing::TestParamInfo<uint32_t>& info) {
    std::string name;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>(info.param >> shift);
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoCodec,
                         ::testing::Values(PPI_CODEC_H264, PPI_CODEC_HEVC, PPI_CODEC_MPEG4, PPI_CODEC_MJPEG),
                         codecName);

// Both frames fed after a switch can stand alone: MJPEG is encoded with a key frame every frame,
// and H.264 frame 0 is a key frame. The two streams also differ in size, 64 x 48 against 32 x 32.
TEST(Decoder, CodecChangeRecreatesTheDecoder) {
    const auto h264 = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, 2, 2);
    const auto mjpeg = testframes::encodeVideo(PPI_CODEC_MJPEG, 32, 32, 3, 1);
    ASSERT_FALSE(h264.empty());
    ASSERT_FALSE(mjpeg.empty());
    auto channel = makeChannel(nullptr);
    EXPECT_EQ(decode(channel.get(), h264[0]), 1);
    EXPECT_EQ(decode(channel.get(), mjpeg[2]), 1);
    // Index 1 is the green value; a grey picture shows the same level in B, G and R.
    EXPECT_NEAR(centreOfData(channel.get())[1],
                testframes::shownLevel(PPI_CODEC_MJPEG, testframes::levelOf(2)), 8);
    EXPECT_EQ(decode(channel.get(), h264[0]), 1);
    EXPECT_NEAR(centreOfData(channel.get())[1],
                testframes::shownLevel(PPI_CODEC_H264, testframes::levelOf(0)), 8);
}

TEST(Decoder, RefusesBrokenInputAndKeepsThePicture) {
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, 1, 1);
    ASSERT_FALSE(frames.empty());
    auto channel = makeChannel(nullptr);
    // Nothing decoded yet: no picture to give.
    EXPECT_EQ(
        dplayRenderGetVideoData(channel.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(decode(channel.get(), frames[0]), 1);

    // Keeps the header and the first 4 payload bytes and overwrites the rest. The result of
    // decoding it is not checked; the test only needs the channel to survive it.
    EncodedFrame garbage = frames[0];
    for (size_t i = PPI_FRAME_HEADER_SIZE + 4; i < garbage.length(); ++i)
        garbage.bytes[i] = static_cast<uint8_t>(i * 7919);
    decode(channel.get(), garbage);
    EncodedFrame unknownCodec = frames[0];
    // The header is changed in the struct and then copied back into the bytes, since decode()
    // sends bytes, not the header field.
    unknownCodec.header.codec = PPI_FOURCC('X', 'Y', 'Z', '1');
    std::memcpy(unknownCodec.bytes.data(), &unknownCodec.header, sizeof(FrameHeader));
    EXPECT_EQ(decode(channel.get(), unknownCodec), 0);
    EXPECT_EQ(dplayDecodeVideoFrame(channel.get(), frames[0].data(), 20), 0);  // shorter than a header
    EXPECT_EQ(dplayDecodeVideoFrame(nullptr, frames[0].data(), frames[0].length()), 0);

    // After every refused input, the picture of the last good frame can still be fetched.
    const auto bgr = centreOfData(channel.get());
    ASSERT_EQ(bgr.size(), 3u);
    EXPECT_GE(bgr[0], 0);
}

TEST(Render, ScalesToTheSurfaceAndThroughTheSourceRectangle) {
    // Left half black, right half white.
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 128, 96, 1, 1, 40, testframes::paintHalves);
    ASSERT_FALSE(frames.empty());
    // A 128 x 96 picture on a 40 x 30 surface: x 5 falls in the black left half and x 35 in the
    // white right half.
    TestSurface surface(40, 30);
    auto channel = makeChannel(&surface);
    EXPECT_EQ(dplayRenderVideo(channel.get(), nullptr), 0);  // no picture yet
    ASSERT_EQ(decode(channel.get(), frames[0]), 1);

    ASSERT_EQ(dplayRenderVideo(channel.get(), nullptr), 1);
    EXPECT_EQ(surface.presentCount(), 1);
    EXPECT_LT(surface.pixel(5, 15)[1], 20);
    EXPECT_GT(surface.pixel(35, 15)[1], 235);

    // left, top, right, bottom: the rectangle starts at x 70, past the middle at 64, so the whole
    // surface is white.
    const DplayRect rightHalf{70, 10, 128, 90};
    ASSERT_EQ(dplayRenderVideo(channel.get(), &rightHalf), 1);
    EXPECT_GT(surface.pixel(1, 1)[1], 235);
    EXPECT_GT(surface.pixel(20, 15)[1], 235);

    // A rectangle outside the picture shows the whole picture.
    const DplayRect outside{500, 500, 600, 600};
    ASSERT_EQ(dplayRenderVideo(channel.get(), &outside), 1);
    EXPECT_LT(surface.pixel(5, 15)[1], 20);
}

TEST(Render, ShowsTheEditedPictureUntilTheNextDecode) {
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, 2, 2);
    ASSERT_EQ(frames.size(), 2u);
    TestSurface surface(32, 24);
    auto channel = makeChannel(&surface);
    ASSERT_EQ(decode(channel.get(), frames[0]), 1);

    uint8_t* data = nullptr;
    int32_t width = 0, height = 0, pitch = 0;
    ASSERT_EQ(
        dplayRenderGetVideoData(channel.get(), &data, nullptr, nullptr, &width, &height, &pitch, nullptr), 1);
    // The fetched BGRX buffer is written in place; what is drawn next comes from this buffer, not
    // from a new conversion.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = data + y * pitch + x * 4;
            p[0] = 200;  // blue
            p[1] = 10;
            p[2] = 10;
        }
    ASSERT_EQ(dplayRenderVideo(channel.get(), nullptr), 1);
    // A uniform picture stays exactly 200, 10, 10 when scaled down to 32 x 24, which is why exact
    // equality is checked.
    EXPECT_EQ(surface.pixel(16, 12), (std::vector<int>{200, 10, 10}));

    // A second fetch of the same picture hands out the edited pixels, not a fresh conversion.
    uint8_t* again = nullptr;
    ASSERT_EQ(
        dplayRenderGetVideoData(channel.get(), &again, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    EXPECT_EQ(again[0], 200);

    // A new decode drops the edited buffer; the surface shows the decoded grey of frame 1 again.
    ASSERT_EQ(decode(channel.get(), frames[1]), 1);
    ASSERT_EQ(dplayRenderVideo(channel.get(), nullptr), 1);
    const int expected = testframes::shownLevel(PPI_CODEC_H264, testframes::levelOf(1));
    EXPECT_NEAR(surface.pixel(16, 12)[0], expected, 8);
}

// The loop-filter rule: a surface that shows the picture at a quarter of its area or less (through the
// zoom rectangle) gets pictures decoded without the deblocking filter, unless the channel decodes in
// full (the single view). The filtered picture is the one a channel without a surface decodes.
struct LoopFilterCase {
    // Becomes the suffix of the test name through the name generator of the suite.
    const char* name;
    int surfaceWidth;
    int surfaceHeight;
    bool fullDecode;
    // Counted as empty whenever right is not greater than left; the test then renders with a null
    // rectangle.
    DplayRect zoom;  // empty: the whole picture
    bool skipped;
};

class LoopFilter : public ::testing::TestWithParam<LoopFilterCase> {};

// The channel without a surface is the reference: nothing limits how it is shown, so it decodes
// with the filter. paintTexture makes the filtered and unfiltered pictures differ.
TEST_P(LoopFilter, IsSkippedOnlyForPicturesShownAtAQuarterOrLess) {
    const LoopFilterCase& c = GetParam();
    const auto frames =
        testframes::encodeVideo(PPI_CODEC_H264, 176, 144, 8, 4, 40, testframes::paintTexture, true);
    ASSERT_EQ(frames.size(), 8u);
    auto reference = makeChannel(nullptr);
    TestSurface surface(c.surfaceWidth, c.surfaceHeight);
    auto channel = makeChannel(&surface);
    // Full decode is the switch that keeps the filter on whatever the surface size; it must return
    // 1 for the case to go on.
    ASSERT_EQ(dplaySetFullDecode(channel.get(), c.fullDecode ? 1 : 0), 1);
    const bool zoomed = c.zoom.right > c.zoom.left;
    // Every frame: one shown and its picture compared with the full decode's (the rule applies from
    // the frame after the first render, which tells the zoom).
    int differing = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(decode(reference.get(), frames[i]), 1);
        ASSERT_EQ(decode(channel.get(), frames[i]), 1);
        ASSERT_EQ(dplayRenderVideo(channel.get(), zoomed ? &c.zoom : nullptr), 1);
        uint8_t* expected = nullptr;
        uint8_t* actual = nullptr;
        int32_t width = 0, height = 0, pitch = 0;
        ASSERT_EQ(dplayRenderGetVideoData(reference.get(), &expected, nullptr, nullptr, &width, &height,
                                          &pitch, nullptr),
                  1);
        ASSERT_EQ(dplayRenderGetVideoData(channel.get(), &actual, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
                  1);
        // Only frames 4 to 7, from the second key frame on, are compared.
        if (i >= 4 && std::memcmp(expected, actual, static_cast<size_t>(pitch) * height) != 0) ++differing;
    }
    // From the second key frame on, a filtered picture is exact and a skipped one differs in each frame.
    EXPECT_EQ(differing, c.skipped ? 4 : 0);
}

// The picture is 176 x 144, so a quarter of its area is 88 x 72 and 89 x 72 is just over. The zoom
// {40, 40, 128, 112} spans 88 x 72 pixels: on an 88 x 72 surface it is shown at full size and
// filtered, while on 44 x 36 it is shown at a quarter and skipped.
INSTANTIATE_TEST_SUITE_P(
    Rule, LoopFilter,
    ::testing::Values(LoopFilterCase{"FullSize", 176, 144, false, {}, false},
                      LoopFilterCase{"JustOverAQuarter", 89, 72, false, {}, false},
                      LoopFilterCase{"AQuarter", 88, 72, false, {}, true},
                      LoopFilterCase{"Tiny", 20, 16, false, {}, true},
                      LoopFilterCase{"TinyInTheSingleView", 20, 16, true, {}, false},
                      LoopFilterCase{"ZoomedToTheSurfaceSize", 88, 72, false, {40, 40, 128, 112}, false},
                      LoopFilterCase{"ZoomedButStillSmall", 44, 36, false, {40, 40, 128, 112}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// querySize reports 0 x 0, so rendering returns 0 and present is never called.
TEST(Render, SurfaceWithoutSizeShowsNothing) {
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, 1, 1);
    TestSurface empty(0, 0);
    auto channel = makeChannel(&empty);
    ASSERT_EQ(decode(channel.get(), frames[0]), 1);
    EXPECT_EQ(dplayRenderVideo(channel.get(), nullptr), 0);
    EXPECT_EQ(empty.presentCount(), 0);
}

// Audio codecs decode, and playing never blocks or fails, with or without a device.
class AudioCodec : public ::testing::TestWithParam<uint32_t> {};

// A tone at 8000 Hz, mono, 30 blocks; the decode results are summed, since each decoded block adds
// 1.
TEST_P(AudioCodec, DecodesAndPlaysWithoutBlocking) {
    const auto frames = testframes::encodeAudio(GetParam(), 8000, 1, 30);
    ASSERT_GE(frames.size(), 10u);
    auto channel = makeChannel(nullptr);
    int decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& frame : frames) {
        decoded += dplayDecodeAudioFrame(channel.get(), frame.data(), frame.length());
        // Rendering audio returns 1 whether or not an output device opened.
        EXPECT_EQ(dplayRenderAudio(channel.get()), 1);
    }
    // The AAC decoder may hold back its first block.
    EXPECT_GE(decoded, static_cast<int>(frames.size()) - 2);
    // 30 blocks of about 40 ms: written without waiting for the device to play them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

INSTANTIATE_TEST_SUITE_P(Codecs, AudioCodec,
                         ::testing::Values(PPI_CODEC_ULAW, PPI_CODEC_ALAW, PPI_CODEC_AAC, PPI_CODEC_PCM),
                         codecName);

TEST(Audio, MissingDeviceIsSilentSuccess) {
    const auto frames = testframes::encodeAudio(PPI_CODEC_PCM, 16000, 2, 3);
    ASSERT_FALSE(frames.empty());
    // The ALSA PCM name is taken from this variable for the scope of pcm. A name no device has
    // must still give 1 from both decode and render.
    const kestrel::test::ScopedEnv pcm("KESTREL_ALSA_PCM", "no_such_device_here");
    auto channel = makeChannel(nullptr);
    for (const auto& frame : frames) {
        EXPECT_EQ(dplayDecodeAudioFrame(channel.get(), frame.data(), frame.length()), 1);
        EXPECT_EQ(dplayRenderAudio(channel.get()), 1);
    }
}

// The player's own level scales the decoded samples on their way to the device, or plays silence; ALSA's
// file device records what was played. Volumes outside 0..65535 are clamped.
TEST(Audio, OutputLevelScalesOrSilencesWhatIsPlayed) {
    const auto frames = testframes::encodeAudio(PPI_CODEC_PCM, 8000, 2, 5);
    ASSERT_FALSE(frames.empty());
    TempDir dir;
    // The level and mute are set without a channel, so they apply to every channel. Each call
    // plays all frames into a raw file through ALSA's file device and returns its contents as
    // 16-bit samples.
    auto play = [&](int32_t volume, int32_t mute, const std::string& name) {
        EXPECT_EQ(dplaySetOutputVolume(volume), 1);
        EXPECT_EQ(dplaySetOutputMute(mute), 1);
        {
            // The inner block ends the channel and restores the variable before the file is read,
            // which is what makes the file complete.
            const kestrel::test::ScopedEnv pcm("KESTREL_ALSA_PCM",
                                               "file:FILE=" + dir.file(name) + ",FORMAT=raw");
            auto channel = makeChannel(nullptr);
            for (const auto& frame : frames) {
                dplayDecodeAudioFrame(channel.get(), frame.data(), frame.length());
                dplayRenderAudio(channel.get());
            }
        }  // closing the device writes the file out
        // Puts the global level back to full and unmuted, so the next case and later tests start
        // from the defaults.
        dplaySetOutputVolume(65535);
        dplaySetOutputMute(0);
        std::ifstream in(dir.file(name), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The raw file is read as host-order int16; an odd trailing byte would be dropped.
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    };
    EXPECT_EQ(dplayGetOutputVolume(), 65535);
    EXPECT_EQ(dplayGetOutputMute(), 0);
    const std::vector<int16_t> full = play(65535, 0, "full.raw");
    ASSERT_GT(full.size(), 1000u);
    ASSERT_GT(*std::max_element(full.begin(), full.end()), 9000);  // the tone at 0.3 of full scale

    struct Case {
        int32_t volume;
        int32_t mute;
        int32_t applied;  // the volume the samples are scaled by
    };
    // Volumes below 0 clamp to 0 and above 65535 to 65535, and mute gives 0 whatever the volume.
    // For example, a sample of 9830 at 32767 is expected as 9830 * 32767 / 65535 = 4914.
    for (const Case c : {Case{32767, 0, 32767}, Case{1, 0, 1}, Case{0, 0, 0}, Case{65535, 1, 0},
                         Case{-5, 0, 0}, Case{70000, 0, 65535}, Case{16384, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " mute " << c.mute);
        std::vector<int16_t> expected(full.size());
        for (size_t i = 0; i < full.size(); ++i)
            expected[i] = static_cast<int16_t>(int32_t{full[i]} * c.applied / 65535);
        EXPECT_EQ(play(c.volume, c.mute, "level.raw"), expected);
    }
}

TEST(Tick, IsAMonotonicMillisecondClock) {
    const uint32_t first = dplayTickGet();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Unsigned subtraction keeps the difference right even if the 32-bit millisecond counter wraps
    // between the two reads.
    const uint32_t elapsed = dplayTickGet() - first;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 1000u);
}

// --- image files ------------------------------------------------------------------------------------

namespace {

// A picture whose four quadrants are red, green, blue and white, B, G, R, x.
std::vector<uint8_t> quadrants(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            // q is 0 top left, 1 top right, 2 bottom left, 3 bottom right. In a 20 x 10 picture,
            // pixel (15, 2) gets q = 1, green; the table rows are red, green, blue and white in B,
            // G, R order.
            const int q = (y >= height / 2) * 2 + (x >= width / 2);
            const uint8_t bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
            std::memcpy(p, bgr[q], 3);
            // The fourth byte of each BGRX pixel is left zero.
            p[3] = 0;
        }
    return pixels;
}

// Reads a JPEG back with libavcodec: width, height and the B, G, R at a point (independent of the
// library's own reader).
struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> yuv;  // luma only
};

// Decodes the file with libavcodec's MJPEG decoder and keeps only luma, row by row, which drops
// the linesize padding. On any failure, width stays 0, which the callers' size checks catch.
DecodedJpeg readJpeg(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    DecodedJpeg result;
    // Anything not starting with the JPEG start marker FF D8 is not decoded at all.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return result;
    const size_t size = bytes.size();
    // The buffer gets the zero padding libavcodec requires behind its input, but the packet size
    // stays the file's real size.
    bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    packet->data = bytes.data();
    packet->size = static_cast<int>(size);
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0) {
        result.width = frame->width;
        result.height = frame->height;
        for (int y = 0; y < frame->height; ++y)
            result.yuv.insert(result.yuv.end(), frame->data[0] + y * frame->linesize[0],
                              frame->data[0] + y * frame->linesize[0] + frame->width);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return result;
}

struct Bmp {
    int width = 0;
    int height = 0;  // as stored: positive = bottom-up
    int bits = 0;
    std::vector<uint8_t> bytes;
    // B, G, R of the pixel at (x, y), y counted from the top.
    std::vector<int> at(int x, int y) const {
        // Positive height means bottom-up storage, so row y from the top is stored at rows - 1 -
        // y; negative height stores rows top-down.
        const int rows = height < 0 ? -height : height;
        const int row = height > 0 ? rows - 1 - y : y;
        // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits use 9 bytes and take 12,
        // while 20 pixels at 32 bits take 80.
        const int rowBytes = (width * bits / 8 + 3) & ~3;
        // The pixel data's offset, read from byte 10 of the file header (its three low bytes).
        const uint32_t offset = bytes[10] | (bytes[11] << 8) | (bytes[12] << 16);
        const uint8_t* p = bytes.data() + offset + row * rowBytes + x * bits / 8;
        return {p[0], p[1], p[2]};
    }
};

Bmp readBmp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bmp bmp;
    bmp.bytes.assign((std::istreambuf_iterator<char>(in)), {});
    // 54 bytes is the smallest file with both headers; width is read from byte 18, height from
    // byte 22 (signed), and bit depth from byte 28.
    if (bmp.bytes.size() < 54 || bmp.bytes[0] != 'B' || bmp.bytes[1] != 'M') return bmp;
    std::memcpy(&bmp.width, bmp.bytes.data() + 18, 4);
    std::memcpy(&bmp.height, bmp.bytes.data() + 22, 4);
    bmp.bits = bmp.bytes[28];
    return bmp;
}

}  // namespace

TEST(ImageFile, BmpKeepsPixelsAndRowOrder) {
    TempDir dir;
    auto pixels = quadrants(20, 10);
    // Top-down input.
    ASSERT_EQ(dplayImageSaveToFile(pixels.data(), nullptr, DPLAY_FORMAT_BGRX, 20, 10, 80,
                                   dir.file("a.bmp").c_str()),
              1);
    // Given with positive height, the rows are read top-down, so the file's top-left pixel is red
    // and its bottom-right pixel white.
    Bmp top = readBmp(dir.file("a.bmp"));
    ASSERT_EQ(top.width, 20);
    EXPECT_EQ(top.at(0, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(top.at(19, 9), (std::vector<int>{255, 255, 255}));
    // The same rows given bottom-up (negative height) come out upside down.
    ASSERT_EQ(dplayImageSaveToFile(pixels.data(), nullptr, DPLAY_FORMAT_BGRX, 20, -10, 80,
                                   dir.file("b.BMP").c_str()),
              1);
    // Negative height marks the input as bottom-up, so the red and green rows end at the bottom
    // and the top row is blue then white. The upper-case .BMP extension is accepted as well.
    Bmp flipped = readBmp(dir.file("b.BMP"));
    EXPECT_EQ(flipped.at(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(flipped.at(19, 0), (std::vector<int>{255, 255, 255}));
    // Three-byte input, odd width (row padding).
    std::vector<uint8_t> bgr(7 * 3 * 3, 0);
    // Each row gives 21 bytes for 3 pixels of 3 bytes; byte 21 + 2 is the red value of the first
    // pixel of row 1.
    bgr[21 + 2] = 255;  // second row, first pixel red
    ASSERT_EQ(
        dplayImageSaveToFile(bgr.data(), nullptr, DPLAY_FORMAT_BGR24, 3, 3, 21, dir.file("c.bmp").c_str()),
        1);
    // The file pads each 9-byte row to 12, so this read also checks that padding.
    EXPECT_EQ(readBmp(dir.file("c.bmp")).at(0, 1), (std::vector<int>{0, 0, 255}));
}

TEST(ImageFile, JpegHasTheSizeAndThePicture) {
    TempDir dir;
    auto pixels = quadrants(64, 48);
    ASSERT_EQ(dplayImageSaveToFile(pixels.data(), nullptr, DPLAY_FORMAT_BGRX, 64, 48, 256,
                                   dir.file("s.jpg").c_str()),
              1);
    DecodedJpeg jpeg = readJpeg(dir.file("s.jpg"));
    ASSERT_EQ(jpeg.width, 64);
    ASSERT_EQ(jpeg.height, 48);
    // Luma of red (76), green (150), blue (29), white (255), full range.
    EXPECT_NEAR(jpeg.yuv[10 * 64 + 10], 76, 12);
    EXPECT_NEAR(jpeg.yuv[10 * 64 + 50], 150, 12);
    EXPECT_NEAR(jpeg.yuv[40 * 64 + 10], 29, 12);
    EXPECT_NEAR(jpeg.yuv[40 * 64 + 50], 255, 12);
}

TEST(ImageFile, RefusesWhatItCannotWrite) {
    TempDir dir;
    auto pixels = quadrants(8, 8);
    struct Case {
        int32_t format, width, height, pitch;
        std::string path;
    };
    // Each case has to return 0; the last check then confirms that no failed attempt left an x.jpg
    // behind.
    const Case cases[] = {
        {DPLAY_FORMAT_BGRX, 8, 8, 32, dir.file("x.png")},         // unknown extension
        {DPLAY_FORMAT_BGRX, 8, 8, 32, dir.file("noextension")},   // no extension
        {DPLAY_FORMAT_PLANAR_YUV, 8, 8, 8, dir.file("x.jpg")},    // format without colour layout here
        {DPLAY_FORMAT_BGRX, 8, 8, 16, dir.file("x.jpg")},         // pitch shorter than a row
        {DPLAY_FORMAT_BGRX, 0, 8, 32, dir.file("x.jpg")},         // empty
        {DPLAY_FORMAT_BGRX, 8, 8, 32, dir.file("missing/x.jpg")}  // folder missing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dplayImageSaveToFile(pixels.data(), nullptr, c.format, c.width, c.height, c.pitch,
                                       c.path.c_str()),
                  0)
            << c.path;
    }
    // A null pixel pointer is refused too.
    EXPECT_EQ(dplayImageSaveToFile(nullptr, nullptr, DPLAY_FORMAT_BGRX, 8, 8, 32, dir.file("y.jpg").c_str()),
              0);
    EXPECT_FALSE(fs::exists(dir.file("x.jpg")));
}

TEST(ImageFile, StretchScalesBmpAndJpegSources) {
    TempDir dir;
    auto pixels = quadrants(416, 240);
    ASSERT_EQ(dplayImageSaveToFile(pixels.data(), nullptr, DPLAY_FORMAT_BGRX, 416, 240, 416 * 4,
                                   dir.file("t.bmp").c_str()),
              1);
    // 416 x 240 stretched to 720 x 480: point (100, 100) stays in the red quadrant and (600, 400)
    // in the white one.
    ASSERT_EQ(dplayImageStrectchFile(dir.file("t.bmp").c_str(), dir.file("t.jpg").c_str(), 720, 480), 1);
    DecodedJpeg jpeg = readJpeg(dir.file("t.jpg"));
    EXPECT_EQ(jpeg.width, 720);
    EXPECT_EQ(jpeg.height, 480);
    EXPECT_NEAR(jpeg.yuv[100 * 720 + 100], 76, 12);
    EXPECT_NEAR(jpeg.yuv[400 * 720 + 600], 255, 12);

    // JPEG in, BMP out.
    ASSERT_EQ(dplayImageStrectchFile(dir.file("t.jpg").c_str(), dir.file("u.bmp").c_str(), 64, 32), 1);
    Bmp bmp = readBmp(dir.file("u.bmp"));
    EXPECT_EQ(bmp.width, 64);
    EXPECT_EQ(bmp.height, 32);
    // (50, 28) of the 64 x 32 result lies in the white bottom-right quadrant, so blue is near 255.
    EXPECT_NEAR(bmp.at(50, 28)[0], 255, 16);

    // Not an image, or missing.
    std::ofstream(dir.file("text.bmp")) << "BM but not a bitmap";
    EXPECT_EQ(dplayImageStrectchFile(dir.file("text.bmp").c_str(), dir.file("v.jpg").c_str(), 64, 32), 0);
    EXPECT_EQ(dplayImageStrectchFile(dir.file("none.bmp").c_str(), dir.file("v.jpg").c_str(), 64, 32), 0);
    // Neither failed stretch may leave the output file behind.
    EXPECT_FALSE(fs::exists(dir.file("v.jpg")));
}

// --- index files ------------------------------------------------------------------------------------

namespace {

struct IndexFile {
    bool valid = false;
    std::vector<uint32_t> timesMs;
};

// Expects a 16-byte header that starts with "KIDX" and has the entry count at byte 8, then one
// 16-byte entry per key frame with its time in ms at byte 8. The file counts as valid only when
// its size matches exactly: 4 entries make 80 bytes.
IndexFile readIndex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    IndexFile index;
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "KIDX", 4) != 0) return index;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 8, 4);
    // 16ull does the multiplication in 64 bits, so a huge count cannot wrap around to a matching
    // size.
    if (bytes.size() != 16 + count * 16ull) return index;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t time = 0;
        std::memcpy(&time, bytes.data() + 16 + i * 16 + 8, 4);
        index.timesMs.push_back(time);
    }
    index.valid = true;
    return index;
}

// Declared here with C linkage; the tests call it to wait until every index build started in the
// background has ended.
extern "C" void vidcoreWaitIndexFiles(void);

void finishIndexBuilds() { vidcoreWaitIndexFiles(); }

}  // namespace

TEST(IndexFile, ListsTheKeyFramesOfAContainer) {
    TempDir dir;
    // 20 frames 40 ms apart with a key frame every 5 put key frames at frames 0, 5, 10 and 15,
    // which is 0, 200, 400 and 600 ms.
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, 20, 5);
    ASSERT_EQ(frames.size(), 20u);
    const std::string record = dir.file("rec.mkv");
    ASSERT_TRUE(testframes::writeMatroska(record, frames, 64, 48));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(dplayCreateIndexFile(record.c_str(), (record + ".idx").c_str()), 1);
    // Returning in under 50 ms shows the index is built in the background, so the test must wait
    // before it reads the file.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(50));  // does not build in the call
    finishIndexBuilds();
    const IndexFile index = readIndex(record + ".idx");
    ASSERT_TRUE(index.valid);
    EXPECT_EQ(index.timesMs, (std::vector<uint32_t>{0, 200, 400, 600}));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(IndexFile, NeverFollowsAPlantedLinkNorWritesWhereItCannot) {
    TempDir dir;
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, 10, 5);
    const std::string record = dir.file("rec.mkv");
    ASSERT_TRUE(testframes::writeMatroska(record, frames, 64, 48));

    // A dangling link at the index path (it looks missing to the caller) pointing at a victim.
    const std::string victim = dir.file("victim");
    // A dangling link at the index path that points at victim; afterwards victim must not exist
    // and the link must still be there.
    fs::create_symlink(victim, record + ".idx");
    dplayCreateIndexFile(record.c_str(), (record + ".idx").c_str());
    // A link to an existing file.
    std::ofstream(dir.file("precious")) << "keep";
    fs::create_symlink(dir.file("precious"), dir.file("other.idx"));
    // other.idx links to precious, and precious must still hold "keep" afterwards.
    dplayCreateIndexFile(record.c_str(), dir.file("other.idx").c_str());
    // A folder that does not exist, and a record that is no video at all.
    EXPECT_EQ(dplayCreateIndexFile(record.c_str(), dir.file("missing/rec.idx").c_str()), 1);
    std::ofstream(dir.file("notes.txt")) << "not a recording";
    // The text file is not video, so no notes.idx may appear.
    dplayCreateIndexFile(dir.file("notes.txt").c_str(), dir.file("notes.idx").c_str());
    EXPECT_EQ(dplayCreateIndexFile(dir.file("absent.mkv").c_str(), dir.file("absent.idx").c_str()), 0);
    finishIndexBuilds();

    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::is_symlink(record + ".idx"));
    std::ifstream precious(dir.file("precious"));
    std::string text;
    precious >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(fs::exists(dir.file("notes.idx")));
    // No entry of the folder may keep a ".tmp" name once all builds have ended.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}
