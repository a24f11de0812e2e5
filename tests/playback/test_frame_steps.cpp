// Exact frame steps of the decode channel over an in-memory reader and the real decoder: every picture
// carries its frame number as ten black or white bars, read back from what the surface was given.
#include <gtest/gtest.h>
#include <play_channel.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "fake_reader.h"
#include "test_frames.h"
#include "test_surface.h"
#include "wait_for.h"

using kestrel::CycleEnd;
using kestrel::PlayChannel;
using kestrel::PlayMode;

namespace {

constexpr int kBits = 10;
constexpr int kFrameMs = 40;
constexpr auto kTimeout = std::chrono::seconds(10);

// Bit i of the frame number as bar i from the left, 8 pixels wide (studio-range black or white).
void paintNumber(int index, AVFrame* picture) {
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const int bit = x / 8;
            picture->data[0][y * picture->linesize[0] + x] = bit < kBits && (index >> bit & 1) ? 235 : 16;
        }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (picture->height + 1) / 2; ++y)
            std::memset(picture->data[p] + y * picture->linesize[p], 128, (picture->width + 1) / 2);
}

// The number on the surface's last picture; -1 when none was presented.
int shownNumber(const TestSurface& surface) {
    const std::vector<uint8_t> pixels = surface.picture();
    if (pixels.empty()) return -1;
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = (bit * 8 + 4) * surface.width() / (kBits * 8);
        const uint8_t* p =
            pixels.data() + (static_cast<size_t>(surface.height() / 2) * surface.width() + x) * 4;
        if (p[1] > 128) number |= 1 << bit;
    }
    return number;
}

// Gives every frame the wall-clock time 08:00:00.000 of the day plus its timestamp, in its header and in
// the bytes the reader copies.
void StampWallClock(std::vector<testframes::EncodedFrame>& frames) {
    for (testframes::EncodedFrame& frame : frames) {
        FrameHeader& h = frame.header;
        const uint32_t ms = h.timestamp;
        h.year = 2026;
        h.month = 12;
        h.day = 16;
        h.hour = 8;
        h.minute = static_cast<uint8_t>(ms / 60000);
        h.second = static_cast<uint8_t>(ms / 1000 % 60);
        h.milliseconds = static_cast<uint16_t>(ms % 1000);
        std::memcpy(frame.bytes.data(), &h, PPI_FRAME_HEADER_SIZE);
    }
}

struct StepRig {
    StepRig(int keyInterval, int count, int width = 160, int height = 96, bool wallClock = false)
        : surface(width, height) {
        auto frames =
            testframes::encodeVideo(PPI_CODEC_H264, kBits * 8, 48, count, keyInterval, kFrameMs, paintNumber);
        EXPECT_EQ(frames.size(), static_cast<size_t>(count));
        if (wallClock) StampWallClock(frames);
        auto owned = std::make_unique<FakeReader>(std::move(frames));
        reader = owned.get();
        channel = std::make_unique<PlayChannel>(std::move(owned));
        channel->SetRecordEndHandler([this](int32_t direction) {
            std::lock_guard lock(mutex);
            notifications.push_back(direction);
        });
        const DplaySurface s = surface.surface();
        EXPECT_TRUE(channel->Create(&s));
        EXPECT_TRUE(channel->OpenFile("/nowhere/rec.h264"));
    }
    ~StepRig() { channel->Destroy(); }

    // One exact step; the frame number the cycle showed, checked against the picture presented.
    int step(PlayMode mode) {
        const CycleEnd end = channel->Step(mode, kTimeout);
        EXPECT_EQ(end.kind, CycleEnd::Kind::Shown);
        const int number = static_cast<int>(end.timestamp) / kFrameMs;
        EXPECT_EQ(shownNumber(surface), number);
        return number;
    }
    // The ordinary frame forward up to frame `number`.
    void forwardTo(int number) {
        for (int i = 0; i <= number; ++i) channel->Step(PlayMode::FrameForward, kTimeout);
        ASSERT_EQ(shownNumber(surface), number);
    }
    std::vector<int32_t> notes() {
        std::lock_guard lock(mutex);
        return notifications;
    }

    TestSurface surface;
    FakeReader* reader = nullptr;
    std::unique_ptr<PlayChannel> channel;
    std::mutex mutex;
    std::vector<int32_t> notifications;
};

// The cache alone: a run of pictures in decode order within its bound, neighbours only at the same size.
// The frame within its second from the wall-clock milliseconds and the interval between pictures:
// exact multiples, rates whose frame times recorders truncate to milliseconds, the last frame of the
// second, and an interval not yet known.
TEST(FrameInSecond, FollowsTheMillisecondsAtTheRateOfTheInterval) {
    struct Case {
        int milliseconds;
        uint32_t intervalMs;
        int frame;
    };
    const Case cases[] = {
        {0, 40, 0},   {40, 40, 1},    {960, 40, 24}, {500, 100, 5}, {900, 100, 9},
        {33, 33, 1},  {66, 33, 2},    {966, 33, 29}, {960, 80, 12}, {880, 80, 11},
        {0, 1000, 0}, {999, 1000, 0}, {480, 0, -1},  {-1, 40, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kestrel::FrameInSecond(c.milliseconds, c.intervalMs), c.frame)
            << c.milliseconds << " ms at " << c.intervalMs << " ms";
}

TEST(FrameStepCache, KeepsTheNewestPicturesWithinItsBoundAndFindsNeighbours) {
    constexpr int32_t kWidth = 8, kHeight = 4;
    constexpr std::size_t kPicture = kWidth * kHeight * 4;
    kestrel::FrameStepCache cache(3 * kPicture);
    std::vector<uint8_t> pixels(kWidth * 4 * kHeight * 4, 7);  // a pitch wider than the row
    const auto store = [&](uint32_t timestamp, int32_t width) {
        FrameHeader header{};
        header.timestamp = timestamp;
        cache.Store(header, pixels.data(), width, kHeight, kWidth * 4 * 4);
    };
    for (uint32_t t : {0u, 40u, 80u, 120u, 160u}) store(t, kWidth);
    EXPECT_EQ(cache.Count(), 3u);  // 0 and 40 were dropped, oldest first
    EXPECT_EQ(cache.SizeBytes(), 3 * kPicture);
    EXPECT_EQ(cache.Find(40, kWidth, kHeight), nullptr);
    ASSERT_NE(cache.Before(160, kWidth, kHeight), nullptr);
    EXPECT_EQ(cache.Before(160, kWidth, kHeight)->header.timestamp, 120u);
    EXPECT_EQ(cache.After(80, kWidth, kHeight)->header.timestamp, 120u);
    EXPECT_EQ(cache.Before(80, kWidth, kHeight), nullptr) << "the first kept picture";
    EXPECT_EQ(cache.After(160, kWidth, kHeight), nullptr) << "the last kept picture";
    EXPECT_EQ(cache.Find(120, kWidth + 2, kHeight), nullptr) << "another surface size";
    EXPECT_EQ(cache.Find(120, kWidth, kHeight)->pixels, std::vector<uint8_t>(kPicture, 7));

    // A new run reuses the buffers; with pictures of another size everything held stays within the bound.
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.SizeBytes(), 3 * kPicture) << "buffers kept for reuse count";
    for (uint32_t t : {200u, 240u, 280u, 320u}) {
        store(t, kWidth / 2);
        EXPECT_LE(cache.SizeBytes(), cache.BoundBytes());
    }
    EXPECT_EQ(cache.Count(), 4u);  // 4 half-size pictures fit after the full-size buffers were freed
    store(360, kWidth * 4);        // larger than the whole bound: nothing is kept
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.SizeBytes(), 0u);
}

class ExactSteps : public ::testing::TestWithParam<int> {};

// From frame 160, in the middle of a group for every spacing, 40 steps back cross one or two group
// starts; steps forward, the frame-forward button and Play then continue from the frame reached.
TEST_P(ExactSteps, BackLandsOnEveryFrameAndForwardContinuesFromThere) {
    StepRig rig(GetParam(), 200);
    rig.forwardTo(160);
    for (int n = 1; n <= 40; ++n) ASSERT_EQ(rig.step(PlayMode::StepBackward), 160 - n) << "step " << n;
    for (int n = 1; n <= 5; ++n) ASSERT_EQ(rig.step(PlayMode::StepForward), 120 + n) << "forward " << n;
    EXPECT_EQ(rig.step(PlayMode::StepBackward), 124);
    EXPECT_EQ(rig.step(PlayMode::FrameForward), 125);
    EXPECT_EQ(rig.step(PlayMode::FrameForward), 126);

    std::mutex playedMutex;
    std::vector<int> played;
    rig.surface.onPresent = [&] {
        std::lock_guard lock(playedMutex);
        if (played.size() < 3) played.push_back(shownNumber(rig.surface));
    };
    rig.channel->SetSpeed(8.0);
    rig.channel->Play();
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] {
            std::lock_guard lock(playedMutex);
            return played.size() >= 3;
        },
        std::chrono::seconds(10)));
    rig.channel->Stop();
    rig.channel->WaitUntilHalted(kTimeout);
    rig.surface.onPresent = nullptr;
    std::lock_guard lock(playedMutex);
    EXPECT_EQ(played, (std::vector<int>{127, 128, 129}));
    EXPECT_TRUE(rig.notes().empty());
}

// Key frames every 1, 25, 50 and 125 frames: every picture a key frame, and groups of 1, 2 and 5 seconds
// at 25 frames a second.
INSTANTIATE_TEST_SUITE_P(KeySpacing, ExactSteps, ::testing::Values(1, 25, 50, 125));

// Four channels of different key-frame spacing, stepped back together as the panes are: after each
// round every one shows the same frame.
TEST(ExactStepsAtTheEnds, ChannelsOfDifferentSpacingStayOnTheSameFrame) {
    std::vector<std::unique_ptr<StepRig>> rigs;
    for (int keyInterval : {1, 25, 50, 125}) {
        rigs.push_back(std::make_unique<StepRig>(keyInterval, 170));
        rigs.back()->forwardTo(160);
    }
    for (int n = 1; n <= 12; ++n) {
        for (auto& rig : rigs) rig->channel->StepBackward();
        for (auto& rig : rigs) {
            ASSERT_TRUE(rig->channel->WaitUntilHalted(kTimeout));
            EXPECT_EQ(shownNumber(rig->surface), 160 - n) << "round " << n;
        }
    }
}

// Channels that stopped on different frames (as playing panes do) land on the instant one of them shows,
// to the millisecond, whatever their key-frame spacing, and step on in step from there, also when the
// steps are given before the landing has run.
TEST(ExactStepsAtTheEnds, ChannelsLandOnTheInstantAnotherShowsAndStepInStep) {
    StepRig leader(25, 170, 160, 96, true);
    leader.forwardTo(97);
    SystemTime instant{};
    ASSERT_TRUE(leader.channel->GetPictureTime(&instant));
    EXPECT_EQ(instant.second, 3);
    EXPECT_EQ(instant.milliseconds, 97 * kFrameMs % 1000);
    for (int keyInterval : {1, 50, 125}) {
        StepRig other(keyInterval, 170, 160, 96, true);
        other.forwardTo(keyInterval == 125 ? 140 : 103);
        ASSERT_TRUE(other.channel->SeekToPicture(instant));
        ASSERT_TRUE(other.channel->WaitUntilHalted(kTimeout));
        EXPECT_EQ(shownNumber(other.surface), 97) << "key frame every " << keyInterval;
        EXPECT_EQ(other.step(PlayMode::StepBackward), 96);

        for (int n = 96; n < 110; ++n) other.step(PlayMode::StepForward);
        ASSERT_EQ(shownNumber(other.surface), 110);
        ASSERT_TRUE(other.channel->SeekToPicture(instant));
        other.channel->StepBackward();
        other.channel->StepBackward();
        ASSERT_TRUE(other.channel->WaitUntilHalted(kTimeout));
        EXPECT_EQ(shownNumber(other.surface), 95) << "key frame every " << keyInterval;
    }
}

TEST(ExactStepsAtTheEnds, TheBeginningIsReportedAndTheFirstFrameStays) {
    StepRig rig(25, 30);
    rig.forwardTo(1);
    EXPECT_EQ(rig.step(PlayMode::StepBackward), 0);
    EXPECT_EQ(rig.channel->Step(PlayMode::StepBackward, kTimeout).kind, CycleEnd::Kind::Ended);
    EXPECT_EQ(rig.notes(), std::vector<int32_t>{0});
    EXPECT_EQ(shownNumber(rig.surface), 0);
    EXPECT_EQ(rig.step(PlayMode::StepForward), 1);
    // A file just opened at its end (the pane moving to an earlier recording) steps to its last frame.
    ASSERT_TRUE(rig.channel->SeekLast());
    EXPECT_EQ(rig.step(PlayMode::StepBackward), 29);
    EXPECT_EQ(rig.channel->Step(PlayMode::StepForward, kTimeout).kind, CycleEnd::Kind::Ended);
    EXPECT_EQ(rig.notes(), (std::vector<int32_t>{0, 1}));
}

// A source whose peeks succeed while every read fails: a step back gives up on the file after a bounded
// number of failed reads instead of decoding forever, and the channel halts.
TEST(ExactStepsAtTheEnds, AStepBackOverReadsThatAlwaysFailEnds) {
    StepRig rig(25, 40);
    rig.forwardTo(30);
    rig.reader->failReads = true;
    EXPECT_NE(rig.channel->Step(PlayMode::StepBackward, kTimeout).kind, CycleEnd::Kind::Shown);
    EXPECT_TRUE(rig.channel->WaitUntilHalted(kTimeout));
    EXPECT_EQ(shownNumber(rig.surface), 30);
}

// Steps given faster than they run add up: five presses are five frames, and one forward cancels one.
TEST(ExactStepsAtTheEnds, StepsGivenAtOnceAddUp) {
    StepRig rig(50, 100);
    rig.forwardTo(60);
    for (int i = 0; i < 5; ++i) rig.channel->StepBackward();
    rig.channel->StepForward();
    rig.channel->StepBackward();
    ASSERT_TRUE(rig.channel->WaitUntilHalted(kTimeout));
    EXPECT_EQ(shownNumber(rig.surface), 55);
    EXPECT_EQ(rig.channel->CurrentTimestamp(), 55u * kFrameMs);
}

// After steps back the decoder holds a later picture than the one on show: a repaint (resize, zoom, a
// changed adjustment) shows the same frame again, and the steps go on from it.
TEST(ExactStepsAtTheEnds, ARepaintAfterStepsBackShowsTheFrameOnShow) {
    StepRig rig(50, 100);
    rig.forwardTo(60);
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(rig.step(PlayMode::StepBackward), 60 - n);
    const int presents = rig.surface.presentCount();
    EXPECT_EQ(rig.channel->RenderCurrent(), 1);
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return rig.surface.presentCount() > presents; }, kTimeout));
    ASSERT_TRUE(rig.channel->WaitUntilHalted(kTimeout));
    EXPECT_EQ(shownNumber(rig.surface), 57);
    EXPECT_EQ(rig.step(PlayMode::StepBackward), 56);
    EXPECT_EQ(rig.step(PlayMode::StepForward), 57);
    rig.channel->Stop();
    EXPECT_EQ(rig.channel->RenderCurrent(), 1);
    ASSERT_TRUE(rig.channel->WaitUntilHalted(kTimeout));
    EXPECT_EQ(shownNumber(rig.surface), 57);
}

// At 1920 x 1080 a kept picture takes 8 MiB: four fit in the bound. Steps back within the kept pictures
// decode nothing; the next one decodes the group again. The cache never holds more than its bound.
TEST(ExactStepsAtTheEnds, TheCacheStaysWithinItsBoundAndSparesDecodes) {
    StepRig rig(25, 30, 1920, 1080);
    rig.forwardTo(20);
    std::vector<uint64_t> decoded;
    for (int n = 1; n <= 9; ++n) {
        const uint64_t before = rig.channel->Stats().pictures;
        ASSERT_EQ(rig.step(PlayMode::StepBackward), 20 - n);
        decoded.push_back(rig.channel->Stats().pictures - before);
        EXPECT_LE(rig.channel->StepCacheBytes(), PlayChannel::kStepCacheBoundBytes);
        EXPECT_GT(rig.channel->StepCacheBytes(), 0u);
    }
    // 19 decodes 0..19; 18..16 are kept; 15 decodes 0..15; 14..12 kept; 11 decodes again.
    EXPECT_EQ(decoded, (std::vector<uint64_t>{20, 0, 0, 0, 16, 0, 0, 0, 12}));
}

// When the steps are over the cache gives its memory back, kept pictures and spare buffers alike: once the
// channel plays (its pictures are then behind it) and when its file closes. Steps back afterwards decode
// again from the key frame.
TEST(ExactStepsAtTheEnds, PlayingOrClosingTheFileGivesTheCacheBack) {
    struct Case {
        const char* name;
        std::function<void(StepRig&)> leave;
    };
    const Case cases[] = {
        {"play",
         [](StepRig& rig) {
             rig.channel->SetSpeed(8.0);
             rig.channel->Play();
             EXPECT_TRUE(
                 kestrel::test::WaitFor([&] { return rig.channel->StepCacheBytes() == 0; }, kTimeout));
             rig.channel->Stop();
             ASSERT_TRUE(rig.channel->WaitUntilHalted(kTimeout));
         }},
        {"close the file",
         [](StepRig& rig) {
             rig.channel->CloseFile();
             EXPECT_EQ(rig.channel->StepCacheBytes(), 0u);
             ASSERT_TRUE(rig.channel->OpenFile("/nowhere/rec.h264"));
             rig.forwardTo(30);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig(25, 60, 640, 480);
        rig.forwardTo(20);
        for (int n = 1; n <= 3; ++n) ASSERT_EQ(rig.step(PlayMode::StepBackward), 20 - n);
        ASSERT_GT(rig.channel->StepCacheBytes(), 0u);
        c.leave(rig);
        const int shown = shownNumber(rig.surface);
        const uint64_t before = rig.channel->Stats().pictures;
        EXPECT_EQ(rig.step(PlayMode::StepBackward), shown - 1);
        EXPECT_GT(rig.channel->Stats().pictures - before, 1u) << "decoded again from the key frame";
    }
}

}  // namespace

// ---- The seek to a picture -------------------------------------------------------------------------------

struct PictureSeekCase {
    int keyInterval;
    int wantedMs;               // after 08:00:00.000
    int frame;                  // the picture on show then
    bool seekBySecond = false;  // the reader lands on the last key frame of the second
};

class PictureSeek : public ::testing::TestWithParam<PictureSeekCase> {};

// The seek to an instant shows the last picture at or before it, whatever the key-frame spacing, reports
// its time to the millisecond, and the exact steps go on from it.
TEST_P(PictureSeek, ShowsThePictureOnShowAtThatInstant) {
    const PictureSeekCase& c = GetParam();
    StepRig rig(c.keyInterval, 100, 160, 96, true);
    rig.forwardTo(3);
    const SystemTime wanted{2026,
                            12,
                            0,
                            16,
                            8,
                            static_cast<uint16_t>(c.wantedMs / 60000),
                            static_cast<uint16_t>(c.wantedMs / 1000 % 60),
                            static_cast<uint16_t>(c.wantedMs % 1000)};
    rig.reader->seekBySecond = c.seekBySecond;
    const uint64_t before = rig.channel->CommandNumber();
    ASSERT_TRUE(rig.channel->SeekToPicture(wanted));
    ASSERT_GT(rig.channel->CommandNumber(), before);
    ASSERT_TRUE(rig.channel->WaitUntilHalted(kTimeout));
    EXPECT_EQ(shownNumber(rig.surface), c.frame);
    SystemTime shown{};
    ASSERT_TRUE(rig.channel->GetPictureTime(&shown));
    EXPECT_EQ(shown.second * 1000 + shown.milliseconds, c.frame * kFrameMs);
    EXPECT_EQ(rig.channel->State(), PlayMode::FrameForward) << "halted on the picture";
    if (c.frame > 0) {
        EXPECT_EQ(rig.step(PlayMode::StepBackward), c.frame - 1);
    }
    EXPECT_EQ(rig.step(PlayMode::StepForward), c.frame == 0 ? 1 : c.frame);
    EXPECT_TRUE(rig.notes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Instants, PictureSeek,
    ::testing::Values(PictureSeekCase{25, 0, 0},                    // the first picture
                      PictureSeekCase{25, 24 * kFrameMs, 24},       // the last of a group
                      PictureSeekCase{25, 25 * kFrameMs, 25},       // a key frame
                      PictureSeekCase{25, 37 * kFrameMs + 39, 37},  // within a picture's time
                      PictureSeekCase{50, 73 * kFrameMs + 1, 73},
                      PictureSeekCase{1, 61 * kFrameMs + 20, 61},  // every picture a key frame
                      PictureSeekCase{125, 98 * kFrameMs, 98},     // one group for the whole file
                      PictureSeekCase{25, 500 * kFrameMs, 99},     // past the end: the last picture
                      // A reader that lands later in the second than the instant: from the key frame
                      // before it, however many key frames lie between.
                      PictureSeekCase{5, 30 * kFrameMs + 10, 30, true},
                      PictureSeekCase{1, 37 * kFrameMs, 37, true}));
