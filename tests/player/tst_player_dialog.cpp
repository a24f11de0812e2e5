// The real main window playing generated recordings through the disk plug-in: every bound pane shows
// the same second (read from the time barcode, one second of tolerance) after Play at x1 and x2, after
// a double-click into one channel and back, and playback moves on across a gap of minutes. Also what the
// window shows: two-digit read-outs, tooltips, no empty scroll bar, checked channels while playing, and
// the layout pop-up's mark and closing. A drag of the timeline's cursor across an hour scrubs the panes
// and ends on the chosen second.
#include <dplay.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "barcode.h"
#include "control_table.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "install_control.h"
#include "key_help.h"
#include "mixer.h"
#include "play_area.h"
#include "player_dialog.h"
#include "popups.h"
#include "ppi_table.h"
#include "res_string.h"
#include "scoped_env.h"
#include "skin_button.h"
#include "time_strip_dispids.h"
#include "timeline_calendar_wrappers.h"
#include "window_message.h"

using namespace kestrel;

namespace {

constexpr int kArchiveChannels = 9;
constexpr int kChannels = 4;    // checked by init()
constexpr int kWaitMs = 20000;  // generous: the machine may be busy
constexpr int kEightOClock = 8 * 3600;
constexpr int kAfterGap = 8 * 3600 + 3 * 60;

int ShownSecond(const QImage& picture) {
    if (picture.isNull()) return -1;
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    return reading.valid ? reading.secondsOfDay : -1;
}

// The seconds shown by the visible panes that have a channel bound (-1 where no barcode reads).
std::vector<int> ShownSeconds(PlayerDialog& dialog) {
    std::vector<int> seconds;
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        PlayArea* pane = dialog.Pane(i);
        if (pane->BoundChannel() != nullptr && pane->isVisible())
            seconds.push_back(ShownSecond(pane->PresentedPicture()));
    }
    return seconds;
}

// The second of the first bound pane, or -1.
int FirstShown(PlayerDialog& dialog) {
    const std::vector<int> seconds = ShownSeconds(dialog);
    return seconds.empty() ? -1 : seconds.front();
}

// All of `count` panes show a second, and they lie within one second of each other.
bool InStep(const std::vector<int>& seconds, std::size_t count) {
    if (seconds.size() != count) return false;
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    return *low >= 0 && *high - *low <= 1;
}

// A mouse event of the left button on `widget` at x (a drag's moves carry the held button).
void SendMouse(QWidget* widget, QEvent::Type type, int x, int y = 5) {
    const QPointF local(x, y);
    QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QString Describe(const std::vector<int>& seconds) {
    QStringList parts;
    for (int s : seconds) parts << QString::number(s);
    return parts.join(' ');
}

// The timeline's area with this id (its areas carry their control id as the property "controlId").
QWidget* TimelineArea(PlayerDialog& dialog, timestrip::Area area) {
    for (QWidget* widget : dialog.findChildren<QWidget*>())
        if (widget->property("controlId").toInt() == timestrip::kFirstAreaId + area) return widget;
    return nullptr;
}

// The timeline's channel buttons, top to bottom (the control's own button class is not ours to cast to).
QList<QAbstractButton*> ChannelButtons(PlayerDialog& dialog) {
    QWidget* panel = TimelineArea(dialog, timestrip::ButtonArea);
    QList<QAbstractButton*> buttons =
        panel ? panel->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly) : QList<QAbstractButton*>{};
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return buttons;
}

}  // namespace

class TstPlayerDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(archive_.Valid());
        QVERIFY(env_.SetXdgHomes(archive_.Root()));
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);

        // Four channels: 8 seconds from 08:00:00, then after a gap of three minutes 6 seconds more.
        for (auto [from, to] : {std::pair{"08:00:00", "08:00:08"}, std::pair{"08:03:00", "08:03:06"}}) {
            QVERIFY2(archive_.Generate({"--channels", std::to_string(kArchiveChannels), "--day", "2026-12-16",
                                        "--from", from, "--to", to, "--file-seconds", "10", "--size",
                                        "160x120", "--fps", "10"}),
                     archive_.Errors().c_str());
        }
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(test::DiskPluginPath().c_str()), 1);
        QVERIFY(GlobalPpiTable().Open(archive_.Path().c_str()) != 0);
    }

    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    void init() {
        dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        QVERIFY(dialog_->Timeline() && dialog_->Calendar());
        QCOMPARE(dialog_->Controller().ChannelCount(), kArchiveChannels);

        dialog_->Calendar()->SetCurSel(2026, 12, 16);
        dialog_->Controller().LoadDayRecords(false);
        // The day is read on a worker; its records arrive through the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        for (int i = 0; i < kChannels; ++i) {
            dialog_->Timeline()->SetChecked(i, true);
            dialog_->Controller().OnBtnChecked(i, true);
        }
        // First goes to the day's first recording; the deferred seek then shows its first picture.
        dialog_->OnCommand(kFirst);
        QTRY_VERIFY2_WITH_TIMEOUT(InStep(ShownSeconds(*dialog_), kChannels),
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);
        QCOMPARE(FirstShown(*dialog_), kEightOClock);
    }

    void cleanup() {
        if (dialog_) dialog_->Exit();
        dialog_.reset();
    }

    void allPanesShowTheSameSecondAtX1AndX2() {
        dialog_->OnCommand(kPlay);
        QCOMPARE(dialog_->Controller().CurrentViewSpeed(), 1.0);
        // Playing: every pane has moved past the first second and they stay in step.
        QTRY_VERIFY_WITH_TIMEOUT(FirstShown(*dialog_) >= kEightOClock + 1, kWaitMs);
        QVERIFY2(InStep(ShownSeconds(*dialog_), kChannels), qPrintable(Describe(ShownSeconds(*dialog_))));

        dialog_->OnCommand(kSpeedPlus);
        QCOMPARE(dialog_->Controller().CurrentViewSpeed(), 2.0);
        const int before = FirstShown(*dialog_);
        QTRY_VERIFY_WITH_TIMEOUT(FirstShown(*dialog_) >= before + 2, kWaitMs);
        QVERIFY2(InStep(ShownSeconds(*dialog_), kChannels), qPrintable(Describe(ShownSeconds(*dialog_))));
    }

    // Checking more channels bounds the speed; every shown pane keeps the same second at what is left.
    void speedBoundByChannelCountKeepsPanesInStep_data() {
        QTest::addColumn<int>("checked");
        QTest::addColumn<QList<int>>("speedSteps");  // +1 speed up, -1 speed down, after Play
        QTest::addColumn<QList<double>>("speeds");   // the view's speed before Play, then after each step
        QTest::newRow("9 channels at 1/2 and x1") << 9 << QList<int>{1, 1} << QList<double>{0.5, 1.0, 1.0};
        QTest::newRow("2 channels at x2 and x4")
            << 2 << QList<int>{1, 1, 1} << QList<double>{1.0, 2.0, 4.0, 4.0};
    }
    void speedBoundByChannelCountKeepsPanesInStep() {
        QFETCH(int, checked);
        QFETCH(QList<int>, speedSteps);
        QFETCH(QList<double>, speeds);
        for (int i = 0; i < kArchiveChannels; ++i) {
            const bool check = i < checked;
            if (dialog_->Timeline()->Checked(i) == check) continue;
            dialog_->Timeline()->SetChecked(i, check);
            dialog_->Controller().OnBtnChecked(i, check);
        }
        QCOMPARE(dialog_->Controller().CheckedCount(), checked);
        QCOMPARE(dialog_->Controller().CurrentViewSpeed(), speeds.front());
        QTRY_VERIFY2_WITH_TIMEOUT(InStep(ShownSeconds(*dialog_), std::size_t(checked)),
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);
        // Taken before Play: at x4 the short day may be played to its last picture before the speed
        // steps are done, so a second taken after them need never be passed.
        const int before = FirstShown(*dialog_);
        dialog_->OnCommand(kPlay);
        for (qsizetype step = 0; step < speedSteps.size(); ++step) {
            dialog_->OnCommand(speedSteps[step] > 0 ? kSpeedPlus : kSpeedMinus);
            QCOMPARE(dialog_->Controller().CurrentViewSpeed(), speeds[step + 1]);
        }
        QTRY_VERIFY_WITH_TIMEOUT(FirstShown(*dialog_) >= before + 1, kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(InStep(ShownSeconds(*dialog_), std::size_t(checked)),
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);
    }

    void doubleClickRoundTripComesBackToTheSameSecond() {
        dialog_->OnCommand(kPlay);
        QTRY_VERIFY_WITH_TIMEOUT(FirstShown(*dialog_) >= kEightOClock + 2, kWaitMs);

        // Into one channel: playback stops and the single pane shows where the clicked pane was.
        QCoreApplication::postEvent(dialog_.get(), new PaneDoubleClickMessage(1));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().IsMultiView(), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(InStep(ShownSeconds(*dialog_), 1),
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);
        const int single = FirstShown(*dialog_);
        QVERIFY(single >= kEightOClock + 2);

        // And back: every channel again, all at the second the single view stopped on.
        QCoreApplication::postEvent(dialog_.get(),
                                    new PaneDoubleClickMessage(dialog_->Controller().FocusedPane()));
        QTRY_VERIFY_WITH_TIMEOUT(dialog_->Controller().IsMultiView(), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(
            InStep(ShownSeconds(*dialog_), kChannels) && std::abs(FirstShown(*dialog_) - single) <= 1,
            qPrintable(Describe(ShownSeconds(*dialog_)) + " vs " + QString::number(single)), kWaitMs);
    }

    void playbackMovesOnAcrossAGapOfMinutes() {
        dialog_->OnCommand(kPlay);
        dialog_->OnCommand(kSpeedPlus);
        // The first recording ends at 08:00:08; the play clock then opens the one at 08:03:00.
        QTRY_VERIFY2_WITH_TIMEOUT(FirstShown(*dialog_) >= kAfterGap,
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(InStep(ShownSeconds(*dialog_), kChannels),
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);
        QVERIFY(FirstShown(*dialog_) < kAfterGap + 6 + 1);
    }

    // At rest after First: the read-outs print two digits, every button of the window and of its
    // pop-ups has its tooltip, and the timeline's horizontal bar, with the whole day in view, is hidden.
    // A drag of the cursor across an hour at a ten-minute zoom: the panes follow the drag through their
    // scrub slots (one seek pending at most, each request run or taken over by a newer one) and show the
    // second under the pointer when the button is released.
    void scrubAcrossAnHourEndsOnTheChosenSecond() {
        QWidget* main = TimelineArea(*dialog_, timestrip::MainArea);
        QVERIFY(main && main->width() > 100);
        PlayerTimeline* timeline = dialog_->Timeline();
        timeline->SetSeconds(kEightOClock);
        timeline->SetShownSeconds(600);
        QCOMPARE(timeline->ShownSeconds(), 600);
        const double perPixel = 600.0 / main->width();

        SendMouse(main, QEvent::MouseButtonPress, 0);  // a press alone seeks nothing
        const int left = timeline->Seconds();
        const auto xOf = [&](int second) { return int(std::lround((second - left) / perPixel)); };
        // From half an hour before the recordings to half an hour after them, then back into the first.
        int moves = 0;
        for (int x = xOf(kEightOClock - 1800); x <= xOf(kEightOClock + 1800); x += 7, ++moves)
            SendMouse(main, QEvent::MouseMove, x);
        int x = xOf(kEightOClock + 3);
        SendMouse(main, QEvent::MouseMove, x);
        while (timeline->Seconds() < kEightOClock + 2) SendMouse(main, QEvent::MouseMove, ++x);
        while (timeline->Seconds() > kEightOClock + 5) SendMouse(main, QEvent::MouseMove, --x);
        const int dragged = timeline->Seconds();
        QCOMPARE(dialog_->Controller().Minute(), 0);  // the read-outs follow the drag: 08:00
        QCOMPARE(dialog_->Controller().Hour(), 8);
        // Still held: the panes show the key frame there (a key frame every second in these recordings).
        QTRY_VERIFY2_WITH_TIMEOUT(ShownSeconds(*dialog_) == std::vector<int>(kChannels, dragged),
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);

        while (timeline->Seconds() == dragged) SendMouse(main, QEvent::MouseMove, ++x);
        SendMouse(main, QEvent::MouseButtonRelease, x);
        const int chosen = timeline->Seconds();
        QVERIFY(chosen > dragged && chosen <= kEightOClock + 7);
        QTRY_VERIFY2_WITH_TIMEOUT(ShownSeconds(*dialog_) == std::vector<int>(kChannels, chosen),
                                  qPrintable(Describe(ShownSeconds(*dialog_))), kWaitMs);
        QVERIFY(dialog_->Controller().Scrub().WaitIdle(std::chrono::milliseconds(kWaitMs)));
        int panes = 0;
        for (int i = 0; i < PlayerController::kPaneCount; ++i) {
            const ScrubSlot::Stats stats = dialog_->Controller().Scrub().GetStats(i);
            if (stats.requests == 0) continue;
            ++panes;
            QVERIFY(dialog_->Pane(i)->BoundChannel() != nullptr);
            QVERIFY(stats.maxPending <= 1);
            QCOMPARE(stats.seeks + stats.replaced, stats.requests);
            QVERIFY(stats.requests >= uint64_t(moves));  // every second the pointer crossed, and the release
        }
        QCOMPARE(panes, kChannels);
        QCOMPARE(dialog_->Controller().PendingSeekTick(), 0u);  // no deferred seek lands afterwards
    }

    void idleWindowShowsTwoDigitsTooltipsAndNoEmptyBar() {
        auto* hour = dialog_->findChild<QLabel*>(QString::number(kHourReadOut));
        auto* minute = dialog_->findChild<QLabel*>(QString::number(kMinuteReadOut));
        QVERIFY(hour && minute);
        for (int i = 0; i < 4; ++i) dialog_->OnCommand(kMinutePlus);
        QCOMPARE(hour->text() + " : " + minute->text(), QString("08 : 04"));

        const SkinMode mode = dialog_->ExtendedMode() ? SkinMode::Extended : SkinMode::Classic;
        auto* layoutPopup = dialog_->findChild<LayoutPopup*>();
        auto* adjustPanel = dialog_->findChild<AdjustPanel*>();
        QVERIFY(layoutPopup && adjustPanel);
        for (const ControlInfo& control : kControls) {
            if (!control.IsButton()) continue;
            const ControlWindow window = control.WindowIn(mode);
            SkinButton* button = window == ControlWindow::Main          ? dialog_->Button(control.id)
                                 : window == ControlWindow::LayoutPopup ? layoutPopup->Button(control.id)
                                 : window == ControlWindow::AdjustPanel ? adjustPanel->Button(control.id)
                                                                        : nullptr;
            if (window == ControlWindow::None) continue;  // not created in this mode
            QVERIFY2(button, control.prefix);
            QCOMPARE(button->toolTip(), QString::fromStdString(LoadResString(control.tooltip)));
            QVERIFY2(!button->toolTip().isEmpty(), control.prefix);
        }

        QWidget* bar = TimelineArea(*dialog_, timestrip::HorzBarArea);
        QVERIFY(bar);
        QVERIFY(bar->isHidden());
    }

    // The day and picture-time read-out follows what the active pane shows: its barcode's second and
    // frame after exact steps and while playing, and "--:--:--" once no channel is checked.
    void readOutShowsTheShownPicturesSecondAndFrame() {
        auto* day = dialog_->findChild<QLabel*>(QString::number(kDayReadOut));
        auto* time = dialog_->findChild<QLabel*>(QString::number(kPictureTimeReadOut));
        auto* frame = dialog_->findChild<QLabel*>(QString::number(kFrameReadOut));
        QVERIFY(day && time && frame);
        QVERIFY(time->isVisible());
        QCOMPARE(day->text(), FormatDeskDay(QDate(2026, 12, 16), CurrentLanguage()));
        QVERIFY2(day->text().contains("2026"), qPrintable(day->text()));

        PlayArea* pane = dialog_->Pane(dialog_->Controller().FocusedPane());
        const auto shown = [&] {
            const QImage picture = pane->PresentedPicture();
            return readBarcode(picture.constBits(), picture.width(), picture.height(),
                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
        };
        const auto matches = [&] {
            const BarcodeReading reading = shown();
            if (!reading.valid) return false;
            const int s = reading.secondsOfDay;
            const QString expected = QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
            PictureClock clock;
            clock.frame = reading.frame;
            return time->text() == expected && frame->text() == FormatPictureFrame(clock, CurrentLanguage());
        };
        for (int step = 1; step <= 12; ++step) {  // 10 pictures a second: across the next second
            dialog_->OnCommand(kStepForward);
            const auto stepped = [&] {
                const BarcodeReading reading = shown();
                return reading.secondsOfDay * 10 + reading.frame == kEightOClock * 10 + step;
            };
            QTRY_VERIFY_WITH_TIMEOUT(stepped(), kWaitMs);
            QTRY_VERIFY2_WITH_TIMEOUT(matches(), qPrintable(time->text() + " " + frame->text()), kWaitMs);
        }
        QVERIFY2(time->text() == "08:00:01", qPrintable(time->text()));

        dialog_->OnCommand(kPlay);
        QTRY_VERIFY_WITH_TIMEOUT(FirstShown(*dialog_) >= kEightOClock + 3, kWaitMs);
        dialog_->OnCommand(kPlayOrStop);  // Space
        QVERIFY(!dialog_->Controller().IsRunning());
        QTRY_VERIFY2_WITH_TIMEOUT(matches(), qPrintable(time->text() + " " + frame->text()), kWaitMs);

        for (int i = 0; i < kChannels; ++i) {
            dialog_->Timeline()->SetChecked(i, false);
            dialog_->Controller().OnBtnChecked(i, false);
        }
        QTRY_COMPARE_WITH_TIMEOUT(time->text(), QString("--:--:--"), kWaitMs);
        QVERIFY(frame->text().isEmpty());
        QCOMPARE(day->text(), FormatDeskDay(QDate(2026, 12, 16), CurrentLanguage()));
    }

    // F1 opens the key help, which lists every key of the key tables with what it does.
    void keyHelpListsEveryKey() {
        dialog_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
        QTest::keyClick(dialog_.get(), Qt::Key_F1);
        KeyHelpDialog* help = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((help = dialog_->findChild<KeyHelpDialog*>()) != nullptr, kWaitMs);
        auto* table = help->findChild<QTableWidget*>();
        QVERIFY(table);
        QSet<QString> listed;
        for (int row = 0; row < table->rowCount(); ++row) {
            QVERIFY2(!table->item(row, 1)->text().isEmpty(), qPrintable(table->item(row, 0)->text()));
            for (const QString& key : table->item(row, 0)->text().split(", ")) listed.insert(key);
        }
        std::vector<int> keys;
        for (const ControlInfo& control : kControls)
            for (int key : control.keys)
                if (key != 0) keys.push_back(key);
        for (const KeyCommand& command : kKeyCommands) keys.push_back(command.key);
        for (const ListedKey& key : kListedKeys) keys.push_back(key.key);
        for (int key : keys) {
            const QString name = QKeySequence(key).toString(QKeySequence::NativeText);
            QVERIFY2(listed.contains(name), qPrintable(name));
        }
        QVERIFY(listed.contains(QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)));
        help->close();
    }

    // The Ext menu and the dialogs take the skin's dark surface and light text; the skinned window keeps
    // the palette it had.
    void menusAndDialogsTakeTheSkinsColours() {
        auto* menu = dialog_->findChild<QMenu*>();
        QVERIFY(menu);
        SetPlayPositionDialog position(dialog_.get(), QTime(8, 0, 0), QStringLiteral("day"));
        for (QWidget* widget : {static_cast<QWidget*>(menu), static_cast<QWidget*>(&position)}) {
            const QPalette palette = widget->palette();
            QVERIFY2(palette.color(QPalette::Window).lightness() < 64, widget->metaObject()->className());
            QVERIFY2(palette.color(QPalette::WindowText).lightness() > 160,
                     widget->metaObject()->className());
        }
        const QImage picture = menu->grab().toImage();
        QVERIFY(!picture.isNull());
        QVERIFY(QColor(picture.pixel(picture.width() / 2, picture.height() - 3)).lightness() < 64);
        QVERIFY(dialog_->palette().color(QPalette::Window) != menu->palette().color(QPalette::Window));
    }

    // While playing the channel buttons are disabled, and a checked one still shows its check. The
    // shipped skin marks a checked row with an accent strip at its left edge, where no caption reaches.
    void channelButtonsKeepTheirCheckWhilePlaying() {
        const QList<QAbstractButton*> buttons = ChannelButtons(*dialog_);
        QCOMPARE(buttons.size(), kArchiveChannels);
        QAbstractButton* checked = buttons[0];
        QAbstractButton* unchecked = buttons[kChannels];
        QVERIFY(dialog_->Timeline()->Checked(0) && !dialog_->Timeline()->Checked(kChannels));
        const QPoint strip(1, checked->height() / 2);
        const QColor checkedIdle = checked->grab().toImage().pixelColor(strip);

        dialog_->OnCommand(kPlay);
        QVERIFY(!checked->isEnabled() && !unchecked->isEnabled());
        const QColor checkedPlaying = checked->grab().toImage().pixelColor(strip);
        const QColor uncheckedPlaying = unchecked->grab().toImage().pixelColor(strip);
        QVERIFY2(checkedPlaying != uncheckedPlaying, qPrintable(checkedPlaying.name()));  // the check shows
        QVERIFY2(checkedPlaying != checkedIdle, qPrintable(checkedIdle.name()));  // so does "disabled"
    }

    // The layout pop-up marks the layout on show, closes after a choice and on Escape.
    void layoutPopupClosesAfterAChoiceAndOnEscapeAndMarksTheLayout() {
        auto* popup = dialog_->findChild<LayoutPopup*>();
        QVERIFY(popup);
        QVERIFY(dialog_->ExtendedMode());  // the shipped skins float the layout buttons in the pop-up
        QCOMPARE(popup->MarkedLayout(), int(kLayout4));  // four channels checked: the grid of four

        dialog_->OnCommand(kExtLayout);
        QVERIFY(popup->isVisible());
        SkinButton* nine = popup->Button(kLayout9);
        QVERIFY(nine->isVisible() && nine->isEnabled());
        QTest::mouseClick(nine, Qt::LeftButton, {}, nine->rect().center());
        QVERIFY(!popup->isVisible());
        QCOMPARE(dialog_->Controller().MultiLayout(), LayoutId::Grid9);
        QCOMPARE(popup->MarkedLayout(), int(kLayout9));
        QCOMPARE(nine->shownState(), int(ButtonPressed));

        dialog_->OnCommand(kExtLayout);
        QVERIFY(popup->isVisible());
        QTest::keyClick(popup, Qt::Key_Escape);
        QVERIFY(!popup->isVisible());

        dialog_->OnCommand(kLayout1);  // the single view
        QCOMPARE(popup->MarkedLayout(), int(kLayout1));
    }

private:
    test::GeneratedArchive archive_{"kestrel-player-dialog"};
    test::ScopedEnv env_;
    NoMixer mixer_;
    std::unique_ptr<PlayerDialog> dialog_;
};

QTEST_MAIN(TstPlayerDialog)
#include "tst_player_dialog.moc"
