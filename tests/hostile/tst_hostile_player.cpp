// The real main window (offscreen) bound to the hostile record source, one row per misbehaviour: the
// day is read, played, stepped and moved through by the hour, every call within a bound (a watchdog
// ends the process otherwise), and the channel list, the calendar's marked days and the timeline's bars
// show exactly the plug-in's sane channels and recordings.
#include <dlfcn.h>
#include <dplay.h>

#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <tuple>

#include "control_table.h"
#include "install_control.h"
#include "mixer.h"
#include "play_area.h"
#include "player_dialog.h"
#include "ppi_table.h"
#include "record_rules.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "timeline_calendar_wrappers.h"
#include "watchdog.h"

using namespace kestrel;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 15000;
constexpr auto kCallBound = 10s;  // a generous bound for one call: asan and a loaded machine
// The plug-in's sane part: channels 1-3, each recorded 08:00:00-08:00:59 and 08:02:00-08:02:59 on
// 2026-11-16, the only marked day of November 2026.
constexpr uint16_t kYear = 2026, kMonth = 11, kDay = 16;
const std::set<uint32_t> kSaneChannels = {1, 2, 3};

}  // namespace

class TstHostilePlayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(home_.Valid());
        QVERIFY(env_.SetXdgHomes(home_.Path()));
        env_.Keep("KESTREL_HOSTILE");
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(HOSTILE_PLUGIN), 1);
    }

    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    void cleanup() {
        if (dialog_) watchdog_.Guard("exit", kCallBound, [&] { dialog_->Exit(); });
        dialog_.reset();
    }

    void showsOnlyTheSanePart_data() {
        QTest::addColumn<QString>("misbehaviours");
        QTest::addColumn<bool>("pictures");  // the sane frames reach the pane
        QTest::newRow("well-behaved") << "" << true;
        QTest::newRow("10000 channels, 0, duplicates, 64 KiB texts") << "channels" << true;
        QTest::newRow("times that cannot be true") << "dates" << true;
        QTest::newRow("8 KiB paths") << "paths" << true;
        QTest::newRow("month mask past the month") << "mask" << true;
        QTest::newRow("300 000 records, stops ignored") << "flood" << true;
        QTest::newRow("frames longer than any buffer") << "bigframes" << true;
        QTest::newRow("65535 x 65535 headers") << "hugepicture" << true;
        QTest::newRow("reads fail forever") << "readfail" << false;
        QTest::newRow("range backwards") << "range" << true;
        QTest::newRow("everything at once")
            << "channels,dates,paths,mask,flood,bigframes,hugepicture,range" << true;
    }
    void showsOnlyTheSanePart() {
        QFETCH(QString, misbehaviours);
        QFETCH(bool, pictures);
        env_.Set("KESTREL_HOSTILE", misbehaviours.toStdString());
        watchdog_.Guard("open", kCallBound, [&] { QVERIFY(GlobalPpiTable().Open("hostile") != 0); });
        watchdog_.Guard("start-up", kCallBound, [&] {
            dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
            QVERIFY(dialog_->Initialise());
            dialog_->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        });

        // The sane channels, and of the rest no more than the list holds, none twice, none numbered 0,
        // their texts cut.
        std::set<uint32_t> listed;
        KeyedTable<ChannelRecord>& channels = dialog_->Controller().Channels();
        for (int i = 0; i < channels.GetCount(); ++i) {
            listed.insert(channels.KeyAt(i));
            QVERIFY(channels.ValueAt(i)->ButtonText().size() <= kDisplayTextMax);
            QVERIFY(channels.ValueAt(i)->TooltipText().size() <= kDisplayTextMax);
        }
        QCOMPARE(int(listed.size()), channels.GetCount());
        QVERIFY(int(listed.size()) <= int(kChannelMax));
        QVERIFY(!listed.count(0));
        QVERIFY(std::includes(listed.begin(), listed.end(), kSaneChannels.begin(), kSaneChannels.end()));
        if (misbehaviours.isEmpty()) QCOMPARE(listed, kSaneChannels);

        watchdog_.Guard("day scan", kCallBound, [&] {
            dialog_->Calendar()->SetCurSel(kYear, kMonth, kDay);
            dialog_->Controller().LoadDayRecords(true);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        });
        // Marked days of the month (a day is marked when its disabled bit is clear).
        QCOMPARE(~dialog_->Calendar()->DayState() & SaneMonthMask(0xFFFFFFFFu, 30), 1u << kDay);

        // The bars at one pixel a minute and ten a channel: two one-minute bars on each sane channel.
        std::set<std::tuple<int, int, int>> bars;  // row, first and last pixel
        dialog_->Controller().DrawBars(
            1.0, 10.0, [](int) { return 4; },
            [&](int, int x1, int y1, int x2, int) {
                bars.insert({y1 / 10, x1, x2});
            });
        const std::set<std::tuple<int, int, int>> sane = {{0, 480, 481}, {0, 482, 483}, {1, 480, 481},
                                                          {1, 482, 483}, {2, 480, 481}, {2, 482, 483}};
        QCOMPARE(bars, sane);
        if (misbehaviours.contains("flood")) QVERIFY(IgnoredStops() > 0);  // the plug-in kept calling

        // Play the first channel from its first recording, step, and move by the hour and back.
        PlayArea* pane = nullptr;
        watchdog_.Guard("first", kCallBound, [&] {
            dialog_->OnCommand(kLayout1);
            dialog_->OnCommand(kFirst);
            pane = dialog_->Pane(dialog_->Controller().FocusedPane());
        });
        QVERIFY(pane != nullptr);
        for (int command : {kPlay, kStop, kFrameForward, kFrameForward, kFrameBackward, kStepForward,
                            kStepBackward, kHourPlus, kHourMinus, kSkipForward, kPlay}) {
            watchdog_.Guard("command " + std::to_string(command), kCallBound,
                            [&] { dialog_->OnCommand(command); });
            QTest::qWait(command == kPlay ? 250 : 20);
        }
        if (pictures) QTRY_VERIFY_WITH_TIMEOUT(!pane->PresentedPicture().isNull(), kWaitMs);
        // Frames passed over stay within what the two files hold: a decode thread that went on trying
        // a read that never succeeds would count millions.
        QVERIFY2(pane->Channel().Stats().skipped < 5000,
                 qPrintable(QString::number(pane->Channel().Stats().skipped)));
        watchdog_.Guard("stop", kCallBound, [&] { dialog_->OnCommand(kStop); });
    }

private:
    static long IgnoredStops() {
        void* plugin = dlopen(HOSTILE_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
        if (plugin == nullptr) return -1;
        auto* count = reinterpret_cast<long (*)()>(dlsym(plugin, "Hostile_IgnoredStops"));
        const long ignored = count != nullptr ? count() : -1;
        dlclose(plugin);
        return ignored;
    }

    test::TempFolder home_{"kestrel-hostile"};
    test::ScopedEnv env_;
    test::Watchdog watchdog_;
    NoMixer mixer_;
    std::unique_ptr<PlayerDialog> dialog_;
};

QTEST_MAIN(TstHostilePlayer)
#include "tst_hostile_player.moc"
