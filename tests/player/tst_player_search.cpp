// The smart-search command in the real main window with the disk plug-in on a generated archive whose
// square appears at a known second: the search lands on the second before it and the panes and
// read-outs go there, an area away from it ends one second before the range's end, the range is narrowed
// to the day's recordings, and the command's other paths (answered No, pressed while searching, playing).
#include <dplay.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>
#include <functional>
#include <memory>

#include "barcode.h"
#include "control_table.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "install_control.h"
#include "mixer.h"
#include "play_area.h"
#include "player_dialog.h"
#include "ppi_table.h"
#include "record_rules.h"
#include "scoped_env.h"
#include "search_dialogs.h"
#include "timeline_calendar_wrappers.h"

using namespace kestrel;

namespace {

constexpr int kWaitMs = 20000;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int At(int h, int m, int s = 0) { return (h * 60 + m) * 60 + s; }
constexpr int kSquareAppears = At(8, 30, 37);
constexpr int kFirstBegin = At(8, 30);

int ShownSecond(PlayArea* pane) {
    const QImage picture = pane->PresentedPicture();
    if (picture.isNull()) return -1;
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    return reading.valid ? reading.secondsOfDay : -1;
}

int PaneSecond(PlayArea* pane) {
    SystemTime time{};
    return pane->GetCurrentTime(&time) ? SecondsOfDay(time) : -1;
}

// The timers of WhenModal belong to it; each test case deletes it at its end, so that a dialog a case
// waited for in vain is not answered in the next one.
std::unique_ptr<QObject>& Waiters() {
    static std::unique_ptr<QObject> waiters;
    return waiters;
}

// Acts on the next modal dialog whose object name is `name` once it shows (polling the event loop).
void WhenModal(const QString& name, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(Waiters().get());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, name, act, started] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->objectName() == name) {
            timer->deleteLater();
            act(modal);
        } else if (started->elapsed() > kWaitMs) {
            timer->deleteLater();
        }
    });
    timer->start(10);
}

void AnswerQuestion(int stringId, QMessageBox::StandardButton button) {
    WhenModal(QString::number(stringId), [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        box->button(button)->click();
    });
}

// Sets the range dialog's pickers (when given) and answers OK or Cancel; `check` runs while it shows.
void AnswerRange(std::optional<QTime> begin, std::optional<QTime> end, bool ok,
                 std::function<void()> check = nullptr) {
    WhenModal(QString::number(kSearchRangeDialogId), [=](QWidget* modal) {
        if (check) check();
        auto* beginPicker = modal->findChild<QTimeEdit*>(QString::number(kSearchBeginPicker));
        auto* endPicker = modal->findChild<QTimeEdit*>(QString::number(kSearchEndPicker));
        QVERIFY(beginPicker && endPicker);
        if (begin) beginPicker->setTime(*begin);
        if (end) endPicker->setTime(*end);
        if (ok)
            static_cast<QDialog*>(modal)->accept();
        else
            static_cast<QDialog*>(modal)->reject();
    });
}

}  // namespace

class TstPlayerSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(archive_.Valid());
        QVERIFY(env_.SetXdgHomes(archive_.Root()));
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        // 08:30:00 - 08:32:00 and, after a gap, 08:40:00 - 08:41:00; the square from 08:30:37 on.
        for (auto [from, to] : {std::pair{"08:30:00", "08:32:00"}, std::pair{"08:40:00", "08:41:00"}}) {
            QVERIFY2(archive_.Generate({"--channels", "1", "--day", "2026-12-16", "--from", from, "--to", to,
                                        "--file-seconds", "60", "--size", "160x120", "--fps", "2", "--motion",
                                        "08:30:37"}),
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
        Waiters() = std::make_unique<QObject>();
        dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        QVERIFY(dialog_->ExtendedMode());
        dialog_->Calendar()->SetCurSel(2026, 12, 16);
        dialog_->Controller().LoadDayRecords(false);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        dialog_->OnCommand(kLayout1);  // the single view with the first channel
        QVERIFY(!dialog_->Controller().IsMultiView());
        dialog_->OnCommand(kFirst);
        pane_ = dialog_->Pane(dialog_->Controller().FocusedPane());
        QTRY_COMPARE_WITH_TIMEOUT(ShownSecond(pane_), kFirstBegin, kWaitMs);
    }

    void cleanup() {
        Waiters().reset();
        if (dialog_) dialog_->Exit();
        dialog_.reset();
    }

    void searchLandsOnTheLastUnchangedSecond_data() {
        QTest::addColumn<QRect>("area");  // picture pixels, dragged with the right button
        QTest::addColumn<QTime>("begin");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<int>("expected");  // -1: one second before the last recording's end
        const QRect square(72, 50, 16, 20);
        const QRect away(8, 82, 40, 18);
        QTest::newRow("over the square") << square << QTime(8, 30) << QTime(8, 31, 59) << kSquareAppears - 1;
        QTest::newRow("away from it") << away << QTime(8, 40) << QTime(23, 59, 59) << -1;
        // Without narrowing the reference seek would find no recording and the search nothing.
        QTest::newRow("begin before the first")
            << square << QTime(6, 0) << QTime(8, 31, 59) << kSquareAppears - 1;
        QTest::newRow("begin in a gap") << away << QTime(8, 35) << QTime(23, 59, 59) << -1;
    }
    void searchLandsOnTheLastUnchangedSecond() {
        QFETCH(QRect, area);
        QFETCH(QTime, begin);
        QFETCH(QTime, end);
        QFETCH(int, expected);
        if (expected < 0) {
            const SystemTime day{2026, 12, 0, 16, 0, 0, 0, 0};
            const std::vector<RecordItem> items =
                pane_->BoundChannel()->DayItems(day.year, day.month, day.day);
            QVERIFY(!items.empty());
            expected = SecondsOfDay(items.back().end) - 1;
        }
        DragZoom(area);
        AnswerRange(begin, end, true);
        dialog_->OnCommand(kSmartSearch);
        QVERIFY(dialog_->Search()->Running());
        QVERIFY(dialog_->SearchWait()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Search()->Running(), kWaitMs);
        QVERIFY(!dialog_->SearchWait()->isVisible());
        QCOMPARE(dialog_->Search()->Result(), std::optional<int>(expected));
        // The zoomed picture hides the barcode: the pane's own time says where it went.
        QTRY_COMPARE_WITH_TIMEOUT(PaneSecond(pane_), expected, kWaitMs);
        auto* hour = dialog_->findChild<QLabel*>(QString::number(kHourReadOut));
        auto* minute = dialog_->findChild<QLabel*>(QString::number(kMinuteReadOut));
        QVERIFY(hour && minute);
        QCOMPARE(hour->text().toInt(), expected / 3600);
        QCOMPARE(minute->text().toInt(), expected % 3600 / 60);
    }

    void unzoomedAnsweredNoShowsNothingMore() {
        dialog_->OnCommand(kPlay);
        QVERIFY(!pane_->IsZoomed());
        bool rangeShown = false;
        WhenModal(QString::number(kSearchRangeDialogId), [&](QWidget* modal) {
            rangeShown = true;
            static_cast<QDialog*>(modal)->reject();
        });
        AnswerQuestion(kSearchAreaQuestion, QMessageBox::No);
        dialog_->OnCommand(kSmartSearch);
        QTest::qWait(200);
        QVERIFY(!rangeShown);
        QVERIFY(!dialog_->Search()->Running());
        QCOMPARE(dialog_->Controller().PlayState(), std::optional<PlayMode>(PlayMode::Play));  // untouched
    }

    void startingWhilePlayingStopsPlaybackFirst() {
        dialog_->OnCommand(kPlay);
        dialog_->Controller().MarkPendingSeek();
        AnswerQuestion(kSearchAreaQuestion, QMessageBox::Yes);
        bool stopped = false;
        AnswerRange(std::nullopt, std::nullopt, false, [&] {
            stopped = dialog_->Controller().PlayState() == PlayMode::Stop &&
                      dialog_->Controller().PendingSeekTick() == 0;
        });
        dialog_->OnCommand(kSmartSearch);
        QVERIFY(stopped);
        QVERIFY(!dialog_->Search()->Running());  // Cancel in the range dialog ends
    }

    void commandWhileSearchingOnlyRaisesTheDialog() {
        DragZoom(QRect(72, 50, 16, 20));
        AnswerRange(QTime(8, 30), QTime(8, 31, 59), true);
        dialog_->OnCommand(kSmartSearch);
        // The done message waits in the event loop: the search counts as running until it is handled.
        QVERIFY(dialog_->Search()->Running());
        const uint64_t generation = dialog_->Search()->Generation();
        bool asked = false;
        WhenModal(QString::number(kSearchRangeDialogId), [&](QWidget* modal) {
            asked = true;
            static_cast<QDialog*>(modal)->reject();
        });
        dialog_->OnCommand(kSmartSearch);
        QCOMPARE(dialog_->Search()->Generation(), generation);
        QVERIFY(dialog_->SearchWait()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Search()->Running(), kWaitMs);
        QVERIFY(!asked);
        QCOMPARE(dialog_->Search()->Result(), std::optional<int>(kSquareAppears - 1));
    }

private:
    // A right-drag over the picture rectangle (picture pixels) zooms the pane into it.
    void DragZoom(const QRect& picture) {
        const QRect client = pane_->PictureArea();  // the picture between the pane's bars
        const auto toWidget = [&](int x, int y) {
            return QPoint(client.left() + x * client.width() / kWidth,
                          client.top() + y * client.height() / kHeight);
        };
        const QPoint from = toWidget(picture.left(), picture.top());
        const QPoint to = toWidget(picture.right() + 1, picture.bottom() + 1);
        QTest::mousePress(pane_, Qt::RightButton, {}, from);
        QTest::mouseMove(pane_, (from + to) / 2);
        QTest::mouseMove(pane_, to);
        QTest::mouseRelease(pane_, Qt::RightButton, {}, to);
        QVERIFY(pane_->IsZoomed());
        const ZoomRect zoom = pane_->ZoomRectangle();
        QVERIFY2(
            std::abs(zoom.left - picture.left()) <= 2 && std::abs(zoom.top - picture.top()) <= 2 &&
                std::abs(zoom.right - picture.right() - 1) <= 2 &&
                std::abs(zoom.bottom - picture.bottom() - 1) <= 2,
            qPrintable(QString("%1,%2,%3,%4").arg(zoom.left).arg(zoom.top).arg(zoom.right).arg(zoom.bottom)));
    }

    test::GeneratedArchive archive_{"kestrel-search"};
    test::ScopedEnv env_;
    NoMixer mixer_;
    std::unique_ptr<PlayerDialog> dialog_;
    PlayArea* pane_ = nullptr;
};

QTEST_MAIN(TstPlayerSearch)
#include "tst_player_search.moc"
