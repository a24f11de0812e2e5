// A day read on the worker thread from a slow plug-in (a delay per channel), with the window's real scan
// dialog: the GUI thread keeps handling timer events and the dialog moves channel by channel; a day
// picked mid-scan or a close drops the running scan; and what is left is what the scan on the calling
// thread leaves.
#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <set>
#include <string>

#include "logic_fixture.h"
#include "popups.h"

namespace kestrel::testing {
namespace {

constexpr int kWaitMs = 30000;  // generous: sanitizers and a busy machine

// Takes the worker's wake to the GUI thread, as the window does.
class ScanMailbox : public QObject {
    Q_OBJECT

public:
    PlayerController* controller = nullptr;
    Q_INVOKABLE void Deliver() {
        if (controller != nullptr) controller->DeliverDayScan();
    }
};

// The fake view with the window's real scan dialog behind ShowScanProgress and HideScanProgress.
class DialogView : public FakeView {
public:
    void ShowScanProgress(int position, int maximum) override {
        FakeView::ShowScanProgress(position, maximum);
        dialog.SetProgress(position, maximum);
        if (!dialog.isVisible()) dialog.show();
    }
    void HideScanProgress() override {
        FakeView::HideScanProgress();
        dialog.hide();
    }
    int Shown() const { return dialog.findChild<QProgressBar*>()->value(); }

    ScanProgressDialog dialog{nullptr};
};

void Record(const DayPlugin& plugin, uint32_t channel, const char* path, const SystemTime& begin,
            const SystemTime& end) {
    plugin.addRecord(channel, 2, path, &begin, &end);
}

// Every channel's items of the day, one line each.
std::vector<std::string> Items(PlayerController& controller, const SystemTime& day) {
    std::vector<std::string> out;
    for (int i = 0; i < controller.ChannelCount(); ++i)
        for (const RecordItem& item :
             controller.Channels().ValueAt(i)->DayItems(day.year, day.month, day.day)) {
            char line[64];
            std::snprintf(line, sizeof line, "%d %02d:%02d:%02d-%02d:%02d:%02d ", i, item.begin.hour,
                          item.begin.minute, item.begin.second, item.end.hour, item.end.minute,
                          item.end.second);
            out.push_back(line + std::string(item.Path()));
        }
    return out;
}

// The calendar day's bars as "row x1-x2".
std::vector<std::string> Bars(PlayerController& controller) {
    std::vector<std::string> out;
    controller.DrawBars(
        1.0, 10.0, [](int) { return 4; },
        [&](int, int x1, int y1, int x2, int) {
            out.push_back(std::to_string(y1 / 10) + " " + std::to_string(x1) + "-" + std::to_string(x2));
        });
    return out;
}

class DayScan : public LogicTest {
protected:
    static void SetUpTestSuite() {
        LogicTest::SetUpTestSuite();
        static int argc = 1;
        static char name[] = "test_day_scan";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) app = new QApplication(argc, argv);
        // The first window shown loads the fonts and the platform's window, which may take longer than
        // a channel's delay (under the sanitizers); the scans below measure the event loop without it.
        ScanProgressDialog warmUp(nullptr);
        warmUp.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&warmUp));
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
        LogicTest::TearDownTestSuite();
    }
    void SetUp() override {
        LogicTest::SetUp();
        std::vector<PaneControl*> list;
        for (FakePane& pane : scanPanes) list.push_back(&pane);
        scanning.SetPanes(list);
        mailbox.controller = &scanning;
        scanning.ScanDaysInBackground(
            [this] { QMetaObject::invokeMethod(&mailbox, "Deliver", Qt::QueuedConnection); });
    }
    void TearDown() override { scanning.CancelDayScan(); }

    // Channels 1..count in both controllers: `controller` scans on the calling thread, `scanning` on its
    // worker.
    void StartBoth(int count) {
        Start(count);
        scanning.LoadChannelList();
        ASSERT_EQ(scanning.ChannelCount(), count);
    }
    // Three channels with recordings on 16 and 17 December.
    void RecordTwoDays() {
        Record(plugin, 1, "/r/1a.mp4", At(2026, 12, 16, 8, 0), At(2026, 12, 16, 8, 30));
        Record(plugin, 1, "/r/1b.mp4", At(2026, 12, 16, 23, 0), At(2026, 12, 17, 0, 30));
        Record(plugin, 2, "/r/2a.mp4", At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 5));
        Record(plugin, 2, "/r/2b.mp4", At(2026, 12, 17, 11, 0), At(2026, 12, 17, 11, 40));
        Record(plugin, 3, "/r/3a.mp4", At(2026, 12, 16, 12, 0), At(2026, 12, 16, 13, 0));
        Record(plugin, 3, "/r/3b.mp4", At(2026, 12, 17, 14, 0), At(2026, 12, 17, 14, 10));
        plugin.setMonthMask(0x00030000u);
        StartBoth(3);
    }
    bool WaitForScanEnd() {
        return QTest::qWaitFor([this] { return !scanning.DayScanRunning(); }, kWaitMs);
    }

    static QApplication* app;
    ScanMailbox mailbox;  // outlives the controller's worker, which posts to it
    DialogView dialogView;
    std::array<FakePane, 32> scanPanes;
    PlayerController scanning{dialogView, table, [this] { return now; }};
};

QApplication* DayScan::app = nullptr;

TEST_F(DayScan, GuiThreadRunsAndTheDialogMovesWhileADayIsReadThenEndsAsTheSynchronousScan) {
    RecordTwoDays();
    plugin.setDayDelayMs(300);
    struct Tick {
        bool visible;
        int shown;
    };
    std::vector<Tick> ticks;  // the timer's events handled while the scan ran
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (scanning.DayScanRunning()) ticks.push_back({dialogView.dialog.isVisible(), dialogView.Shown()});
    });
    timer.start();
    scanning.LoadDayRecords(false);
    ASSERT_TRUE(scanning.DayScanRunning()) << "the call returned before the day was read";
    ASSERT_TRUE(WaitForScanEnd());
    timer.stop();

    EXPECT_GE(ticks.size(), 5u) << "timer events were handled while three channels were read";
    std::set<int> shown;
    for (const Tick& tick : ticks)
        if (tick.visible) shown.insert(tick.shown);
    std::string seen;
    for (const Tick& tick : ticks) seen += tick.visible ? std::to_string(tick.shown) : std::string("-");
    EXPECT_GE(shown.size(), 2u) << "the visible dialog showed channel k of n for more than one k: " << seen;
    EXPECT_TRUE(shown.empty() || (*shown.begin() >= 1 && *shown.rbegin() <= 3));
    EXPECT_FALSE(dialogView.dialog.isVisible());

    plugin.setDayDelayMs(0);
    controller.LoadDayRecords(false);
    EXPECT_EQ(Items(scanning, dialogView.calendarDay), Items(controller, view.calendarDay));
    EXPECT_EQ(Items(scanning, dialogView.calendarDay).size(), 4u);
    EXPECT_EQ(Bars(scanning), Bars(controller));
    EXPECT_EQ(dialogView.dayStates, view.dayStates) << "the calendar's marks";
    EXPECT_EQ(dialogView.scans, view.scans) << "the dialog's steps";
    EXPECT_EQ(dialogView.scanHides, view.scanHides);
    EXPECT_EQ(dialogView.redraws, view.redraws);
    EXPECT_NE(scanning.PendingSeekTick(), 0u);
}

TEST_F(DayScan, ADayPickedMidScanShowsOnlyTheNewDaysBarsAndAStoppedChannelIsReadAgain) {
    RecordTwoDays();
    plugin.setDayDelayMs(250);
    dialogView.calendarDay = At(2026, 12, 16);
    scanning.LoadDayRecords(false);
    // The second channel is being read when the user picks the next day.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogView.scans.size() >= 2; }, kWaitMs));
    dialogView.calendarDay = At(2026, 12, 17);
    scanning.LoadDayRecords(false);
    ASSERT_TRUE(WaitForScanEnd());
    EXPECT_EQ(dialogView.scanHides, 1) << "only the scan of the day picked ended";
    EXPECT_EQ(dialogView.redraws, 1);

    plugin.setDayDelayMs(0);
    view.calendarDay = At(2026, 12, 17);
    controller.LoadDayRecords(false);
    EXPECT_EQ(Bars(scanning), Bars(controller));
    EXPECT_EQ(Bars(scanning), (std::vector<std::string>{"1 660-701", "2 840-851"}));

    // Back on the first day, whose scan read only the first channel; the same day picked again while
    // the second channel is read: the channels whose reading was stopped are read again.
    plugin.setDayDelayMs(250);
    dialogView.calendarDay = At(2026, 12, 16);
    const std::size_t before = dialogView.scans.size();
    scanning.LoadDayRecords(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogView.scans.size() > before; }, kWaitMs));
    EXPECT_EQ(dialogView.scans.back(), (std::pair{2, 4}));
    scanning.LoadDayRecords(false);
    ASSERT_TRUE(WaitForScanEnd());
    view.calendarDay = dialogView.calendarDay;
    controller.LoadDayRecords(false);
    EXPECT_EQ(Items(scanning, dialogView.calendarDay), Items(controller, view.calendarDay));
    EXPECT_EQ(Bars(scanning), Bars(controller));
    EXPECT_EQ(Bars(scanning).size(), 4u);
    EXPECT_EQ(dialogView.dayStates.back(), view.dayStates.back());
}

TEST_F(DayScan, ClosingMidScanWaitsUntilThePluginIsLeftAndDropsTheRest) {
    RecordTwoDays();
    plugin.setDayDelayMs(300);
    scanning.LoadDayRecords(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return plugin.insideDay() == 1 && dialogView.dialog.isVisible(); },
                                kWaitMs));
    scanning.DestroyChannelList();  // what closing the window does
    EXPECT_EQ(plugin.insideDay(), 0) << "the records went while the plug-in was still listing for them";
    EXPECT_FALSE(scanning.DayScanRunning());
    EXPECT_FALSE(dialogView.dialog.isVisible());
    const int calls = plugin.dayCalls();
    QTest::qWait(400);
    EXPECT_EQ(plugin.dayCalls(), calls) << "no channel is read after the scan was cancelled";
    EXPECT_EQ(dialogView.redraws, 0);
    EXPECT_EQ(dialogView.scans.size(), 1u);
}

}  // namespace
}  // namespace kestrel::testing

#include "test_day_scan.moc"
