// Backup and Search Disk on the real main window (offscreen): the export tool's argument vector, and the
// folder browser answered by the test. A search rebinds the window to the disk plug-in on the chosen
// folder; one whose plug-in cannot open leaves no channel, no bound pane and every day disabled, and the
// released plug-in is never called again (the test plug-ins log every call, also after unloading).
#include <dplay.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileSystemModel>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control_table.h"
#include "decoder_environment.h"
#include "disk_search.h"
#include "export_launch.h"
#include "folder_browser.h"
#include "generated_archive.h"
#include "install_control.h"
#include "mixer.h"
#include "play_area.h"
#include "player_dialog.h"
#include "ppi_table.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "time_strip_dispids.h"
#include "timeline_calendar_wrappers.h"
#include "utilities.h"
#include "window_message.h"

using namespace kestrel;

namespace {

constexpr int kArchiveChannels = 2;
constexpr int kWaitMs = 20000;
// The one day of the month that the test plug-in lists too: the calendar never leaves it when that plug-in's
// month mask arrives (it would move off a day without recordings).
const SystemTime kArchiveDay{2025, 6, 0, 16, 0, 0, 0, 0};

// What the folder browser showed when the test answered it.
struct BrowserSeen {
    bool shown = false;
    QWidget* owner = nullptr;
    QString title;
    QString start;
};

// Calls `act` with the next folder browser once it is shown (modal, so from a timer).
void WhenBrowserShown(std::function<void(FolderBrowser*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* browser = qobject_cast<FolderBrowser*>(QApplication::activeModalWidget());
        if (browser == nullptr) return;
        timer->stop();
        timer->deleteLater();
        act(browser);
    });
    timer->start();
}

// Answers the next folder browser: notes its owner, title and starting folder, then chooses `folder`,
// or cancels when it is empty.
void AnswerNextBrowser(const QString& folder, BrowserSeen* seen) {
    WhenBrowserShown([folder, seen](FolderBrowser* browser) {
        seen->shown = true;
        seen->owner = browser->parentWidget();
        seen->title = browser->windowTitle();
        seen->start = browser->GetResult();
        auto* tree = browser->findChild<QTreeView*>();
        auto* model = tree ? qobject_cast<QFileSystemModel*>(tree->model()) : nullptr;
        if (folder.isEmpty() || model == nullptr) {
            browser->reject();
            return;
        }
        tree->selectionModel()->select(model->index(folder),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        browser->accept();
    });
}

// The timeline's channel buttons (its areas carry their control id as the property "controlId").
QList<QAbstractButton*> ChannelButtons(PlayerDialog& dialog) {
    for (QWidget* widget : dialog.findChildren<QWidget*>())
        if (widget->property("controlId").toInt() == timestrip::kFirstAreaId + timestrip::ButtonArea)
            return widget->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    return {};
}

// The calendar's days that are disabled, as a mask of bits 1..days of the month.
uint32_t DisabledDays(PlayerDialog& dialog) {
    const uint32_t month = ((1u << dialog.CalendarDayCount()) - 1u) << 1;
    return dialog.Calendar()->DayState() & month;
}
uint32_t AllDays(PlayerDialog& dialog) { return ((1u << dialog.CalendarDayCount()) - 1u) << 1; }

int BoundPanes(PlayerDialog& dialog) {
    int bound = 0;
    for (int i = 0; i < PlayerController::kPaneCount; ++i)
        if (dialog.Pane(i)->BoundChannel() != nullptr) ++bound;
    return bound;
}

std::vector<std::string> LogLines(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log's lines of plug-in `name` after its last "PPI_Close".
std::vector<std::string> CallsAfterClose(const std::filesystem::path& log, const std::string& name) {
    const std::vector<std::string> lines = LogLines(log);
    std::vector<std::string> after;
    bool closed = false;
    for (const std::string& line : lines) {
        if (line.rfind(name + " ", 0) != 0) continue;
        if (line == name + " PPI_Close") {
            closed = true;
            after.clear();
        } else if (closed) {
            after.push_back(line);
        }
    }
    return after;
}

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
};

}  // namespace

class TstDiskSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(archive_.Valid() && empty_.Valid());
        QVERIFY(env_.SetXdgHomes(archive_.Root()));
        env_.Set("KESTREL_TEST_PLUGIN_LOG", log_.string());
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        QVERIFY2(archive_.Generate({"--channels", std::to_string(kArchiveChannels), "--day", "2025-06-16",
                                    "--from", "08:00:00", "--to", "08:00:04", "--file-seconds", "4", "--size",
                                    "160x120", "--fps", "10"}),
                 archive_.Errors().c_str());
        dplayInit();
    }

    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    // Every test starts on the complete test plug-in (one channel), as if given on the command line.
    void init() {
        std::filesystem::remove(log_);
        QCOMPARE(GlobalPpiTable().Load(FULL_PLUGIN), 1);
        QVERIFY(GlobalPpiTable().Open("x") != 0);
        dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        QCOMPARE(dialog_->Controller().ChannelCount(), 1);
        // Today's month mask must not arrive after the calendar moved on (it would move the day).
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        dialog_->Calendar()->SetCurSel(kArchiveDay.year, kArchiveDay.month, kArchiveDay.day);
        // The day's scan on the test plug-in ends before a test searches.
        QCoreApplication::sendPostedEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        QCOMPARE(int(dialog_->Calendar()->Day().day), int(kArchiveDay.day));
        launches_.clear();
        dialog_->ExportLaunch().SetPlayerArguments({"/lib", FULL_PLUGIN, "/par", "x y", ""});
        dialog_->ExportLaunch().SetStarter(
            [this](const std::string& program, const std::vector<std::string>& args) {
                launches_.push_back({program, args});
                return true;
            });
    }

    void cleanup() {
        if (dialog_) dialog_->Exit();
        dialog_.reset();
        GlobalPpiTable().Unload();
    }

    // Backup hands the export tool the day and the player's own arguments unchanged (an empty one and
    // one with a blank included); after a search, the disk plug-in and the folder instead.
    void backupStartsTheExportToolForTheCalendarDay_data() {
        QTest::addColumn<bool>("searched");
        QTest::newRow("the player's arguments") << false;
        QTest::newRow("after a search") << true;
    }
    void backupStartsTheExportToolForTheCalendarDay() {
        QFETCH(bool, searched);
        std::vector<std::string> expected{"/date", "20051201"};
        if (searched) {
            QVERIFY(Search(archive_.Path()) == DiskSearch::Outcome::Bound);
            // The month's mask of the search must not arrive after the calendar moved on.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
            expected.insert(expected.end(),
                            {"/lib", test::DiskPluginPath(), "/par", archive_.Path().string()});
        } else {
            expected.insert(expected.end(), {"/lib", FULL_PLUGIN, "/par", "x y", ""});
        }
        dialog_->Calendar()->SetCurSel(2005, 12, 1);
        dialog_->OnCommand(kBackup);
        QCOMPARE(launches_.size(), std::size_t(1));
        QCOMPARE(launches_[0].program, ModuleFolder() + "/clipexport");
        QCOMPARE(launches_[0].arguments, expected);
    }

    // The browser belongs to the window and has no title; the second starts where the first ended, and
    // cancelling it leaves the record source as it was.
    void secondSearchStartsAtTheFirstFolder() {
        BrowserSeen first;
        QVERIFY(Search(archive_.Path(), &first) == DiskSearch::Outcome::Bound);
        QVERIFY(first.shown);
        QCOMPARE(first.owner, static_cast<QWidget*>(dialog_.get()));
        QCOMPARE(first.title, QString());
        QCOMPARE(first.start, QString());
        QVERIFY(CallsAfterClose(log_, "full").empty());
        QCOMPARE(dialog_->Controller().ChannelCount(), kArchiveChannels);
        QCOMPARE(int(ChannelButtons(*dialog_).size()), kArchiveChannels);
        // The archive's day is enabled once the month's mask arrives; the day's records are read again.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        QCOMPARE(DisabledDays(*dialog_) & (1u << kArchiveDay.day), 0u);
        QVERIFY(dialog_->Controller().Channels().ValueAt(0)->FindDayHead(kArchiveDay.year, kArchiveDay.month,
                                                                         kArchiveDay.day) != nullptr);

        BrowserSeen second;
        QVERIFY(Search({}, &second) == DiskSearch::Outcome::Cancelled);
        QCOMPARE(second.start, QString::fromStdString(archive_.Path().string()));
        QCOMPARE(dialog_->Controller().ChannelCount(), kArchiveChannels);
        QVERIFY(dialog_->DiskSearcher().Source().has_value());
    }

    void emptyFolderGivesNoChannelAndEveryDayDisabled() {
        QVERIFY(Search(empty_.Path()) == DiskSearch::Outcome::Bound);
        QCOMPARE(dialog_->Controller().ChannelCount(), 0);
        QCOMPARE(int(ChannelButtons(*dialog_).size()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(DisabledDays(*dialog_), AllDays(*dialog_), kWaitMs);
    }

    // Playing channels of a good folder, then a plug-in that does not open: nothing is left bound, the
    // window keeps working without calling the released plug-ins, and the next good search recovers.
    void failedOpenLeavesNoSourceAndTheNextSearchRecovers() {
        QVERIFY(Search(archive_.Path()) == DiskSearch::Outcome::Bound);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        dialog_->Controller().SelectFirstChannels(kArchiveChannels);
        QCOMPARE(BoundPanes(*dialog_), kArchiveChannels);
        dialog_->OnCommand(kFirst);
        dialog_->OnCommand(kPlay);
        QTRY_VERIFY_WITH_TIMEOUT(dialog_->Pane(0)->IsFileOpen(), kWaitMs);

        dialog_->DiskSearcher().SetPlugin(REFUSE_PLUGIN);
        QVERIFY(Search(archive_.Path()) == DiskSearch::Outcome::NoSource);
        QVERIFY(!GlobalPpiTable().IsBound());
        QCOMPARE(dialog_->Controller().ChannelCount(), 0);
        QCOMPARE(int(ChannelButtons(*dialog_).size()), 0);
        QCOMPARE(BoundPanes(*dialog_), 0);
        QTRY_COMPARE_WITH_TIMEOUT(DisabledDays(*dialog_), AllDays(*dialog_), kWaitMs);
        QVERIFY(!dialog_->DiskSearcher().Source().has_value());

        // Another day, Play, the clocks running: nothing reaches a released plug-in.
        dialog_->Calendar()->SetCurSel(kArchiveDay.year, kArchiveDay.month + 1, 3);
        QCoreApplication::postEvent(dialog_.get(), new DateSelectedMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(DisabledDays(*dialog_), AllDays(*dialog_), kWaitMs);
        dialog_->OnCommand(kPlay);
        dialog_->OnCommand(kLast);
        dialog_->OnCommand(kMinutePlus);
        QTest::qWait(1500);  // a play-clock tick and the deferred seek
        dialog_->OnCommand(kStop);
        QVERIFY(CallsAfterClose(log_, "refuse").empty());
        QVERIFY(CallsAfterClose(log_, "full").empty());
        const std::vector<std::string> lines = LogLines(log_);
        QCOMPARE(int(std::count(lines.begin(), lines.end(), "refuse PPI_Open")), 1);

        dialog_->DiskSearcher().SetPlugin(DiskSearch::kDiskPlugin);
        dialog_->Calendar()->SetCurSel(kArchiveDay.year, kArchiveDay.month, kArchiveDay.day);
        QVERIFY(Search(archive_.Path()) == DiskSearch::Outcome::Bound);
        QCOMPARE(dialog_->Controller().ChannelCount(), kArchiveChannels);
        QCOMPARE(int(ChannelButtons(*dialog_).size()), kArchiveChannels);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        QCOMPARE(DisabledDays(*dialog_) & (1u << kArchiveDay.day), 0u);
    }

    // The window ends (a termination signal takes the exit path) while the browser is open: the browser
    // goes with it and the record source stays.
    void browserEndsWithTheWindow() {
        bool stillShown = false;
        WhenBrowserShown([this, &stillShown](FolderBrowser* browser) {
            dialog_->Exit();
            stillShown = browser->isVisible();
            browser->reject();
        });
        dialog_->OnCommand(kSearchDisk);
        QVERIFY(!stillShown);
        QVERIFY(dialog_->DiskSearcher().LastOutcome() == DiskSearch::Outcome::Cancelled);
        QVERIFY(GlobalPpiTable().IsBound());
        const std::vector<std::string> lines = LogLines(log_);
        QVERIFY(std::find(lines.begin(), lines.end(), "full PPI_Close") == lines.end());
    }

private:
    DiskSearch::Outcome Search(const std::filesystem::path& folder, BrowserSeen* seen = nullptr) {
        BrowserSeen ignored;
        AnswerNextBrowser(folder.empty() ? QString() : QString::fromStdString(folder.string()),
                          seen ? seen : &ignored);
        dialog_->OnCommand(kSearchDisk);
        return dialog_->DiskSearcher().LastOutcome();
    }

    test::GeneratedArchive archive_{"kestrel-disk-search"};
    test::TempFolder empty_{"kestrel-disk-search-empty"};
    std::filesystem::path log_ = archive_.Root() / "plugin.log";
    test::ScopedEnv env_;
    NoMixer mixer_;
    std::unique_ptr<PlayerDialog> dialog_;
    std::vector<Launch> launches_;
};

QTEST_MAIN(TstDiskSearch)
#include "tst_disk_search.moc"
