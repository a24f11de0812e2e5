// Thread safety of the decode channel and the decoder library, meant for ThreadSanitizer: channels
// decoding on their threads while the user-interface side issues seeded random commands, repaints,
// snapshots, and destroys channels mid-play.
#include <gtest/gtest.h>
#include <play_channel.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "fake_reader.h"
#include "test_frames.h"
#include "test_surface.h"

using kestrel::PlayChannel;
using kestrel::PlayMode;
using testframes::EncodedFrame;
namespace fs = std::filesystem;

namespace {

// Gtest environment that calls dplayInit once before any test runs and dplayUnInit once after all
// of them, so every test in this binary shares one initialised decoder library.
class Library : public ::testing::Environment {
public:
    void SetUp() override { dplayInit(); }
    void TearDown() override { dplayUnInit(); }
};
const auto* const library = ::testing::AddGlobalTestEnvironment(new Library);

// A decimal KESTREL_TEST_SEED makes a run repeatable; text that does not parse yields seed 0, and
// without the variable each run draws a fresh seed from std::random_device.
uint32_t seedFromEnvironment() {
    if (const char* text = std::getenv("KESTREL_TEST_SEED"))
        return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

// Video frames 40 ms apart with audio between them, wall clock from 10:00:00.
std::vector<EncodedFrame> recording() {
    auto pictures = testframes::encodeVideo(PPI_CODEC_H264, 96, 64, 50, 10);
    auto sound = testframes::encodeAudio(PPI_CODEC_PCM, 8000, 1, 50);
    std::vector<EncodedFrame> frames;
    for (size_t i = 0; i < pictures.size(); ++i) {
        auto& p = pictures[i];
        p.header.hour = 10;
        // The second field is taken from the millisecond timestamp, so a picture at 1040 ms gets
        // second 1 and the frames span a few seconds after 10:00:00.
        p.header.second = static_cast<uint8_t>(p.header.timestamp / 1000);
        // The edited header is copied back over the start of the encoded bytes, so the frame data
        // carries the new clock fields and not only the separate header copy.
        std::memcpy(p.bytes.data(), &p.header, sizeof(FrameHeader));
        frames.push_back(p);
        // Each audio frame follows the picture with the same index, and only while audio frames
        // remain.
        if (i < sound.size()) frames.push_back(sound[i]);
    }
    return frames;
}

// Image callback that counts its calls in the atomic passed as user data and inverts one byte in
// every eighth row at the middle column, assuming 4 bytes per pixel; a negative height is treated
// as its absolute value, so height 64 or -64 touches rows 0, 8, ..., 56.
void touchPicture(void* user, uint8_t* data, int32_t, int32_t width, int32_t height, int32_t pitch) {
    auto* calls = static_cast<std::atomic<int>*>(user);
    calls->fetch_add(1);
    for (int y = 0; y < (height < 0 ? -height : height); y += 8) data[y * pitch + (width / 2) * 4] ^= 0xFF;
}

// One channel with its own surface; the counters are atomic so handlers can bump them from
// whatever thread the channel calls them on.
struct Pane {
    TestSurface surface{48, 32};
    std::unique_ptr<PlayChannel> channel;
    std::atomic<int> callbackCalls{0};
    std::atomic<int> ends{0};

    // Calling this again builds the new channel first and then replaces the old one, destroying
    // it; ASSERT_TRUE failures return from this function only, not from the calling test.
    void create(const std::vector<EncodedFrame>& frames) {
        channel = std::make_unique<PlayChannel>(std::make_unique<FakeReader>(frames));
        // The handler captures this, so the Pane must not move while the channel lives.
        channel->SetRecordEndHandler([this](int32_t) { ends.fetch_add(1); });
        const DplaySurface s = surface.surface();
        ASSERT_TRUE(channel->Create(&s));
        ASSERT_TRUE(channel->OpenFile("/nowhere/rec"));
    }
};

}  // namespace

TEST(Threads, EightChannelsUnderRandomCommands) {
    const uint32_t seed = seedFromEnvironment();
    // The seed is printed so a failing interleaving can be rerun with KESTREL_TEST_SEED.
    std::printf("seed %u (set KESTREL_TEST_SEED to repeat)\n", seed);
    std::mt19937 random(seed);
    const auto frames = recording();
    ASSERT_FALSE(frames.empty());
    char pattern[] = "/tmp/play-threads-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place; the directory receives the snapshots and is
    // removed at the end.
    const std::string dir = mkdtemp(pattern);

    std::vector<std::unique_ptr<Pane>> panes;
    for (int i = 0; i < 8; ++i) {
        panes.push_back(std::make_unique<Pane>());
        panes.back()->create(frames);
        panes.back()->channel->Play();
    }
    const double speeds[] = {0.1, 0.5, 1.0, 2.0, 4.0, 10.0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int commands = 0;
    while (std::chrono::steady_clock::now() < until) {
        Pane& pane = *panes[random() % panes.size()];
        PlayChannel& c = *pane.channel;
        // Cases 0 to 17 each have a 1-in-20 chance; draws 18 and 19 fall to the default, so Play
        // is issued with about 3-in-20 odds plus case 17.
        switch (random() % 20) {
            case 0:
                c.Play();
                break;
            case 1:
                c.Stop();
                break;
            case 2:
                c.FrameForward();
                break;
            case 3:
                c.FrameBackward();
                break;
            case 4:
                c.FastForward();
                break;
            case 5:
                c.FastBackward();
                break;
            case 6:
                c.Rewind();
                break;
            case 7:
                c.SetSpeed(speeds[random() % 6]);
                break;
            case 8:
                // Only one field of the target varies, by random() % 3, so seeks jump among three
                // nearby times.
                c.SeekToTime(SystemTime{0, 0, 0, 0, 10, 0, static_cast<uint16_t>(random() % 3), 0});
                break;
            case 9:
                c.RenderCurrent();
                break;
            case 10: {
                const DplayRect rect{4, 4, 60, 40};
                // Alternates between setting a zoom rectangle and clearing it with nullptr.
                c.SetZoomRect(random() % 2 ? &rect : nullptr);
                break;
            }
            case 11:
                // Both image callbacks share the pane's call counter, and each draw either
                // installs touchPicture or removes it.
                c.SetImageCallback1(random() % 2 ? touchPicture : nullptr, &pane.callbackCalls);
                break;
            case 12:
                c.SetImageCallback2(random() % 2 ? touchPicture : nullptr, &pane.callbackCalls);
                break;
            case 13:
                c.MakeAudioChannel();
                break;
            case 14: {
                SystemTime time{};
                int32_t w = 0, h = 0;
                c.GetCurrentTime(&time);
                c.GetVideoSize(&w, &h);
                break;
            }
            case 15:
                c.SaveImage((dir + "/snap" + std::to_string(random() % 4) + ".jpg").c_str());
                break;
            case 16:
                c.CloseFile();
                c.OpenFile("/nowhere/rec");
                break;
            case 17: {
                // Destroyed in the middle of playing, then made again.
                c.Play();
                // create destroys the channel that c refers to while it is playing; c must not be
                // used after this line, which is why the case breaks at once.
                pane.create(frames);
                pane.channel->Play();
                break;
            }
            default:
                c.Play();
                break;
        }
        ++commands;
        // Waits 0 to 2999 microseconds between commands, giving the channel threads time to run
        // between calls.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    int shown = 0;
    for (auto& pane : panes) {
        // Presentation counts are read before Destroy so pictures from every pane, including
        // recreated ones, are summed.
        shown += pane->surface.presentCount();
        pane->channel->Destroy();
    }
    // The shared audio channel is cleared only after every pane's channel is destroyed.
    PlayChannel::ClearAudioChannel();
    std::printf("%d commands, %d pictures shown\n", commands, shown);
    EXPECT_GT(shown, 0);
    fs::remove_all(dir);
}

// The library alone: one thread decodes while another renders, fetches and saves the same channel.
TEST(Threads, DecoderChannelSharedWithTheUserInterfaceThread) {
    const auto frames = testframes::encodeVideo(PPI_CODEC_H264, 96, 64, 50, 10);
    TestSurface surface(40, 30);
    const DplaySurface s = surface.surface();
    // Uses the library's channel handle directly, with no PlayChannel in between.
    DplayChannel channel = dplayChannelCreate(&s);
    ASSERT_NE(channel, nullptr);
    std::atomic<bool> done{false};
    // Decodes the whole clip six times, rendering after each frame, so the user-interface loop
    // below overlaps with a long stretch of decoding.
    std::thread decoder([&] {
        for (int round = 0; round < 6; ++round)
            for (const auto& frame : frames) {
                dplayDecodeVideoFrame(channel, frame.data(), frame.length());
                dplayRenderVideo(channel, nullptr);
            }
        done = true;
    });
    char pattern[] = "/tmp/vidcore-threads-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    int fetched = 0;
    while (!done) {
        int32_t width = 0, height = 0;
        // Only width and height are asked for; the other out-parameters are passed as nullptr.
        dplayRenderGetVideoData(channel, nullptr, nullptr, nullptr, &width, &height, nullptr, nullptr);
        const DplayRect rect{0, 0, 48, 32};
        dplayRenderVideo(channel, &rect);
        // Sums the call's return values; the test expects the total to be positive by the time
        // decoding ends.
        fetched +=
            dplayRenderGetVideoData(channel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // The decoder thread is joined before dplayChannelDestroy so no thread still holds the handle.
    decoder.join();
    dplayChannelDestroy(channel);
    fs::remove_all(dir);
    EXPECT_GT(fetched, 0);
}

// A snapshot series' worker steps a channel frame by frame and saves each picture while the
// user-interface thread repaints, asks for the time and gives a command of its own now and then; every
// step is answered with its own cycle's end.
TEST(Threads, AWorkerStepsAndSavesWhileTheUserInterfaceRepaints) {
    Pane pane;
    pane.create(recording());
    char pattern[] = "/tmp/kestrel-steps-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::atomic<bool> done{false};
    std::atomic<int> abandoned{0};
    std::thread worker([&] {
        const auto timeout = std::chrono::seconds(20);
        // i % 20 < 15 gives fifteen forward steps then five backward steps per block of twenty, so
        // i = 0..14 step forward and i = 15..19 step back.
        for (int i = 0; i < 80; ++i) {
            const PlayMode mode = i % 20 < 15 ? PlayMode::FrameForward : PlayMode::FrameBackward;
            const kestrel::CycleEnd end = pane.channel->Step(mode, timeout);
            if (end.kind == kestrel::CycleEnd::Kind::Abandoned) ++abandoned;
            // Saves at i = 0, 8, ..., 72, ten pictures in all.
            if (i % 8 == 0) pane.channel->SaveImage((dir + "/" + std::to_string(i) + ".jpg").c_str());
        }
        done = true;
    });
    int rounds = 0;
    while (!done) {
        pane.channel->RenderCurrent();
        SystemTime time{};
        pane.channel->GetCurrentTime(&time);
        pane.channel->CurrentTimestamp();
        // Every fiftieth round changes the speed, alternating 2.0 at round 50 and 1.0 at round
        // 100.
        if (++rounds % 50 == 0) pane.channel->SetSpeed(rounds % 100 == 0 ? 1.0 : 2.0);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(abandoned.load(), 0);
    // After the last step the channel must reach a halted state within five seconds before it is
    // destroyed.
    EXPECT_TRUE(pane.channel->WaitUntilHalted(std::chrono::seconds(5)));
    pane.channel->Destroy();
    fs::remove_all(dir);
}
