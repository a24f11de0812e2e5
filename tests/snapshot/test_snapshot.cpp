// Snapshot file names and the continuous capture's walk over a pane, on a made-up recording whose
// frames, key frames and steps behave as the disk plug-in's do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "continuous_capture.h"
#include "decoder_environment.h"
#include "scoped_env.h"
#include "shutter_sound.h"
#include "snapshot_naming.h"
#include "temp_folder.h"
#include "wait_for.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// Only hour, minute and second vary; the other fields stay fixed, so every expected name below
// shares the same date digits and differs only in its time part.
SystemTime At(int hour, int minute, int second) {
    return SystemTime{2005, 3, 0, 1, uint16_t(hour), uint16_t(minute), uint16_t(second), 0};
}

}  // namespace

// ---- names -----------------------------------------------------------------------------------------

struct NameCase {
    const char* path;
    const char* name;
};

class ChannelName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ChannelName, IsTheTextBetweenTheLastSlashAndTheNextUnderscore) {
    EXPECT_EQ(ChannelNameOfRecordPath(GetParam().path), GetParam().name);
}

// The 62- and 63-byte names probe the length limit: the first comes back whole, the second gives
// an empty name. These strings live at namespace scope because NameCase holds only const char*
// pointers into them, and those pointers must stay valid while the parameterised tests run.
const std::string k62(62, 'n');
const std::string k63(63, 'n');
const std::string kPath62 = "/rec/" + k62 + "_20050301.dat";
const std::string kPath63 = "/rec/" + k63 + "_20050301.dat";

// The name is taken after the last '/' up to the next '_', and only when that slash is not the
// path's first character. The name must also be non-empty and at most 62 bytes; every other case
// gives an empty string. Non-ASCII bytes, as in "Tür", pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Table, ChannelName,
                         ::testing::Values(NameCase{"/rec/CH01_20050301_081500.dat", "CH01"},
                                           NameCase{"/rec/a_b/CH02_x_y.dat", "CH02"},  // the last '/' counts
                                           NameCase{"/rec/CH01.dat", ""},              // no '_' after it
                                           NameCase{"/rec_1/CH01.dat", ""},  // a '_' before it does not count
                                           NameCase{"CH01_20050301.dat", ""},   // no '/'
                                           NameCase{"/CH01_20050301.dat", ""},  // only at the first character
                                           NameCase{"x/_20050301.dat", ""},     // an empty name
                                           NameCase{kPath62.c_str(), k62.c_str()},  // 62 bytes fit
                                           NameCase{kPath63.c_str(), ""},           // 63 do not
                                           NameCase{"/rec/Tür_1.dat", "Tür"}, NameCase{"", ""}));

// A name is the folder, '/', the channel, '_', the year-month-day and hour-minute-second digits,
// then '.jpg'. A fourth argument adds '_' and a four-digit zero-padded index before the extension,
// the form the continuous capture test expects.
TEST(SnapshotNames, FollowTheChannelAndThePictureTime) {
    EXPECT_EQ(SnapshotPath("/home/u/Pictures/VUVUzar",
                           ChannelNameOfRecordPath("/rec/CH01_20050301_081500.dat"), At(8, 16, 7)),
              "/home/u/Pictures/VUVUzar/CH01_20050301_081607.jpg");
    // Without a channel name the file name starts with '_'.
    EXPECT_EQ(SnapshotPath("/p", ChannelNameOfRecordPath("/rec/CH01.dat"), At(23, 59, 59)),
              "/p/_20050301_235959.jpg");
    EXPECT_EQ(SnapshotPath("/p", "CH01", At(8, 0, 0), 0), "/p/CH01_20050301_080000_0000.jpg");
    EXPECT_EQ(SnapshotPath("/p", "CH01", At(8, 0, 0), 1234), "/p/CH01_20050301_080000_1234.jpg");
    // Copy number 1 is the path itself. From 2 on, '-N' goes before the extension, or at the end
    // when the file name has none; the dot in the folder '/p.d' is not taken for an extension.
    EXPECT_EQ(NumberedCopyPath("/p/CH01_20050301_080000.jpg", 1), "/p/CH01_20050301_080000.jpg");
    EXPECT_EQ(NumberedCopyPath("/p/CH01_20050301_080000.jpg", 2), "/p/CH01_20050301_080000-2.jpg");
    EXPECT_EQ(NumberedCopyPath("/p.d/name", 3), "/p.d/name-3");
}

// Three saves to the same name land on the name, then on its -2 and -3 copies. Each call returns
// the path actually written, so earlier pictures are never replaced.
TEST(SnapshotNames, ATakenNameGetsTheNextNumberAndNothingIsOverwritten) {
    test::TempFolder folder("kestrel-snapshot-names");
    ASSERT_TRUE(folder.Valid());
    const std::string path = (folder.Path() / "CH01_20050301_081607.jpg").string();
    std::vector<std::string> written;
    const auto save = [&](const char* file) {
        // Writes the count of earlier saves into the file, so the first file can be told apart
        // from later ones when it is read back below.
        std::ofstream(file) << "picture " << written.size();
        written.push_back(file);
        return true;
    };
    EXPECT_EQ(SaveSnapshotWithoutOverwriting(path, save), path);
    EXPECT_EQ(SaveSnapshotWithoutOverwriting(path, save), NumberedCopyPath(path, 2));
    EXPECT_EQ(SaveSnapshotWithoutOverwriting(path, save), NumberedCopyPath(path, 3));
    std::ifstream first(path);
    std::string text;
    std::getline(first, text);
    EXPECT_EQ(text, "picture 0");  // the first snapshot is still there

    // A failed save leaves no file behind; a missing folder writes nothing and never calls the save.
    EXPECT_EQ(SaveSnapshotWithoutOverwriting(path, [](const char*) { return false; }), "");
    EXPECT_FALSE(fs::exists(NumberedCopyPath(path, 4)));
    bool called = false;
    EXPECT_EQ(SaveSnapshotWithoutOverwriting((folder.Path() / "missing/x.jpg").string(),
                                             [&](const char*) { return called = true; }),
              "");
    EXPECT_FALSE(called);
}

// ---- continuous capture ----------------------------------------------------------------------------

namespace {

// A recording of `count` frames 100 ms apart from 10:00:00, a key frame every `keyEvery` frames. Frame
// backward goes to the key frame before the key frame of the frame on show, or shows the first key frame
// again at the beginning.
class FakePane final : public CaptureTarget {
public:
    FakePane(int count, int keyEvery, int start, const fs::path& folder)
        : count_(count), keyEvery_(keyEvery), position_(start), folder_(folder) {}

    // Reports the frame on show without moving and without counting as a step.
    CaptureStep Halt() override { return Shown(); }
    CaptureStep Forward() override {
        ++steps;
        // At the last frame Forward reports End with an empty frame and leaves the position alone,
        // so a series asking for frames past the end comes out short.
        if (position_ + 1 >= count_) return CaptureStep{CaptureStep::Kind::End, {}};
        ++position_;
        return Shown();
    }
    CaptureStep Backward() override {
        ++steps;
        // Rounds the position down to its key frame, then goes one key frame further back. With
        // keyEvery 10, frame 15 gives key 10 and lands on 0, frame 20 lands on 10, and frames 0 to
        // 9 stay on 0.
        const int key = position_ / keyEvery_ * keyEvery_;
        position_ = key >= keyEvery_ ? key - keyEvery_ : key;
        return Shown();
    }
    CaptureStep ShowSecond(const SystemTime& second) override {
        ++steps;
        // Only the seconds field is read. The first frame of that second is second*10, clamped to
        // the last frame, then rounded down to its key frame. Second 1 gives frame 10; second 5 of
        // a 40-frame recording gives 39 and then 30.
        const int first = std::min((second.second - 0) * 10, count_ - 1);
        position_ = first / keyEvery_ * keyEvery_;
        return Shown();
    }
    bool Save(const std::string& path) override {
        // A failing save records nothing and leaves the position unchanged.
        if (failSaves) return false;
        // Remembers which frame each file name was saved from. Nothing is written to disk here, so
        // any file later found in the folder was created by the capture code itself.
        saved[fs::path(path).filename().string()] = position_;
        return true;
    }

    int Position() const { return position_; }
    std::map<std::string, int> saved;  // file name -> frame
    bool failSaves = false;
    // Counts the moves made by Forward, Backward and ShowSecond.
    int steps = 0;

private:
    CaptureStep Shown() const {
        // Frame times are 10:00 plus position/10 seconds, and the frame offset is position*100,
        // matching frames 100 ms apart. For example, frame 15 is at 10:00:01 with offset 1500.
        const SystemTime time{2026, 12, 0, 16, 10, 0, uint16_t(position_ / 10), 0};
        return CaptureStep{CaptureStep::Kind::Shown, CaptureFrame{uint32_t(position_) * 100u, time}};
    }

    int count_;
    int keyEvery_;
    int position_;
    fs::path folder_;
};

struct CaptureCase {
    const char* name;
    // before and after are the frame counts asked for on each side of start. first and last are
    // the frames expected on disk after clamping at the recording's ends.
    int count, keyEvery, start, before, after;
    int stopAfterFiles;  // -1: never
    int first, last;     // the frames saved, in order
};

class Capture : public ::testing::TestWithParam<CaptureCase> {};

}  // namespace

// The stop callback turns true once progress has been reported stopAfterFiles times, so a stop is
// asked for after that many saves; with -1 it never fires.
TEST_P(Capture, SavesTheFramesAroundTheStartFrameInOrderAndReturnsToIt) {
    const CaptureCase& c = GetParam();
    test::TempFolder folder("kestrel-capture");
    ASSERT_TRUE(folder.Valid());
    FakePane pane(c.count, c.keyEvery, c.start, folder.Path());
    CapturePlan plan{folder.Path().string(), "CH01", c.before, c.after};
    std::vector<std::pair<int, int>> progress;
    const CaptureResult result = RunContinuousCapture(
        pane, plan, [&](int saved, int total) { progress.emplace_back(saved, total); },
        [&] { return c.stopAfterFiles >= 0 && int(progress.size()) >= c.stopAfterFiles; });

    // The files must be exactly the consecutive frames first..last. Each is named with its picture
    // time and its index in the series from 0, and each must be recorded by the pane's Save as the
    // frame it came from.
    ASSERT_EQ(result.files.size(), std::size_t(c.last - c.first + 1));
    for (std::size_t i = 0; i < result.files.size(); ++i) {
        const int frame = c.first + int(i);
        const std::string expected = SnapshotPath(
            plan.folder, "CH01", SystemTime{2026, 12, 0, 16, 10, 0, uint16_t(frame / 10), 0}, int(i));
        EXPECT_EQ(result.files[i], expected);
        EXPECT_EQ(pane.saved[fs::path(expected).filename().string()], frame) << expected;
        EXPECT_TRUE(fs::exists(expected));
    }
    // A stop on request sets stopped, but a complete series does not. Either way the pane must end
    // up back on the start frame.
    EXPECT_EQ(result.stopped, c.stopAfterFiles >= 0);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(result.restored);
    EXPECT_EQ(pane.Position(), c.start);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, int(result.files.size()));
    // The last report counts every file saved. Its total is the planned count, which is larger
    // when the recording's end cut the series short: NearTheLastFrame plans 6 and saves 3.
    EXPECT_GE(progress.back().second, int(result.files.size()));  // planned; shorter at the last frame
}

// Worked rows: start 15 with 3 each way saves 12..18, and start 35 with 25 before reaches back
// over key frames 30, 20 and 10 to frame 10. At frame 0, or within the first key-frame group,
// nothing before 0 is saved. From 37 or 39 the series stops at the last frame, 39. With a key
// frame on every frame, start 6 gives 2..8.
INSTANTIATE_TEST_SUITE_P(
    Table, Capture,
    ::testing::Values(CaptureCase{"ThreeBeforeThreeAfter", 40, 10, 15, 3, 3, -1, 12, 18},
                      CaptureCase{"BeforeAcrossSeveralKeyFrames", 40, 10, 35, 25, 3, -1, 10, 38},
                      CaptureCase{"FromAKeyFrame", 40, 10, 20, 3, 0, -1, 17, 20},
                      CaptureCase{"AtTheFirstFrameOnlyLaterOnes", 40, 10, 0, 3, 3, -1, 0, 3},
                      CaptureCase{"InTheFirstKeyFramesGroup", 40, 10, 4, 10, 0, -1, 0, 4},
                      CaptureCase{"NearTheLastFrame", 40, 10, 37, 0, 5, -1, 37, 39},
                      CaptureCase{"AtTheLastFrame", 40, 10, 39, 0, 5, -1, 39, 39},
                      CaptureCase{"OnlyTheCurrentFrame", 40, 10, 15, 0, 0, -1, 15, 15},
                      CaptureCase{"EveryFrameAKeyFrame", 12, 1, 6, 4, 2, -1, 2, 8},
                      CaptureCase{"StoppedAfterTwoFiles", 40, 10, 15, 3, 3, 2, 12, 13}),
    [](const auto& info) { return std::string(info.param.name); });

// Every save fails, so the series ends at once with no files. stopped is set although no stop was
// asked for, and empty progress and stop callbacks are accepted.
TEST(CaptureFailures, ASaveThatFailsEndsTheSeriesAndTheFilesWrittenStay) {
    test::TempFolder folder("kestrel-capture");
    ASSERT_TRUE(folder.Valid());
    FakePane pane(40, 10, 15, folder.Path());
    pane.failSaves = true;
    const CaptureResult result = RunContinuousCapture(pane, {folder.Path().string(), "CH01", 3, 3}, {}, {});
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.restored);
    EXPECT_EQ(pane.Position(), 15);
    EXPECT_TRUE(fs::is_empty(folder.Path()));  // the taken names were given back
}

// ---- shutter sound ---------------------------------------------------------------------------------

// The generated sound through ALSA's file plug-in: what the device received is the WAV's samples (the
// raw file holds the data chunk, once per Play). No file or no device is silence, and never blocks.
TEST(ShutterSound, PlaysTheGeneratedWavOnTheChosenDevice) {
    test::TempFolder folder("kestrel-shutter");
    ASSERT_TRUE(folder.Valid());
    // A canonical WAV header is 44 bytes, so the file must be larger than that to carry any
    // samples.
    const fs::path wav = test::BinDir() / "wav/snapshot.wav";
    ASSERT_TRUE(fs::exists(wav));
    const auto wavSize = fs::file_size(wav);
    ASSERT_GT(wavSize, 44u);
    const fs::path raw = folder.Path() / "sound.raw";
    {
        // ALSA's file plug-in writes what the device receives to FILE. The device comes from
        // KESTREL_ALSA_PCM, which is set only for this block.
        test::ScopedEnv device("KESTREL_ALSA_PCM", "file:FILE=" + raw.string());
        const std::unique_ptr<ShutterSound> sound = MakeAlsaShutterSound(wav.string());
        sound->Play();
        // Polled for up to ten seconds because the data may reach the file after Play returns. The
        // expected size is the WAV minus its 44-byte header.
        EXPECT_TRUE(test::WaitFor([&] { return fs::exists(raw) && fs::file_size(raw) == wavSize - 44; },
                                  std::chrono::seconds(10)));
    }
    // Two silent cases: the null device with a WAV that does not exist, and a device name ALSA
    // cannot open with the real WAV.
    for (const auto& [device, file] : {std::pair{"null", (folder.Path() / "none.wav").string()},
                                       std::pair{"no-such-device", wav.string()}}) {
        test::ScopedEnv env("KESTREL_ALSA_PCM", device);
        const auto started = std::chrono::steady_clock::now();
        const std::unique_ptr<ShutterSound> sound = MakeAlsaShutterSound(file);
        for (int i = 0; i < 3; ++i) sound->Play();
        // Building the sound plus three Plays must take under 100 ms together, so neither failure
        // may wait on a device.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    }
}
