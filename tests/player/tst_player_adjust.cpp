// The picture adjustment in the real main window, with the disk plug-in on a tiny generated archive:
// brightening a halted picture keeps its time barcode readable, mirroring breaks it and Default brings
// back the exact pixels; Play switches the adjustment off at once and halting applies the kept settings
// again; a pane that leaves the single view shows its own unprocessed picture and the next single pane
// takes the settings; the panel's negative and default buttons never act as the window's volume buttons.
#include <dplay.h>

#include <QLabel>
#include <QtTest>
#include <cstring>
#include <memory>

#include "adjust_frame.h"
#include "adjust_panel.h"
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
#include "skin_button.h"
#include "skin_slider.h"
#include "timeline_calendar_wrappers.h"
#include "window_message.h"

using namespace kestrel;

namespace {

constexpr int kWaitMs = 20000;  // generous: the machine may be busy
constexpr int kEightOClock = 8 * 3600;

int ShownSecond(const QImage& picture) {
    if (picture.isNull()) return -1;
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    return reading.valid ? reading.secondsOfDay : -1;
}

uint32_t FirstWord(const QImage& picture) {
    uint32_t word = 0;
    if (!picture.isNull()) std::memcpy(&word, picture.constBits(), sizeof word);
    return word;
}

}  // namespace

class TstPlayerAdjust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(archive_.Valid());
        QVERIFY(env_.SetXdgHomes(archive_.Root()));
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        QVERIFY2(archive_.Generate({"--channels", "2", "--day", "2026-12-16", "--from", "08:00:00", "--to",
                                    "08:00:06", "--file-seconds", "10", "--size", "160x120", "--fps", "10"}),
                 archive_.Errors().c_str());
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(test::DiskPluginPath().c_str()), 1);
        QVERIFY(GlobalPpiTable().Open(archive_.Path().c_str()) != 0);
    }

    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    // One channel checked: the single view, halted on the day's first picture, the panel enabled.
    void init() {
        dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        panel_ = dialog_->findChild<AdjustPanel*>();
        QVERIFY(panel_ != nullptr);
        QCOMPARE(CurrentAdjustSettings(), &panel_->Settings());
        dialog_->Calendar()->SetCurSel(2026, 12, 16);
        dialog_->Controller().LoadDayRecords(false);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        Check(0, true);
        dialog_->OnCommand(kFirst);
        QTRY_COMPARE_WITH_TIMEOUT(ShownSecond(Focused()->PresentedPicture()), kEightOClock, kWaitMs);
        QVERIFY(!dialog_->Controller().IsMultiView());
        QVERIFY(panel_->IsEnabled());
        QVERIFY(Focused()->ImageAdjustEnabled());
        original_ = Focused()->PresentedPicture();
    }

    void cleanup() {
        if (dialog_) dialog_->Exit();
        dialog_.reset();
        // The panel went with the window, after its panes: no settings are left behind.
        QCOMPARE(CurrentAdjustSettings(), nullptr);
    }

    void brightnessKeepsTheBarcodeMirrorBreaksItDefaultRestoresThePixels() {
        panel_->Button(kBrightnessPlus)->click();
        const QImage bright = Focused()->PresentedPicture();  // re-rendered at once, also while halted
        QVERIFY(bright != original_);
        QCOMPARE(ShownSecond(bright), kEightOClock);  // black and white stay black and white
        panel_->Button(kMirror)->click();
        QCOMPARE(ShownSecond(Focused()->PresentedPicture()), -1);
        panel_->Button(kAdjustDefault)->click();
        QCOMPARE(Focused()->PresentedPicture(), original_);
    }

    void playSwitchesTheAdjustmentOffAtOnceAndHaltingAppliesItAgain() {
        panel_->Button(kBrightnessPlus)->click();
        panel_->Button(kBrightnessPlus)->click();
        QCOMPARE(FirstWord(Focused()->PresentedPicture()), kAdjustedMarker);

        dialog_->OnCommand(kPlay);
        QVERIFY(!panel_->IsEnabled());
        QVERIFY(!Focused()->ImageAdjustEnabled());
        for (const auto& [id, button] : panel_->Buttons()) QVERIFY(!button->isEnabled());
        QVERIFY(FirstWord(Focused()->PresentedPicture()) != kAdjustedMarker);
        QTRY_VERIFY_WITH_TIMEOUT(ShownSecond(Focused()->PresentedPicture()) >= kEightOClock + 1, kWaitMs);
        QVERIFY(FirstWord(Focused()->PresentedPicture()) != kAdjustedMarker);

        dialog_->OnCommand(kStop);
        QVERIFY(panel_->IsEnabled());
        QVERIFY(Focused()->ImageAdjustEnabled());
        QCOMPARE(panel_->Settings().Values().brightness, 16);
        // The halted picture shows the kept settings without a new decode.
        QTRY_COMPARE_WITH_TIMEOUT(FirstWord(Focused()->PresentedPicture()), kAdjustedMarker, kWaitMs);
        QVERIFY(ShownSecond(Focused()->PresentedPicture()) >= kEightOClock + 1);
    }

    // The adjusted pane that leaves the single view shows its own picture again at once, while halted
    // (no new decode would restore it); the next single view takes the callback and the kept settings.
    void aPaneLeavingTheSingleViewShowsItsOwnPicture() {
        PlayArea* first = Focused();
        panel_->Button(kMirror)->click();
        QCOMPARE(FirstWord(first->PresentedPicture()), kAdjustedMarker);

        Check(1, true);  // two channels: the multi view
        QVERIFY(dialog_->Controller().IsMultiView());
        QVERIFY(!panel_->IsEnabled());
        QVERIFY(!first->ImageAdjustEnabled());
        // Smaller now, and unmirrored: its barcode reads again.
        QVERIFY(FirstWord(first->PresentedPicture()) != kAdjustedMarker);
        QCOMPARE(ShownSecond(first->PresentedPicture()), kEightOClock);
        QTRY_COMPARE_WITH_TIMEOUT(ShownSecond(dialog_->Pane(1)->PresentedPicture()), kEightOClock, kWaitMs);

        QCoreApplication::postEvent(dialog_.get(), new PaneDoubleClickMessage(1));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().IsMultiView(), kWaitMs);
        QVERIFY(panel_->IsEnabled());
        for (int i = 0; i < PlayerController::kPaneCount; ++i)
            QCOMPARE(dialog_->Pane(i)->ImageAdjustEnabled(), i == dialog_->Controller().FocusedPane());
        QTRY_COMPARE_WITH_TIMEOUT(FirstWord(Focused()->PresentedPicture()), kAdjustedMarker, kWaitMs);
        QCOMPARE(ShownSecond(Focused()->PresentedPicture()), -1);  // mirrored
        panel_->Button(kAdjustDefault)->click();
        // The double-click's seek to the picture on show may present its picture after the click.
        QTRY_COMPARE_WITH_TIMEOUT(ShownSecond(Focused()->PresentedPicture()), kEightOClock, kWaitMs);
    }

    // The panel's ids 1059 and 1060 are the window's volume buttons too; the panel keeps them.
    void thePanelsNegativeAndDefaultNeverChangeTheVolume() {
        auto* slider = dialog_->findChild<SkinSlider*>(QString::number(kVolumeSlider));
        auto* picture = dialog_->findChild<QLabel*>(QString::number(kVolumePicture));
        QVERIFY(slider && picture);
        const int position = slider->value();
        const qint64 shown = picture->pixmap().cacheKey();
        for (int i = 0; i < 3; ++i) {
            panel_->Button(kNegative)->click();
            panel_->Button(kAdjustDefault)->click();
        }
        QCOMPARE(slider->value(), position);
        QCOMPARE(picture->pixmap().cacheKey(), shown);
        QCOMPARE(panel_->Settings().Values(), (AdjustValues{1, 0, 0, 0, 0, 1}));
    }

private:
    PlayArea* Focused() const { return dialog_->Pane(dialog_->Controller().FocusedPane()); }

    void Check(int channel, bool checked) {
        dialog_->Timeline()->SetChecked(channel, checked);
        dialog_->Controller().OnBtnChecked(channel, checked);
    }

    test::GeneratedArchive archive_{"kestrel-player-adjust"};
    test::ScopedEnv env_;
    NoMixer mixer_;
    std::unique_ptr<PlayerDialog> dialog_;
    AdjustPanel* panel_ = nullptr;
    QImage original_;
};

QTEST_MAIN(TstPlayerAdjust)
#include "tst_player_adjust.moc"
