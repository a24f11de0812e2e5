// The decode channel over an in-memory reader, a controlled clock and the real decoder library:
// pacing, skip rules, commands, notifications, callbacks and snapshots.
#include <gtest/gtest.h>
#include <play_channel.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fake_clock.h"
#include "fake_reader.h"
#include "scoped_env.h"
#include "test_frames.h"
#include "test_surface.h"
#include "wait_for.h"

using kestrel::PlayChannel;
using kestrel::PlayMode;
using testframes::EncodedFrame;
namespace fs = std::filesystem;

namespace {

class Library : public ::testing::Environment {
public:
    void SetUp() override { dplayInit(); }
    void TearDown() override { dplayUnInit(); }
};
const auto* const library = ::testing::AddGlobalTestEnvironment(new Library);

using kestrel::test::WaitFor;

void rewriteHeader(EncodedFrame& frame, const std::function<void(FrameHeader&)>& change) {
    change(frame.header);
    std::memcpy(frame.bytes.data(), &frame.header, sizeof(FrameHeader));
}

// Wall-clock time 10:00:00 plus the frame's timestamp.
void stampWallClock(std::vector<EncodedFrame>& frames) {
    for (auto& frame : frames)
        rewriteHeader(frame, [](FrameHeader& h) {
            const uint32_t second = 36000 + h.timestamp / 1000;
            h.year = 2026;
            h.month = 12;
            h.day = 16;
            h.hour = static_cast<uint8_t>(second / 3600);
            h.minute = static_cast<uint8_t>(second / 60 % 60);
            h.second = static_cast<uint8_t>(second % 60);
        });
}

// A channel on a surface, an in-memory file, a clock that moves only when the channel sleeps, and the
// notifications and presented ticks it produced.
class Rig {
public:
    explicit Rig(std::vector<EncodedFrame> frames, uint32_t startTick = 100000, uint32_t lateMs = 0)
        : surface(32, 24) {
        auto owned = std::make_unique<FakeReader>(std::move(frames));
        reader = owned.get();
        clock = std::make_shared<FakeClock>(startTick, lateMs);
        channel = std::make_unique<PlayChannel>(std::move(owned), clock);
        surface.onPresent = [this] {
            std::lock_guard lock(mutex);
            presentTicks.push_back(clock->TickMs());
        };
        channel->SetRecordEndHandler([this](int32_t direction) {
            std::lock_guard lock(mutex);
            notifications.push_back(direction);
        });
        const DplaySurface s = surface.surface();
        EXPECT_TRUE(channel->Create(&s));
        EXPECT_TRUE(channel->OpenFile("/nowhere/rec.h264"));
    }

    // The decode thread ends before the notes it writes to go.
    ~Rig() { channel->Destroy(); }

    std::vector<int32_t> notified() {
        std::lock_guard lock(mutex);
        return notifications;
    }
    std::vector<uint32_t> intervals() {
        std::lock_guard lock(mutex);
        std::vector<uint32_t> result;
        for (size_t i = 1; i < presentTicks.size(); ++i)
            result.push_back(presentTicks[i] - presentTicks[i - 1]);
        return result;
    }
    bool waitNotified(size_t count) {
        return WaitFor([&] { return notified().size() >= count; });
    }
    // Steps one frame and waits until it is shown.
    void step(bool (PlayChannel::*command)()) {
        const int before = surface.presentCount();
        ASSERT_TRUE((channel.get()->*command)());
        ASSERT_TRUE(WaitFor([&] { return surface.presentCount() > before; }));
    }
    // The grey level the surface shows.
    int shown() { return surface.pixel(surface.width() / 2, surface.height() / 2)[1]; }

    TestSurface surface;
    FakeReader* reader = nullptr;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<PlayChannel> channel;
    std::mutex mutex;
    std::vector<int32_t> notifications;
    std::vector<uint32_t> presentTicks;
};

int levelShown(int index) { return testframes::shownLevel(PPI_CODEC_H264, testframes::levelOf(index)); }

std::vector<EncodedFrame> video(int count, int keyInterval = 5, uint32_t frameMs = 40) {
    auto frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, count, keyInterval, frameMs);
    EXPECT_EQ(frames.size(), static_cast<size_t>(count));
    stampWallClock(frames);
    return frames;
}

}  // namespace

// --- pacing -----------------------------------------------------------------------------------------

struct PacingCase {
    const char* name;
    double speed;
    std::vector<uint32_t> timestamps;
    PlayMode mode;
    std::vector<uint32_t> intervals;  // between rendered frames
    uint32_t startTick = 100000;
};

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, WaitsByTimestampsAndSpeed) {
    const PacingCase& c = GetParam();
    auto frames = video(static_cast<int>(c.timestamps.size()), 1);
    for (size_t i = 0; i < frames.size(); ++i)
        rewriteHeader(frames[i], [&](FrameHeader& h) { h.timestamp = c.timestamps[i]; });
    Rig rig(frames, c.startTick);
    ASSERT_TRUE(rig.channel->SetSpeed(c.speed));
    if (c.mode == PlayMode::Play)
        rig.channel->Play();
    else
        rig.channel->FastForward();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.notified(), std::vector<int32_t>{1});
    EXPECT_EQ(rig.intervals(), c.intervals);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pacing,
    ::testing::Values(
        PacingCase{"double_speed", 2.0, {0, 40, 80, 120}, PlayMode::Play, {20, 20, 20}},
        PacingCase{"half_speed", 0.5, {0, 40, 80, 120}, PlayMode::Play, {80, 80, 80}},
        PacingCase{"normal", 1.0, {1000, 1040, 1080}, PlayMode::Play, {40, 40}},
        PacingCase{"tenth_speed_long_frames", 0.1, {0, 1000, 2000}, PlayMode::Play, {10000, 10000}},
        PacingCase{"gap_of_20_s", 1.0, {0, 40, 20040, 20080}, PlayMode::Play, {40, 40, 40}},
        PacingCase{"timestamp_backwards", 1.0, {0, 40, 80, 20, 60}, PlayMode::Play, {40, 40, 0, 40}},
        PacingCase{"tick_wraps", 1.0, {0, 40, 80, 120}, PlayMode::Play, {40, 40, 40}, 0xFFFFFFC0u},
        PacingCase{"fast_forward", 1.0, {0, 3000, 3040, 9000}, PlayMode::FastForward, {100, 100, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first frame after creation is shown without waiting; a frame step never waits.
TEST(PacingSteps, FrameStepsDoNotWait) {
    Rig rig(video(6));
    rig.step(&PlayChannel::FrameForward);
    rig.step(&PlayChannel::FrameForward);
    rig.step(&PlayChannel::FrameForward);
    rig.step(&PlayChannel::FrameBackward);
    EXPECT_TRUE(rig.clock->waits().empty());
}

// A timer that wakes late does not slow playback down: the lateness is taken from the next wait.
// Lateness beyond 20 ms is not made up.
TEST(PacingSteps, TimerLatenessDoesNotAccumulate) {
    Rig late(video(5, 1), 100000, 3);
    late.channel->Play();
    ASSERT_TRUE(late.waitNotified(1));
    EXPECT_EQ(late.intervals(), (std::vector<uint32_t>{43, 40, 40, 40}));
    EXPECT_EQ(late.clock->waits(), (std::vector<uint32_t>{40, 37, 37, 37}));

    Rig stalled(video(4, 1), 100000, 30);
    stalled.channel->Play();
    ASSERT_TRUE(stalled.waitNotified(1));
    EXPECT_EQ(stalled.intervals(), (std::vector<uint32_t>{70, 70, 70}));
}

// A command that comes while a frame is read and decoded ends that frame's wait as well.
TEST(PacingSteps, ACommandDuringTheDecodeEndsTheWait) {
    Rig rig(video(4, 1));
    rig.reader->onRead = [&](size_t index) {
        if (index == 2) rig.channel->SetSpeed(1.5);
    };
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.clock->cutShort(), (std::vector<bool>{false, true, false}));
}

// A picture ready only after its due tick (the thread waited for a processor, or a read or decode took
// long) keeps the channel's schedule when it is at most 100 ms late: the pictures after it come that much
// sooner, so x1 loses no time; so does a sleep that ended late because the thread waited for a processor.
// Later than that, and a sleep whose timer woke more than 20 ms late, start the count afresh; the channel
// reports the time so given up, by cause.
struct StallCase {
    const char* name;
    uint32_t stallMs;      // before the third frame's read
    uint32_t timerLateMs;  // how late every pacing sleep ends
    uint32_t queuedMs;     // of which the thread waited for a processor
    std::vector<uint32_t> intervals;
    kestrel::PacingLosses losses;
};

class Stalls : public ::testing::TestWithParam<StallCase> {};

TEST_P(Stalls, KeepTheScheduleUpTo100MsBehind) {
    const StallCase& c = GetParam();
    Rig rig(video(6, 1), 100000, c.timerLateMs);
    rig.clock->SetQueuedMs(c.queuedMs);
    rig.reader->onRead = [&](size_t index) {
        if (index == 2) rig.clock->Advance(c.stallMs);
    };
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.intervals(), c.intervals);
    const kestrel::PacingLosses losses = rig.channel->Losses();
    EXPECT_EQ(losses.wakeCount, c.losses.wakeCount);
    EXPECT_EQ(losses.wakeMs, c.losses.wakeMs);
    EXPECT_EQ(losses.decodeCount, c.losses.decodeCount);
    EXPECT_EQ(losses.decodeMs, c.losses.decodeMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stalls,
    ::testing::Values(
        // Frame 2 is due 80 ms after frame 0 and ready at 90: shown then, frame 3 still at 120.
        StallCase{"ready_10_ms_late", 50, 0, 0, {40, 50, 30, 40, 40}, {}},
        StallCase{"ready_35_ms_late", 75, 0, 0, {40, 75, 5, 40, 40}, {}},
        // Ready at 170, 90 ms late: frames 3 and 4 (due at 120 and 160) follow at once, frame 5 is on
        // time at 200.
        StallCase{"ready_90_ms_late", 130, 0, 0, {40, 130, 0, 0, 30}, {}},
        // 110 ms late is more than the 100 ms carried: counted from frame 2's showing, 110 ms lost.
        StallCase{"ready_110_ms_late", 150, 0, 0, {40, 150, 40, 40, 40}, {0, 0, 1, 110}},
        // Every sleep ends 30 ms late: each of the five paced pictures gives up 30 ms.
        StallCase{"sleeps_end_30_ms_late", 0, 30, 0, {70, 70, 70, 70, 70}, {5, 150, 0, 0}},
        // The same lateness spent waiting for a processor keeps the schedule; 25 ms of 30 does too
        // (5 ms of timer lateness is within 20 ms), 5 ms of 30 does not.
        StallCase{"sleeps_queued_30_ms", 0, 30, 30, {70, 40, 40, 40, 40}, {}},
        StallCase{"sleeps_queued_25_of_30_ms", 0, 30, 25, {70, 40, 40, 40, 40}, {}},
        StallCase{"sleeps_queued_5_of_30_ms", 0, 30, 5, {70, 70, 70, 70, 70}, {5, 150, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- skip rules -------------------------------------------------------------------------------------

TEST(SkipRules, FrameLengthAtTheCapacityIsReadOneByteMoreIsSkipped) {
    auto frames = video(3, 1);
    auto makeLong = [&](uint32_t dataLength) {
        EncodedFrame frame = frames[1];
        frame.bytes.assign(PPI_FRAME_HEADER_SIZE + dataLength + DPLAY_INPUT_PADDING, 0);
        rewriteHeader(frame, [&](FrameHeader& h) { h.dataLength = dataLength; });
        return frame;
    };
    const uint32_t fits = PlayChannel::kFrameCapacity - PPI_FRAME_HEADER_SIZE;
    std::vector<EncodedFrame> file = {frames[0], makeLong(fits), makeLong(fits + 1), frames[2]};
    Rig rig(file);
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.reader->copied(), (std::vector<size_t>{0, 1, 3}));
    EXPECT_EQ(rig.reader->skipped(), (std::vector<size_t>{2}));
    EXPECT_NEAR(rig.shown(), levelShown(2), 4);
}

struct AudioCase {
    const char* name;
    bool audioChannel;
    double speed;
    bool heard;
};

class AudioSkip : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioSkip, AudioIsDecodedOnlyForTheAudioChannelPlayingAtNormalSpeed) {
    const AudioCase& c = GetParam();
    auto pictures = video(2, 1);
    auto sound = testframes::encodeAudio(PPI_CODEC_PCM, 8000, 1, 2);
    ASSERT_EQ(sound.size(), 2u);
    std::vector<EncodedFrame> file = {pictures[0], sound[0], pictures[1], sound[1]};
    Rig rig(file);
    if (c.audioChannel)
        ASSERT_TRUE(rig.channel->MakeAudioChannel());
    else
        PlayChannel::ClearAudioChannel();
    rig.channel->SetSpeed(c.speed);
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(1));
    if (c.heard) {
        EXPECT_EQ(rig.reader->copied(), (std::vector<size_t>{0, 1, 2, 3}));
        EXPECT_TRUE(rig.reader->skipped().empty());
    } else {
        EXPECT_EQ(rig.reader->copied(), (std::vector<size_t>{0, 2}));
        EXPECT_EQ(rig.reader->skipped(), (std::vector<size_t>{1, 3}));
    }
    // Skipped audio never delays the pictures.
    EXPECT_EQ(rig.intervals(), std::vector<uint32_t>{static_cast<uint32_t>(40 / c.speed)});
    PlayChannel::ClearAudioChannel();
}

INSTANTIATE_TEST_SUITE_P(Table, AudioSkip,
                         ::testing::Values(AudioCase{"audio_channel_at_1", true, 1.0, true},
                                           AudioCase{"other_channel", false, 1.0, false},
                                           AudioCase{"audio_channel_at_half", true, 0.5, false},
                                           AudioCase{"audio_channel_at_2", true, 2.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkipRules, UnknownFrameTypesAreReadAndDropped) {
    auto frames = video(2, 1);
    EncodedFrame other = frames[1];
    rewriteHeader(other, [](FrameHeader& h) { h.type = 9; });
    Rig rig({frames[0], other, frames[1]});
    rig.step(&PlayChannel::FrameForward);
    rig.step(&PlayChannel::FrameForward);
    EXPECT_NEAR(rig.shown(), levelShown(1), 4);
    EXPECT_EQ(rig.reader->copied(), (std::vector<size_t>{0, 1, 2}));
}

// --- commands ---------------------------------------------------------------------------------------

TEST(Commands, DoNothingWhileClosed) {
    PlayChannel channel(std::make_unique<FakeReader>(video(1)));
    EXPECT_EQ(channel.State(), PlayMode::Closed);
    EXPECT_FALSE(channel.Play());
    EXPECT_FALSE(channel.Stop());
    EXPECT_FALSE(channel.FrameForward());
    EXPECT_FALSE(channel.FastBackward());
    EXPECT_FALSE(channel.Rewind());
    EXPECT_FALSE(channel.SetSpeed(2.0));
    EXPECT_FALSE(channel.MakeAudioChannel());
    SystemTime time{};
    EXPECT_FALSE(channel.GetCurrentTime(&time));
    EXPECT_EQ(channel.RenderCurrent(), 0);
    EXPECT_FALSE(channel.SaveImage("/tmp/never.jpg"));
    EXPECT_EQ(channel.State(), PlayMode::Closed);
}

TEST(Commands, FrameForwardShowsExactlyTheNextFrame) {
    Rig rig(video(8));
    for (int i = 0; i < 4; ++i) {
        rig.step(&PlayChannel::FrameForward);
        EXPECT_NEAR(rig.shown(), levelShown(i), 4) << "step " << i;
    }
    // The thread halts after each step.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(rig.surface.presentCount(), 4);
    EXPECT_EQ(rig.channel->State(), PlayMode::FrameForward);
    SystemTime time{};
    ASSERT_TRUE(rig.channel->GetCurrentTime(&time));
    EXPECT_EQ(time.hour, 10);
    EXPECT_EQ(time.second, 0);
    EXPECT_EQ(time.dayOfWeek, 0);
}

TEST(Commands, FrameBackwardStepsByKeyFramesAndReportsTheBeginning) {
    Rig rig(video(12, 5));
    for (int i = 0; i < 8; ++i) rig.step(&PlayChannel::FrameForward);
    EXPECT_NEAR(rig.shown(), levelShown(7), 4);
    rig.step(&PlayChannel::FrameBackward);  // key frame 5 is passed over: 0 is the one before it
    EXPECT_NEAR(rig.shown(), levelShown(0), 4);
    EXPECT_TRUE(rig.notified().empty());
    rig.step(&PlayChannel::FrameBackward);  // at the first key frame
    EXPECT_NEAR(rig.shown(), levelShown(0), 4);
    EXPECT_EQ(rig.notified(), std::vector<int32_t>{0});
}

TEST(Commands, FastForwardShowsKeyFramesOnlyThenReportsTheEnd) {
    Rig rig(video(16, 5));
    std::vector<int> shown;
    rig.surface.onPresent = [&] { shown.push_back(rig.surface.pixel(16, 12)[1]); };
    rig.channel->FastForward();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.notified(), std::vector<int32_t>{1});
    const std::vector<int> keys = {levelShown(0), levelShown(5), levelShown(10), levelShown(15)};
    ASSERT_EQ(shown.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(shown[i], keys[i], 6);
}

TEST(Commands, FastBackwardFromTheLastFrameReportsTheBeginning) {
    Rig rig(video(12, 5));
    ASSERT_TRUE(rig.channel->SeekLast());
    rig.channel->FastBackward();
    // From the last frame (11) the first step back passes over key frame 10: 5, 0, then 0 again at
    // the beginning, which is reported before that frame is shown.
    ASSERT_TRUE(WaitFor([&] { return rig.surface.presentCount() == 3; }));
    EXPECT_EQ(rig.notified(), std::vector<int32_t>{0});
    EXPECT_NEAR(rig.shown(), levelShown(0), 4);
}

TEST(Commands, PlayToTheEndReportsTheEndAndHalts) {
    Rig rig(video(6));
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.notified(), std::vector<int32_t>{1});
    EXPECT_EQ(rig.surface.presentCount(), 6);
    EXPECT_NEAR(rig.shown(), levelShown(5), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.notified().size(), 1u);
    EXPECT_EQ(rig.channel->State(), PlayMode::Play);
}

TEST(Commands, NoFileReportsTheEndAtOnce) {
    Rig rig(video(3));
    rig.channel->CloseFile();
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.notified(), std::vector<int32_t>{1});
    EXPECT_EQ(rig.surface.presentCount(), 0);
}

TEST(Commands, SeekToTimeShowsTheKeyFrameThereAndHalts) {
    // One frame a second: key frames at 10:00:00, :05, :10.
    Rig rig(video(12, 5, 1000));
    const SystemTime at{2026, 12, 0, 16, 10, 0, 7, 0};
    ASSERT_TRUE(rig.channel->SeekToTime(at));
    ASSERT_TRUE(WaitFor([&] { return rig.surface.presentCount() == 1; }));
    EXPECT_NEAR(rig.shown(), levelShown(5), 4);
    EXPECT_EQ(rig.channel->State(), PlayMode::FrameForward);
    SystemTime now{};
    ASSERT_TRUE(rig.channel->GetCurrentTime(&now));
    EXPECT_EQ(now.second, 5);
    const SystemTime before{2026, 12, 0, 16, 9, 59, 0, 0};
    EXPECT_FALSE(rig.channel->SeekToTime(before));
    EXPECT_EQ(rig.channel->State(), PlayMode::Stop);
}

TEST(Commands, StopHaltsAndRewindReturnsToTheFirstFrame) {
    Rig rig(video(6));
    rig.step(&PlayChannel::FrameForward);
    rig.step(&PlayChannel::FrameForward);
    ASSERT_TRUE(rig.channel->Stop());
    ASSERT_TRUE(rig.channel->Rewind());
    EXPECT_EQ(rig.channel->State(), PlayMode::Idle);
    rig.step(&PlayChannel::FrameForward);
    EXPECT_NEAR(rig.shown(), levelShown(0), 4);
}

// A caller that steps frame by frame learns how each step's cycle ended: the frame shown with its
// timestamp and time, the end of the file, or nothing once the channel is gone. A cycle still running
// from an earlier command is not taken for the step's.
TEST(Commands, StepsTellWhatTheirCycleShowed) {
    Rig rig(video(8, 5, 100));
    using Kind = kestrel::CycleEnd::Kind;
    const auto timeout = std::chrono::seconds(10);
    for (uint32_t i = 0; i < 3; ++i) {
        const kestrel::CycleEnd end = rig.channel->Step(PlayMode::FrameForward, timeout);
        ASSERT_EQ(end.kind, Kind::Shown);
        EXPECT_EQ(end.timestamp, i * 100);
        EXPECT_EQ(rig.channel->CurrentTimestamp(), i * 100);
        EXPECT_EQ(end.time.hour, 10);
        EXPECT_NEAR(rig.shown(), levelShown(int(i)), 4);
    }
    EXPECT_EQ(rig.channel->Step(PlayMode::FrameBackward, timeout).timestamp, 0u);  // at the first key frame
    EXPECT_EQ(rig.surface.presentCount(), 4);

    // Playing to the end, then Stop: halted once the last cycle is over; a step past the end shows nothing.
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(2));
    ASSERT_TRUE(rig.channel->Stop());
    EXPECT_TRUE(rig.channel->WaitUntilHalted(timeout));
    EXPECT_EQ(rig.channel->CurrentTimestamp(), 700u);
    EXPECT_EQ(rig.channel->Step(PlayMode::FrameForward, timeout).kind, Kind::Ended);
    const uint64_t next = rig.channel->CommandNumber() + 1;
    // No cycle came after that command.
    EXPECT_EQ(rig.channel->WaitForCycle(next, std::chrono::milliseconds(30)).kind, Kind::Abandoned);
    EXPECT_EQ(rig.channel->Step(PlayMode::Play, timeout).kind, Kind::Abandoned);  // not a frame command
    rig.channel->Destroy();
    EXPECT_EQ(rig.channel->Step(PlayMode::FrameForward, timeout).kind, Kind::Abandoned);
}

TEST(Commands, DestroyEndsALongPacingSleepAtOnce) {
    // At a tenth of the speed, one-second frames wait ten real seconds.
    auto frames = video(3, 1, 1000);
    TestSurface surface(16, 12);  // outlives the channel's thread
    PlayChannel channel(std::make_unique<FakeReader>(frames));
    const DplaySurface s = surface.surface();
    ASSERT_TRUE(channel.Create(&s));
    ASSERT_TRUE(channel.OpenFile("/nowhere/rec"));
    channel.SetSpeed(0.1);
    channel.Play();
    ASSERT_TRUE(WaitFor([&] { return surface.presentCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the sleep for frame 1
    const auto start = std::chrono::steady_clock::now();
    channel.Destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(channel.State(), PlayMode::Closed);
    EXPECT_EQ(surface.presentCount(), 2);  // the frame whose sleep was cut short
    // A second Create starts over.
    ASSERT_TRUE(channel.Create(&s));
    EXPECT_EQ(channel.State(), PlayMode::Idle);
}

TEST(Commands, ACommandCutsThePacingSleepShort) {
    auto frames = video(3, 1, 1000);
    TestSurface surface(16, 12);
    PlayChannel channel(std::make_unique<FakeReader>(frames));
    const DplaySurface s = surface.surface();
    ASSERT_TRUE(channel.Create(&s));
    ASSERT_TRUE(channel.OpenFile("/nowhere/rec"));
    channel.SetSpeed(0.1);
    channel.Play();
    ASSERT_TRUE(WaitFor([&] { return surface.presentCount() == 1; }));
    // Past the top of the next cycle: whether the command finds that frame still decoding or already
    // waiting, the wait ends and the frame is shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.Stop();
    EXPECT_TRUE(WaitFor([&] { return surface.presentCount() == 2; }, std::chrono::milliseconds(1000)));
}

// --- callbacks, zoom, size, snapshots ---------------------------------------------------------------

namespace {

struct CallbackLog {
    std::atomic<int> calls{0};
    std::atomic<int> format{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    uint8_t blue = 0;  // painted into every pixel's blue byte when non-zero
};

void logCallback(void* user, uint8_t* data, int32_t format, int32_t width, int32_t height, int32_t pitch) {
    auto* log = static_cast<CallbackLog*>(user);
    log->calls.fetch_add(1);
    log->format = format;
    log->width = width;
    log->height = height;
    if (log->blue)
        for (int y = 0; y < (height < 0 ? -height : height); ++y)
            for (int x = 0; x < width; ++x) data[y * pitch + x * 4] = log->blue;
}

}  // namespace

TEST(Callbacks, BothRunAfterDecodingAndTheirEditsAreShown) {
    Rig rig(video(4));
    CallbackLog first;
    CallbackLog second;
    first.blue = 250;
    rig.channel->SetImageCallback1(logCallback, &first);
    rig.channel->SetImageCallback2(logCallback, &second);
    rig.step(&PlayChannel::FrameForward);
    rig.step(&PlayChannel::FrameForward);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(second.calls, 2);
    EXPECT_EQ(first.format, DPLAY_FORMAT_BGRX);
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.height, 48);
    EXPECT_EQ(rig.surface.pixel(16, 12)[0], 250);

    // A repaint runs callback 1 only, on the same picture.
    EXPECT_EQ(rig.channel->RenderCurrent(), 1);
    EXPECT_EQ(first.calls, 3);
    EXPECT_EQ(second.calls, 2);
    EXPECT_EQ(rig.surface.pixel(16, 12)[0], 250);
    rig.channel->SetImageCallback1(nullptr, nullptr);
    rig.channel->SetImageCallback2(nullptr, nullptr);
    rig.step(&PlayChannel::FrameForward);
    EXPECT_EQ(first.calls, 3);
    EXPECT_NEAR(rig.surface.pixel(16, 12)[0], levelShown(2), 4);
}

// A hook being removed may still be running on the decode thread; removal returns only after that call,
// so its user data can be freed at once.
TEST(Callbacks, RemovingOneWaitsForTheCallRunning) {
    struct Slow {
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    } slow;
    const auto slowCallback = [](void* user, uint8_t*, int32_t, int32_t, int32_t, int32_t) {
        auto* state = static_cast<Slow*>(user);
        state->entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state->finished = true;
    };
    Rig rig(video(4));
    rig.channel->SetImageCallback2(slowCallback, &slow);
    ASSERT_TRUE(rig.channel->FrameForward());
    ASSERT_TRUE(WaitFor([&] { return slow.entered.load(); }));
    rig.channel->SetImageCallback2(nullptr, nullptr);
    EXPECT_TRUE(slow.finished);
}

// A picture carries the reader serial at which its frame was read: one still being delivered when a
// seek is issued keeps the serial before the seek (a hook tied to the seek ignores it), and the seek's
// own picture has the seek's serial.
TEST(Callbacks, APictureCarriesTheSerialItsFrameWasReadAt) {
    struct Gate {
        PlayChannel* channel = nullptr;
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<uint64_t> serials;
    } gate;
    const auto gatedCallback = [](void* user, uint8_t*, int32_t, int32_t, int32_t, int32_t) {
        auto* state = static_cast<Gate*>(user);
        std::unique_lock lock(state->mutex);
        state->serials.push_back(state->channel->PictureSerial());
        state->opened.wait(lock, [state] { return state->open; });
    };
    const auto serials = [&gate] {
        std::lock_guard lock(gate.mutex);
        return gate.serials;
    };
    // One frame a second: key frames at 10:00:00, :05, :10.
    Rig rig(video(12, 5, 1000));
    gate.channel = rig.channel.get();
    rig.channel->SetImageCallback2(gatedCallback, &gate);
    const uint64_t before = rig.channel->Serial();
    ASSERT_TRUE(rig.channel->FrameForward());
    ASSERT_TRUE(WaitFor([&] { return serials().size() == 1; }));  // delivering the first frame's picture
    ASSERT_TRUE(rig.channel->SeekToTime(SystemTime{2026, 12, 0, 16, 10, 0, 7, 0}));
    const uint64_t sought = rig.channel->Serial();
    EXPECT_GT(sought, before);
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    ASSERT_TRUE(WaitFor([&] { return serials().size() == 2; }));
    EXPECT_EQ(serials(), (std::vector<uint64_t>{before, sought}));
    EXPECT_EQ(rig.channel->PictureSerial(), sought);
    ASSERT_TRUE(WaitFor([&] { return rig.surface.presentCount() == 2; }));
    EXPECT_NEAR(rig.shown(), levelShown(5), 4);
    rig.channel->SetImageCallback2(nullptr, nullptr);
}

TEST(Zoom, RenderCurrentShowsTheZoomRectangle) {
    auto frames = testframes::encodeVideo(PPI_CODEC_H264, 64, 48, 1, 1, 40, testframes::paintHalves);
    Rig rig(frames);
    rig.step(&PlayChannel::FrameForward);
    EXPECT_LT(rig.surface.pixel(2, 12)[1], 30);
    const DplayRect right{34, 0, 64, 48};
    rig.channel->SetZoomRect(&right);
    ASSERT_EQ(rig.channel->RenderCurrent(), 1);
    EXPECT_GT(rig.surface.pixel(2, 12)[1], 225);
    rig.channel->SetZoomRect(nullptr);
    ASSERT_EQ(rig.channel->RenderCurrent(), 1);
    EXPECT_LT(rig.surface.pixel(2, 12)[1], 30);
}

TEST(VideoSize, FromTheDecoderElseFromTheHeader) {
    auto frames = video(2);
    rewriteHeader(frames[0], [](FrameHeader& h) {
        h.width = 704;
        h.height = 576;
    });
    Rig rig(frames);
    int32_t width = 0, height = 0;
    EXPECT_FALSE(rig.channel->GetVideoSize(&width, &height));  // nothing peeked, nothing decoded
    rig.step(&PlayChannel::FrameForward);
    ASSERT_TRUE(rig.channel->GetVideoSize(&width, &height));
    EXPECT_EQ(width, 64);  // the decoder knows better than the header
    EXPECT_EQ(height, 48);
}

namespace {

std::pair<int, int> jpegSize(const std::string& path) {
    // Scans the markers for the start of frame.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    for (size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xFF) return {0, 0};
        const uint8_t marker = b[i + 1];
        const size_t length = (b[i + 2] << 8) | b[i + 3];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return {(b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]};
        i += 2 + length;
    }
    return {0, 0};
}

}  // namespace

struct SnapshotCase {
    int width;
    int height;
    int savedWidth;
    int savedHeight;
};

class Snapshot : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(Snapshot, WritesTheJpegAndStretchesTheNarrowWidths) {
    const SnapshotCase& c = GetParam();
    char pattern[] = "/tmp/playchannel-snap-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const kestrel::test::ScopedEnv tmp("TMPDIR", dir);
    auto frames = testframes::encodeVideo(PPI_CODEC_H264, c.width, c.height, 1, 1);
    Rig rig(frames);
    rig.step(&PlayChannel::FrameForward);
    const std::string path = dir + "/shot.jpg";
    ASSERT_TRUE(rig.channel->SaveImage(path.c_str()));
    EXPECT_EQ(jpegSize(path), std::make_pair(c.savedWidth, c.savedHeight));
    // Nothing but the snapshot is left: the stretch's temporary picture is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Widths, Snapshot,
                         ::testing::Values(SnapshotCase{64, 48, 64, 48}, SnapshotCase{416, 240, 720, 480},
                                           SnapshotCase{400, 300, 640, 480}));

TEST(AudioChannel, OneChannelAtATimeAndClearedWhenDestroyed) {
    Rig first(video(1));
    Rig second(video(1));
    EXPECT_TRUE(first.channel->MakeAudioChannel());
    EXPECT_TRUE(first.channel->IsAudioChannel());
    EXPECT_TRUE(second.channel->MakeAudioChannel());
    EXPECT_FALSE(first.channel->IsAudioChannel());
    second.channel->Destroy();
    EXPECT_FALSE(second.channel->IsAudioChannel());
    EXPECT_TRUE(first.channel->MakeAudioChannel());
    PlayChannel::ClearAudioChannel();
    EXPECT_FALSE(first.channel->IsAudioChannel());
}

// --- decode statistics and failures ---------------------------------------------------------------

namespace {

// Every frame's payload zeroed: the decoder finds nothing to decode in it.
EncodedFrame damaged(EncodedFrame frame) {
    std::fill(frame.bytes.begin() + PPI_FRAME_HEADER_SIZE, frame.bytes.end(), 0);
    return frame;
}

}  // namespace

namespace kestrel {
void PrintTo(const PlayStats& s, std::ostream* os) {
    *os << "{pictures " << s.pictures << ", late " << s.late << ", skipped " << s.skipped << ", dropped "
        << s.dropped << ", errors " << s.errors << "}";
}
}  // namespace kestrel

struct StatsCase {
    const char* name;
    std::function<std::vector<EncodedFrame>()> file;
    uint32_t timerLateMs;  // how late every pacing sleep ends
    kestrel::PlayStats expected;
};

class Stats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(Stats, CountPicturesLateSkippedAndDroppedFrames) {
    const StatsCase& c = GetParam();
    PlayChannel::ClearAudioChannel();
    Rig rig(c.file(), 100000, c.timerLateMs);
    rig.channel->Play();
    ASSERT_TRUE(rig.waitNotified(1));
    EXPECT_EQ(rig.channel->Stats(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stats,
    ::testing::Values(
        // The first picture has nothing to be late against; each later one ends its sleep 30 ms late.
        StatsCase{"timer_30_ms_late", [] { return video(4, 1); }, 30, {4, 3, 0, 0, 0}},
        StatsCase{"timer_3_ms_late", [] { return video(4, 1); }, 3, {4, 0, 0, 0, 0}},
        StatsCase{"audio_not_heard_and_unknown_type",
                  [] {
                      auto pictures = video(2, 1);
                      auto sound = testframes::encodeAudio(PPI_CODEC_PCM, 8000, 1, 2);
                      EncodedFrame other = pictures[1];
                      rewriteHeader(other, [](FrameHeader& h) { h.type = 9; });
                      return std::vector<EncodedFrame>{pictures[0], sound[0], other, sound[1], pictures[1]};
                  },
                  0,
                  {2, 0, 3, 0, 0}},
        StatsCase{"undecodable_frame",
                  [] {
                      auto frames = video(4, 1);
                      frames[2] = damaged(frames[2]);
                      return frames;
                  },
                  0,
                  {3, 0, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A file whose every read throws, wherever it is positioned.
class ThrowingReader final : public kestrel::RecordReader {
public:
    std::atomic<int> reads{0};

    bool Open(const char*) override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool ReadFrame(void*, uint32_t, uint32_t*) override {
        reads.fetch_add(1);
        throw std::runtime_error("damaged archive");
    }
    bool PeekFrame(FrameHeader* header) override {
        *header = FrameHeader{};
        header->type = PPI_FRAME_VIDEO_KEY;
        header->dataLength = 16;
        return true;
    }
    bool SeekToTime(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return true; }
    bool Seek(const SystemTime*) override { return true; }
    bool SeekMode2() override { return true; }
    bool SeekMode3() override { return true; }
    bool SeekNextKey() override { return true; }
    bool SeekPrevKey() override { return true; }
    bool SeekFirst() override { return true; }
    bool SeekLast() override { return true; }
    bool GetRange(uint32_t*, uint32_t*) override { return false; }
};

}  // namespace

// A cycle that keeps throwing would spin at full load: the thread halts after it until the next command,
// logs one line at most once a second, and the channel is still destroyed at once.
TEST(DecodeLoop, ACycleThatThrowsHaltsUntilTheNextCommand) {
    auto owned = std::make_unique<ThrowingReader>();
    ThrowingReader* reader = owned.get();
    TestSurface surface(16, 12);
    PlayChannel channel(std::move(owned));
    const DplaySurface s = surface.surface();
    ASSERT_TRUE(channel.Create(&s));
    ASSERT_TRUE(channel.OpenFile("/nowhere/rec"));

    ::testing::internal::CaptureStderr();
    for (uint64_t command = 1; command <= 3; ++command) {
        ASSERT_TRUE(channel.Play());
        ASSERT_TRUE(WaitFor([&] { return channel.Stats().errors == command; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader->reads.load(), 3);
    EXPECT_EQ(channel.Stats().errors, 3u);
    const auto start = std::chrono::steady_clock::now();
    channel.Destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("decode cycle failed"), std::string::npos) << log;
}
