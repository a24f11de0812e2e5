// Snap in the real main window on a generated recording (10 frames a second, a key frame every second)
// through the disk plug-in: the files written are read back through the time barcode of their pictures.
#include <dplay.h>

#include <QImage>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "barcode.h"
#include "control_table.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "install_control.h"
#include "mixer.h"
#include "play_area.h"
#include "player_dialog.h"
#include "ppi_table.h"
#include "scoped_env.h"
#include "shutter_sound.h"
#include "skin_button.h"
#include "snapshot_settings.h"
#include "timeline_calendar_wrappers.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// kFps matches the generator's --fps and kEightOClock is the seconds of day of its --from time. A
// frame number is therefore secondsOfDay*10+frame: 08:00:01 frame 2 is 288012.
constexpr int kWaitMs = 20000;
constexpr int kFps = 10;
constexpr int kEightOClock = 8 * 3600;
const auto kStepTimeout = std::chrono::seconds(20);

class CountingShutter final : public ShutterSound {
public:
    // Counts Plays instead of making a sound, so tests can check exactly when the shutter fires.
    void Play() override { ++plays; }
    std::atomic<int> plays{0};
};

// Seconds of day x 10 + frame of a picture's barcode, or -1.
int FrameNumber(const QImage& image) {
    if (image.isNull()) return -1;
    // Format_RGB32 stores each pixel as 0xffRRGGBB. On a little-endian machine that is B, G, R and
    // an unused byte in memory, the layout named by Bgrx32.
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    // A picture whose barcode cannot be read gives -1, which never equals a real frame.
    return reading.valid ? reading.secondsOfDay * kFps + reading.frame : -1;
}

int FrameOfFile(const fs::path& file) { return FrameNumber(QImage(QString::fromStdString(file.string()))); }

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // A folder that does not exist gives no names. Sorting makes the order independent of the
    // directory listing.
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class TstSnapshotWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once. It generates one channel from eight o'clock to eight seconds later in 10-second
    // files, with a key frame every second. The controls are installed and the disk plug-in loaded
    // before any dialog is built.
    void initTestCase() {
        QVERIFY(archive_.Valid());
        QVERIFY(env_.SetXdgHomes(archive_.Root()));
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        QVERIFY2(archive_.Generate({"--channels", "1", "--day", "2026-12-16", "--from", "08:00:00", "--to",
                                    "08:00:08", "--file-seconds", "10", "--size", "160x120", "--fps",
                                    std::to_string(kFps), "--gop-seconds", "1"}),
                 archive_.Errors().c_str());
        // dplayInit comes before the plug-in is loaded, and cleanupTestCase undoes both in reverse
        // order.
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(test::DiskPluginPath().c_str()), 1);
        QVERIFY(GlobalPpiTable().Open(archive_.Path().c_str()) != 0);
    }

    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    // The single view of channel 1 on its first frame, paused; snapshots into an empty folder.
    void init() {
        // Each test gets its own numbered picture folder, so files from an earlier test never
        // appear in FilesIn.
        pictures_ = archive_.Root() / ("pictures" + std::to_string(++round_));
        fs::create_directories(pictures_);
        settings_ = SnapshotSettings{};
        QVERIFY(settings_.SetFolder(pictures_.string()));
        settings_.mode = 0;
        shutter_ = std::make_unique<CountingShutter>();
        dialog_ =
            std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_, &settings_, shutter_.get());
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        dialog_->Calendar()->SetCurSel(2026, 12, 16);
        // The day's records are scanned while the test waits; the loop ends when the scan is done.
        dialog_->Controller().LoadDayRecords(false);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        dialog_->OnCommand(kLayout1);
        QVERIFY(!dialog_->Controller().IsMultiView());
        QCOMPARE(dialog_->Controller().CheckedCount(), 1);
        dialog_->OnCommand(kFirst);
        // Waits until the barcode reads 08:00:00 frame 0, then Stop leaves the pane paused there.
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), kEightOClock * kFps, kWaitMs);
        dialog_->OnCommand(kStop);
    }

    void cleanup() {
        // init may fail before the dialog exists, so dialog_ can be null here.
        if (dialog_) dialog_->Exit();
        dialog_.reset();
    }

    // A JPEG of the shown picture named after the channel and its second; a second Snap in the same
    // second writes the "-2" file; a missing folder gets nothing but the sound.
    void singleSnapshotsNeverOverwrite() {
        const std::string first = "CH01_20261216_080001.jpg";
        const std::string second = "CH01_20261216_080001-2.jpg";
        // Frame 12 lies in second 1, hence the name ending 080001.
        StepTo(kEightOClock * kFps + 12);
        dialog_->OnCommand(kSnapshot);
        QCOMPARE(FilesIn(pictures_), std::vector<std::string>{first});
        QCOMPARE(FrameOfFile(pictures_ / first), kEightOClock * kFps + 12);
        QCOMPARE(shutter_->plays.load(), 1);

        StepTo(kEightOClock * kFps + 13);
        dialog_->OnCommand(kSnapshot);
        // '-' sorts before '.', so the -2 copy comes first.
        QCOMPARE(FilesIn(pictures_), (std::vector<std::string>{second, first}));  // in name order
        QCOMPARE(FrameOfFile(pictures_ / second), kEightOClock * kFps + 13);
        QCOMPARE(FrameOfFile(pictures_ / first), kEightOClock * kFps + 12);

        // SetFolder accepts a folder that does not exist. Snap then writes nothing and does not
        // create it, yet the shutter still plays, for three plays in all.
        QVERIFY(settings_.SetFolder((pictures_ / "missing").string()));
        dialog_->OnCommand(kSnapshot);
        QVERIFY(!fs::exists(pictures_ / "missing"));
        QCOMPARE(FilesIn(pictures_).size(), std::size_t(2));
        QCOMPARE(shutter_->plays.load(), 3);
    }

    // 3 before and 3 after: seven consecutive frames around the shown one, named 0000..0006 in time
    // order; at the recording's first frame only it and the later ones. The pane comes back to its
    // frame, paused, and the sound played once.
    void continuousSnapshotSavesTheFramesAroundTheShownOne_data() {
        QTest::addColumn<int>("start");  // frames after 08:00:00
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        // Key frames fall every 10 frames, so start 21 is one past key frame 20 and frames 18 and
        // 19 lie in the group before it. Names then carry seconds 1 and 2: 080001_0000,
        // 080001_0001, 080002_0002 and so on. Start 0 has no earlier frames, so only 0..3.
        QTest::newRow("inside the recording") << 15 << 12 << 7;
        QTest::newRow("just after a key frame") << 21 << 18 << 7;
        QTest::newRow("at its first frame") << 0 << 0 << 4;
    }
    void continuousSnapshotSavesTheFramesAroundTheShownOne() {
        QFETCH(int, start);
        QFETCH(int, first);
        QFETCH(int, count);
        settings_.mode = 1;
        settings_.optionAEnabled = 1;
        settings_.optionAFrames = 3;
        settings_.optionBEnabled = 1;
        settings_.optionBFrames = 3;
        StepTo(kEightOClock * kFps + start);
        PlayArea* pane = FocusedPane();
        pane->SetPlayMode(PlayMode::Stop);

        dialog_->OnCommand(kSnapshot);
        // The series runs while the event loop does; the wait ends when it has finished, before
        // the folder is read.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->CaptureRunning(), kWaitMs);
        const std::vector<std::string> files = FilesIn(pictures_);
        QCOMPARE(int(files.size()), count);
        for (int i = 0; i < count; ++i) {
            char name[64];
            // Each name carries the second of its frame and its index in the series, four digits
            // from 0000.
            std::snprintf(name, sizeof name, "CH01_20261216_0800%02d_%04d.jpg", (first + i) / kFps, i);
            QCOMPARE(files[std::size_t(i)], std::string(name));
            QCOMPARE(FrameOfFile(pictures_ / name), kEightOClock * kFps + first + i);
        }
        // The pane is back on its start frame, still paused with its file open, and Play is
        // enabled again.
        QCOMPARE(Shown(), kEightOClock * kFps + start);
        QCOMPARE(pane->Channel().State(), PlayMode::Stop);
        QVERIFY(pane->IsFileOpen());
        QCOMPARE(shutter_->plays.load(), 1);
        QVERIFY(dialog_->Button(kPlay)->isEnabled());
    }

    // While a long series runs every other command waits; Snap again stops it after the frame being
    // saved, the files written stay, and playback goes on.
    void snapAgainStopsASeriesAndPlaybackGoesOn() {
        settings_.mode = 1;
        // Only forward frames, 999 of them, far more than the recording holds, so the series is
        // still running when Snap is pressed again.
        settings_.optionAEnabled = 0;
        settings_.optionBEnabled = 1;
        settings_.optionBFrames = 999;
        dialog_->OnCommand(kPlay);
        QTRY_VERIFY_WITH_TIMEOUT(Shown() >= kEightOClock * kFps + 3, kWaitMs);

        dialog_->OnCommand(kSnapshot);
        QVERIFY(dialog_->CaptureRunning());
        // Starting a series pauses playback and disables Play and Exit. Snap stays enabled because
        // it is what stops the series.
        QCOMPARE(dialog_->Controller().PlayState(), std::optional<PlayMode>(PlayMode::Stop));
        QVERIFY(!dialog_->Button(kPlay)->isEnabled() && !dialog_->Button(kExit)->isEnabled());
        QVERIFY(dialog_->Button(kSnapshot)->isEnabled());
        dialog_->OnCommand(kFrameForward);  // waits: ignored
        dialog_->OnCommand(kSnapshot);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->CaptureRunning(), kWaitMs);
        const std::vector<std::string> files = FilesIn(pictures_);
        // Fewer than 80 files shows the series was cut off, and the frames read back must follow
        // one another without gaps.
        QVERIFY2(!files.empty() && files.size() < 80, std::to_string(files.size()).c_str());
        int previous = -1;
        for (const std::string& name : files) {
            const int frame = FrameOfFile(pictures_ / name);
            QVERIFY2(previous < 0 || frame == previous + 1, name.c_str());
            previous = frame;
        }
        // After the stop, playback resumes in both the controller and the pane, and the shutter
        // played only once for the whole series.
        QCOMPARE(dialog_->Controller().PlayState(), std::optional<PlayMode>(PlayMode::Play));
        QCOMPARE(FocusedPane()->Channel().State(), PlayMode::Play);
        QVERIFY(dialog_->Button(kExit)->isEnabled());
        QCOMPARE(shutter_->plays.load(), 1);
    }

    // Nothing at all, not even the sound, when the focused pane has no picture time.
    void snapWithoutARecordingDoesNothing() {
        FocusedPane()->CloseFile();
        dialog_->OnCommand(kSnapshot);
        QCOMPARE(shutter_->plays.load(), 0);
        QVERIFY(FilesIn(pictures_).empty());
    }

private:
    PlayArea* FocusedPane() { return dialog_->Pane(dialog_->Controller().FocusedPane()); }
    // The frame on show, read from its barcode, or -1 when none can be read.
    int Shown() { return FrameNumber(FocusedPane()->PresentedPicture()); }

    void StepTo(int frame) {
        PlayArea* pane = FocusedPane();
        // Steps one frame at a time, at most 200 steps, and each step must report a shown picture.
        // An overshoot or a stuck pane fails the comparison that follows.
        for (int guard = 0; Shown() < frame && guard < 200; ++guard)
            QCOMPARE(pane->Channel().Step(PlayMode::FrameForward, kStepTimeout).kind, CycleEnd::Kind::Shown);
        QCOMPARE(Shown(), frame);
    }

    // Built with the test object, before initTestCase checks it and generates into it.
    test::GeneratedArchive archive_{"kestrel-snapshot-window"};
    test::ScopedEnv env_;
    NoMixer mixer_;
    SnapshotSettings settings_;
    std::unique_ptr<CountingShutter> shutter_;
    std::unique_ptr<PlayerDialog> dialog_;
    fs::path pictures_;
    // Numbers the picture folders of successive tests.
    int round_ = 0;
};

QTEST_MAIN(TstSnapshotWindow)
#include "tst_snapshot_window.moc"
