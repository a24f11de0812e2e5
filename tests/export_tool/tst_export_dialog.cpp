// The export tool's window on the offscreen platform with a test plug-in: channel entries, search rows
// and their limits, moving, sorting, totals, button states, the folder choice, a conversion with a fake
// converter, the front request with a day, closing while converting, and the evidence package and its
// status line at a conversion's end.
#include <dlfcn.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "export_dialog.h"
#include "package_verifier.h"
#include "ppi_table.h"
#include "res_string.h"
#include "scoped_env.h"
#include "single_instance.h"
#include "temp_folder.h"
#include "trailer_reader.h"

using namespace kestrel::export_tool;
namespace fs = std::filesystem;

namespace {

using AddChannel = void (*)(uint32_t, const char*, const char*);
using AddRecord = void (*)(uint32_t, uint32_t, const char*, const SystemTime*, const SystemTime*);
using Reset = void (*)();

// Every recording falls on 16 December 2026, the day each dialog is built with; only hour, minute
// and second vary, and the remaining fields are zero.
SystemTime At(int hour, int minute, int second) {
    return SystemTime{2026,
                      12,
                      0,
                      16,
                      static_cast<uint16_t>(hour),
                      static_cast<uint16_t>(minute),
                      static_cast<uint16_t>(second),
                      0};
}

// A converter whose conversions run until they are closed.
struct EndlessConverter {
    // Guards both containers, since the start function may run on the dialog's conversion worker
    // while the test thread reads destinations.
    std::mutex mutex;
    // A deque keeps each record's address valid when more are added, which the returned status
    // pointers rely on.
    std::deque<Mp4ToAviStatus> records;
    std::vector<std::string> destinations;
    // The converter lives as long as the test object, so tests compare the count before and after
    // a conversion rather than its value.
    std::atomic<int> closed{0};

    // The start function writes a 1001-byte destination, records its path and returns a status
    // whose running flag is set to 1 and never cleared, so an AVI conversion ends only when the
    // dialog stops it; the close function only counts.
    ConverterFunctions Functions() {
        return {[this](const std::string&, const std::string& destination) -> Mp4ToAviStatus* {
                    std::lock_guard lock(mutex);
                    std::ofstream(destination, std::ios::binary) << std::string(1001, 'v');
                    destinations.push_back(destination);
                    records.emplace_back();
                    std::atomic_ref<uint32_t>(records.back().running).store(1);
                    return &records.back();
                },
                [this](Mp4ToAviStatus*) { ++closed; }};
    }
};

}  // namespace

class TstExportDialog : public QObject {
    Q_OBJECT

private:
    kestrel::test::TempFolder root_{"kestrel-export-dialog"};
    kestrel::test::ScopedEnv env_;
    // Loaded once with the test plug-in in initTestCase and shared by every dialog the tests
    // build.
    kestrel::PpiTable table_;
    // Obtained with RTLD_NOLOAD, so it refers to the library table_ has already loaded and serves
    // only to look up the test entry points.
    void* library_ = nullptr;
    // The plug-in's test functions that set up channels and recordings; each test calls reset_
    // before adding its own set.
    AddChannel addChannel_ = nullptr;
    AddRecord addRecord_ = nullptr;
    Reset reset_ = nullptr;
    // Every text shown through the message and askYesNo hooks, in order.
    QStringList messages_;
    QStringList folderAnswers_;  // the browser's answers in turn; none left means Cancel
    // Answers to askYesNo in turn; an empty queue answers No.
    std::deque<bool> yesNoAnswers_;
    // Answers to freeBytes in turn, std::nullopt standing for a failed query; once empty, 1 << 40
    // bytes is reported so space checks pass.
    std::deque<std::optional<std::uint64_t>> freeAnswers_;
    QStringList opened_;
    // The folder each chooseFolder call started from, in call order.
    QStringList initialFolders_;
    EndlessConverter converter_;

    // Writing one byte and then resizing gives the file exactly the requested size, which the size
    // columns and totals depend on.
    fs::path File(const std::string& name, std::uintmax_t bytes) {
        const fs::path path = root_.Path() / "rec" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, bytes);
        return path;
    }

    // Routes message boxes, folder browsing, free-space queries, folder opening and conversions to
    // the members above, so no real window blocks and each test scripts its answers.
    ExportDialogHooks Hooks() {
        ExportDialogHooks hooks;
        hooks.message = [this](QWidget*, const QString& text) { messages_ << text; };
        hooks.askYesNo = [this](QWidget*, const QString& text) {
            messages_ << text;
            const bool yes = !yesNoAnswers_.empty() && yesNoAnswers_.front();
            if (!yesNoAnswers_.empty()) yesNoAnswers_.pop_front();
            return yes;
        };
        hooks.chooseFolder = [this](QWidget*, const QString& initial) -> std::optional<QString> {
            initialFolders_ << initial;
            if (folderAnswers_.isEmpty()) return std::nullopt;
            return folderAnswers_.takeFirst();
        };
        hooks.freeBytes = [this](const QString&) -> std::optional<std::uint64_t> {
            if (freeAnswers_.empty()) return std::uint64_t{1} << 40;
            auto answer = freeAnswers_.front();
            freeAnswers_.pop_front();
            return answer;
        };
        hooks.openFolder = [this](const QString& folder) { opened_ << folder; };
        hooks.converter = converter_.Functions();
        hooks.clock = [] { return std::make_shared<SteadyWorkerClock>(); };
        hooks.programFolder = (root_.Path() / "program").string();
        return hooks;
    }

    // Reads one column from every top-level row in display order; the widget must be a
    // QTreeWidget.
    static QStringList Column(QWidget* list, int column) {
        QStringList texts;
        auto* tree = qobject_cast<QTreeWidget*>(list);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(column);
        return texts;
    }

    static void SelectAll(QWidget* list) { qobject_cast<QTreeWidget*>(list)->selectAll(); }

    static bool Enabled(ExportDialog& dialog, int id) { return dialog.Control(id)->isEnabled(); }

    // Channel 1: four recordings at 08:00 (4 KB), 09:00 (3 KB), 10:00 (missing) and 11:00 (2000 KB,
    // motion); channel 2: one at 12:00 (1000 KB, alarm).
    void StandardDay() {
        reset_();
        addChannel_(1, "", "");
        addChannel_(2, "Door", "front");
        const SystemTime t8 = At(8, 0, 0), t9 = At(9, 0, 0), t10 = At(10, 0, 0), t11 = At(11, 0, 0),
                         t12 = At(12, 0, 0);
        // Sizes are given in bytes and shown in kilobytes, 4096 as "4 K" and 1000 × 1024 + 5 as
        // "1,000 K"; of these five recordings only channel 1's a.mp4 and d.mp4 and channel 2's
        // a.mp4 reach the search results below.
        addRecord_(1, 1, File("CH01/a.mp4", 4096).c_str(), &t8, &t8);
        addRecord_(1, 2, File("CH01/b.mp4", 3 * 1024 + 1023).c_str(), &t9, &t9);
        addRecord_(1, 2, (root_.Path() / "rec/missing.mp4").c_str(), &t10, &t10);
        addRecord_(1, 4, File("CH01/d.mp4", 2000 * 1024).c_str(), &t11, &t11);
        addRecord_(2, 3, File("CH02/a.mp4", 1000 * 1024 + 5).c_str(), &t12, &t12);
    }

private slots:
    void initTestCase() {
        // The ini and the signing key the tests use are kept under the temporary root.
        env_.Set("XDG_CONFIG_HOME", (root_.Path() / "config").string());
        env_.Set("XDG_DATA_HOME", (root_.Path() / "data").string());  // the package's signing key
        kestrel::SelectStringTable(kestrel::StringTable::ExportTool);
        const std::string plugin = qEnvironmentVariable("KESTREL_TEST_EXPORT_PLUGIN").toStdString();
        // The plug-in's path comes from KESTREL_TEST_EXPORT_PLUGIN; Load must report 1 and Open a
        // non-zero result before any dialog is built.
        QCOMPARE(table_.Load(plugin.c_str()), 1);
        QVERIFY(table_.Open("test") != 0);
        library_ = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(library_ != nullptr);
        addChannel_ = reinterpret_cast<AddChannel>(dlsym(library_, "TestDays_AddChannel"));
        addRecord_ = reinterpret_cast<AddRecord>(dlsym(library_, "TestDays_AddRecord"));
        reset_ = reinterpret_cast<Reset>(dlsym(library_, "TestDays_Reset"));
        QVERIFY(addChannel_ && addRecord_ && reset_);
    }

    void cleanupTestCase() {
        // Releases the RTLD_NOLOAD handle before table_ unloads the library.
        if (library_) dlclose(library_);
        table_.Unload();
    }

    // Emptying the answer queues keeps an answer one test left unused from reaching the next.
    void init() {
        messages_.clear();
        folderAnswers_.clear();
        yesNoAnswers_.clear();
        freeAnswers_.clear();
        opened_.clear();
        initialFolders_.clear();
        // Every test starts with the default format (a test that chooses another leaves it in the ini).
        QSettings(ExportSettingsPath(), QSettings::IniFormat).remove(QStringLiteral("ClipExport/Format"));
    }

    // Channels are added as 1, 12, 3, 4 and the box keeps that order, each entry carrying its
    // channel number, with the all-channels entry last carrying -1; a day without channels leaves
    // the box empty and Search disabled.
    void channelEntries() {
        reset_();
        addChannel_(1, "", "");
        addChannel_(12, "", "lobby");
        addChannel_(3, "Door", "front");
        addChannel_(4, "Hall", "");
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        auto* box = qobject_cast<QComboBox*>(dialog.Control(kChannelBox));
        QStringList texts;
        QList<int> data;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
            data << box->itemData(i).toInt();
        }
        QCOMPARE(texts, (QStringList{" 1", "12", "Door (front)", "Hall", "------- ALL CHANNELS -------"}));
        QCOMPARE(data, (QList<int>{1, 12, 3, 4, -1}));
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(Enabled(dialog, kSearchButton));
        QVERIFY(!Enabled(dialog, kToDate));
        QCOMPARE(qobject_cast<QTimeEdit*>(dialog.Control(kEndTime))->time(), QTime(23, 59, 59));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Recordings to AVI"));

        reset_();
        ExportDialog empty(table_, {2026, 12, 16}, Hooks());
        QCOMPARE(qobject_cast<QComboBox*>(empty.Control(kChannelBox))->count(), 0);
        QVERIFY(!Enabled(empty, kSearchButton));
    }

    void searchRowsAndSpan_data() {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<bool>("allChannels");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("whole day, channel 1")
            << QTime(0, 0, 0) << QTime(23, 59, 59) << false
            << QStringList{"2026-12-16 08:00:00", "2026-12-16 11:00:00"} << QStringList{"Manual", "Motion"}
            << QStringList{"      4 K", "  2,000 K"};
        // Start and end both at 08:00 still find the recording starting at 08:00, so both ends of
        // the span are inclusive.
        QTest::newRow("span edges included")
            << QTime(8, 0, 0) << QTime(8, 0, 0) << false << QStringList{"2026-12-16 08:00:00"}
            << QStringList{"Manual"} << QStringList{"      4 K"};
        // An end before the start gives no rows and, as the test checks, no message.
        QTest::newRow("end before start")
            << QTime(12, 0, 0) << QTime(7, 0, 0) << true << QStringList{} << QStringList{} << QStringList{};
        // From 10:30 over all channels the rows are channel 1's 11:00 recording, then channel 2's
        // at 12:00.
        QTest::newRow("all channels")
            << QTime(10, 30, 0) << QTime(23, 0, 0) << true
            << QStringList{"2026-12-16 11:00:00", "2026-12-16 12:00:00"} << QStringList{"Motion", "Alarm"}
            << QStringList{"  2,000 K", "  1,000 K"};
    }

    void searchRowsAndSpan() {
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(bool, allChannels);
        StandardDay();
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        auto* box = qobject_cast<QComboBox*>(dialog.Control(kChannelBox));
        if (allChannels) box->setCurrentIndex(box->count() - 1);
        qobject_cast<QTimeEdit*>(dialog.Control(kStartTime))->setTime(start);
        qobject_cast<QTimeEdit*>(dialog.Control(kEndTime))->setTime(end);
        QTest::mouseClick(qobject_cast<QPushButton*>(dialog.Control(kSearchButton)), Qt::LeftButton);
        // Columns 1, 2 and 3 hold the start time, the type name and the size text.
        QTEST(Column(dialog.Control(kResultList), 1), "times");
        QTEST(Column(dialog.Control(kResultList), 2), "types");
        QTEST(Column(dialog.Control(kResultList), 3), "sizes");
        QVERIFY(messages_.isEmpty());
    }

    void dateFromCommandLineAndFollowingTo() {
        StandardDay();
        ExportDialog dialog(table_, {2005, 12, 1}, Hooks());
        auto* from = qobject_cast<QDateEdit*>(dialog.Control(kFromDate));
        auto* to = qobject_cast<QDateEdit*>(dialog.Control(kToDate));
        QCOMPARE(from->date(), QDate(2005, 12, 1));
        QCOMPARE(to->date(), QDate(2005, 12, 1));
        from->setDate(QDate(2026, 12, 16));
        QCOMPARE(to->date(), QDate(2026, 12, 16));
    }

    // More than 2046 records over two channels: one message, exactly 2046 rows.
    void resultLimitEndsTheWholeSearch() {
        reset_();
        addChannel_(1, "", "");
        addChannel_(2, "", "");
        const std::string path = File("big.mp4", 8192).string();
        // 1100 records per channel, 2200 in all; i / 60 % 24 and i % 60 give hour and minute (i =
        // 1099 gives 18:19) and the channel is the second, so no two records share a time.
        for (int channel = 1; channel <= 2; ++channel)
            for (int i = 0; i < 1100; ++i) {
                const SystemTime t = At(i / 60 % 24, i % 60, channel);
                addRecord_(channel, 1, path.c_str(), &t, &t);
            }
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        auto* box = qobject_cast<QComboBox*>(dialog.Control(kChannelBox));
        box->setCurrentIndex(box->count() - 1);
        dialog.Search();
        QCOMPARE(qobject_cast<QTreeWidget*>(dialog.Control(kResultList))->topLevelItemCount(), 2046);
        // The limit counts rows over all channels: channel 1's 1100 plus 946 of channel 2's make
        // 2046, and the search ends there with one message, not one per channel.
        QCOMPARE(messages_, QStringList{"Too many results, only 2046 will be shown on page !"});
    }

    void movingSortingTotalsAndButtons() {
        StandardDay();
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        auto* box = qobject_cast<QComboBox*>(dialog.Control(kChannelBox));
        box->setCurrentIndex(box->count() - 1);
        dialog.Search();
        // With rows found but none selected, both move buttons, both convert buttons and the
        // finished label start disabled.
        QVERIFY(!Enabled(dialog, kMoveToExport));
        QVERIFY(!Enabled(dialog, kMoveToResults));
        QVERIFY(!Enabled(dialog, kStartConvert));
        QVERIFY(!Enabled(dialog, kStopConvert));
        QVERIFY(!Enabled(dialog, kFinishedLabel));
        SelectAll(dialog.Control(kResultList));
        QVERIFY(Enabled(dialog, kMoveToExport));
        QTest::mouseClick(qobject_cast<QPushButton*>(dialog.Control(kMoveToExport)), Qt::LeftButton);
        QCOMPARE(dialog.Exports().size(), std::size_t{3});
        QVERIFY(dialog.Results().empty());
        // The three moved recordings total 4 + 2000 + 1000 = 3004 KB.
        QCOMPARE(qobject_cast<QLabel*>(dialog.Control(kTotalText))->text(), QStringLiteral("  3,004 KB"));
        QVERIFY(Enabled(dialog, kStartConvert));

        // The same recordings again: moving them adds nothing.
        dialog.Search();
        SelectAll(dialog.Control(kResultList));
        // The rows leave the result list even though the export list already holds them, so they
        // are neither doubled nor left behind.
        dialog.MoveToExport();
        QCOMPARE(dialog.Exports().size(), std::size_t{3});
        QVERIFY(dialog.Results().empty());

        // Sorting: each list toggles on its own, the first click descending.
        auto* exportList = qobject_cast<QTreeWidget*>(dialog.Control(kExportList));
        // Emitting sectionClicked stands for a click on the size header: the first click sorts
        // descending, the second ascending.
        emit exportList->header()->sectionClicked(3);
        QCOMPARE(Column(exportList, 3), (QStringList{"  2,000 K", "  1,000 K", "      4 K"}));
        emit exportList->header()->sectionClicked(3);
        QCOMPARE(Column(exportList, 3), (QStringList{"      4 K", "  1,000 K", "  2,000 K"}));
        dialog.Search();
        // Sorting the result list leaves the export list's toggle alone, so its first click on
        // column 0 still puts channel 2 before the two channel-1 rows.
        dialog.SortList(kResultList, 0);  // the result list's first click: descending
        emit exportList->header()->sectionClicked(0);
        QCOMPARE(Column(exportList, 0), (QStringList{" 2", " 1", " 1"}));

        // Back to the results: one row selected in the export list.
        exportList->topLevelItem(0)->setSelected(true);
        QVERIFY(Enabled(dialog, kMoveToResults));
        dialog.MoveToResults();
        QCOMPARE(dialog.Exports().size(), std::size_t{2});
        QCOMPARE(qobject_cast<QLabel*>(dialog.Control(kTotalText))->text(), QStringLiteral("  2,004 KB"));
    }

    // Without choosing all channels only channel 1 is searched, so the export list holds 2004 KB,
    // against which the free-space answers below are set.
    void folderChoice() {
        StandardDay();
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        dialog.Search();
        SelectAll(dialog.Control(kResultList));
        dialog.MoveToExport();  // 2004 KB
        const QString first = QString::fromStdString((root_.Path() / "first").string());
        const QString second = QString::fromStdString((root_.Path() / "second").string());

        // Cancel: idle, nothing asked.
        dialog.StartConvert();
        QVERIFY(!dialog.Converting());
        // A failed query, then too little space with No: idle; the last choice is remembered.
        folderAnswers_ = {first, second};
        // The first folder's query fails, which shows "Invalid folder" and reopens the browser at
        // that folder; the second reports one byte less than 2004 × 1024, resource string 18's
        // question gets No, and the conversion stays idle though the second folder is already
        // stored as AviPath.
        freeAnswers_ = {std::nullopt, 2004 * 1024 - 1};
        yesNoAnswers_ = {false};
        dialog.StartConvert();
        QVERIFY(!dialog.Converting());
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(messages_[0], QStringLiteral("Invalid folder ! Please select again."));
        QCOMPARE(messages_[1], QString::fromStdString(kestrel::LoadResString(18)));
        QCOMPARE(initialFolders_, (QStringList{"", "", first}));
        QCOMPARE(QSettings(ExportSettingsPath(), QSettings::IniFormat).value("ClipExport/AviPath").toString(),
                 second);

        // Too little space, Yes, then exactly enough: converting.
        fs::create_directories(root_.Path() / "second");
        messages_.clear();
        folderAnswers_ = {first, second};
        // The first browsing starts at the stored second folder; the first folder's 10 bytes get
        // Yes, which reopens the browser there, and the second folder's exact 2004 × 1024 bytes
        // suffice, so no spare byte is needed.
        freeAnswers_ = {10, 2004 * 1024};
        yesNoAnswers_ = {true};
        dialog.StartConvert();
        QVERIFY(dialog.Converting());
        QCOMPARE(initialFolders_.mid(3), (QStringList{second, first}));
        dialog.StopConvert();
        QTRY_VERIFY(!dialog.Converting());
    }

    void convertingStatesAndStop() {
        StandardDay();
        const fs::path out = root_.Path() / "out-stop";
        fs::create_directories(out);
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        dialog.Search();
        SelectAll(dialog.Control(kResultList));
        dialog.MoveToExport();
        folderAnswers_ = {QString::fromStdString(out.string())};
        const int closedBefore = converter_.closed;
        dialog.StartConvert();
        QVERIFY(dialog.Converting());
        // While converting, the moves, Start and the export list are locked and Stop and both
        // progress labels enabled; channel 1's a.mp4 comes first and never ends by itself.
        for (int id : {kMoveToExport, kMoveToResults, kStartConvert, kExportList})
            QVERIFY(!Enabled(dialog, id));
        for (int id : {kStopConvert, kFinishedLabel, kConvertingLabel}) QVERIFY(Enabled(dialog, id));
        QTRY_COMPARE(qobject_cast<QLabel*>(dialog.Control(kConvertingText))->text(), QStringLiteral("a.mp4"));
        QTRY_VERIFY(!qobject_cast<QLabel*>(dialog.Control(kFinishedText))->text().isEmpty());

        QTest::mouseClick(qobject_cast<QPushButton*>(dialog.Control(kStopConvert)), Qt::LeftButton);
        QTRY_VERIFY(!dialog.Converting());
        // Stop closes exactly the one conversion that was open.
        QCOMPARE(converter_.closed - closedBefore, 1);
        QVERIFY(!Enabled(dialog, kStopConvert));
        QVERIFY(Enabled(dialog, kExportList));
        QVERIFY(qobject_cast<QLabel*>(dialog.Control(kConvertingText))->text().isEmpty());
        QCOMPARE(qobject_cast<QProgressBar*>(dialog.Control(kProgressBar))->value(), 0);
        // Back at idle, the output folder is opened once and one message, starting with resource
        // string 30, reports a.mp4 as stopped part-way.
        QCOMPARE(opened_, QStringList{QString::fromStdString(out.string())});
        QCOMPARE(messages_.size(), 1);
        QVERIFY(messages_[0].startsWith(QString::fromStdString(kestrel::LoadResString(30))));
        QVERIFY(messages_[0].contains(QStringLiteral("a.mp4: stopped part-way")));
        // The 1001 bytes the fake converter wrote to a.avi now end with a matching trailer, so a
        // stopped file is still watermarked.
        QVERIFY(kestrel::test::TrailerMatches(kestrel::test::ReadWholeFile((out / "a.avi").string())));
    }

    // A stopped conversion's folder gets its package signed by the installation's key: the stopped file
    // partial, the rows after it failed; the status line says so. A second conversion into the same
    // folder gets no second package, and the status line says that.
    void completionWritesThePackage() {
        StandardDay();
        const fs::path out = root_.Path() / "out-package";
        fs::create_directories(out);
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        const auto status = [&dialog] {
            return dialog.findChild<QLabel*>(QStringLiteral("evidenceStatus"))->text();
        };
        // Only the text before the first '%' of resource strings 60 and 62 is compared, the fixed
        // opening of each status.
        const QString signedText = QString::fromStdString(kestrel::LoadResString(60)).section('%', 0, 0);
        const QString refusedText = QString::fromStdString(kestrel::LoadResString(62)).section('%', 0, 0);
        auto* channels = qobject_cast<QComboBox*>(dialog.Control(kChannelBox));
        channels->setCurrentIndex(channels->count() - 1);  // all channels
        dialog.Search();
        SelectAll(dialog.Control(kResultList));
        dialog.MoveToExport();
        // Both rounds stop during a.mp4 into the same folder; the status stays empty while
        // converting, and only the first round gets a package.
        for (int round = 0; round < 2; ++round) {
            folderAnswers_ = {QString::fromStdString(out.string())};
            dialog.StartConvert();
            QVERIFY(dialog.Converting());
            QVERIFY(status().isEmpty());
            QTRY_COMPARE(qobject_cast<QLabel*>(dialog.Control(kConvertingText))->text(),
                         QStringLiteral("a.mp4"));
            dialog.StopConvert();
            QTRY_VERIFY(!dialog.Converting());
            QVERIFY2(status().startsWith(round == 0 ? signedText : refusedText), qPrintable(status()));
        }

        QFile manifestFile(QString::fromStdString((out / "MANIFEST.json").string()));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        const QJsonArray files = manifest["files"].toArray();
        // Only the first recording, stopped part-way, has a file name; the two never converted are
        // listed as failed without one.
        QCOMPARE(files.size(), 3);  // a.mp4 and d.mp4 of channel 1, a.mp4 of channel 2
        QCOMPARE(files[0][u"name"].toString(), QStringLiteral("a.avi"));
        QCOMPARE(files[0][u"result"].toString(), QStringLiteral("partial"));
        QCOMPARE(files[0][u"channel"][u"number"].toInt(), 1);
        for (int i : {1, 2}) {
            QCOMPARE(files[i][u"result"].toString(), QStringLiteral("failed"));
            QVERIFY(!files[i].toObject().contains("name"));
        }
        QCOMPARE(files[2][u"channel"][u"name"].toString(), QStringLiteral("Door"));
        QVERIFY(manifest["signature"][u"signed"].toBool());
        // The second conversion's files (-2) lie beside a package that does not list them.
        QVERIFY(fs::exists(out / "a-2.avi"));
        // a-2.avi is the second round's a.avi; it is removed, and then VerifyPackage must return 0
        // for the folder, both its output streams going to a temporary file.
        fs::remove(out / "a-2.avi");
        std::FILE* sink = std::tmpfile();
        QCOMPARE(kestrel::evidence::VerifyPackage(out.string(), {}, sink, sink), 0);
        std::fclose(sink);
    }

    // The format drop-down beside Start Convert: AVI by default, the choice kept in clipexport.ini for the
    // next window, locked while converting. Native copies are the recordings byte for byte, made without
    // the AVI converter, and the package lists them as native.
    void formatChoiceIsRememberedAndNativeCopies() {
        StandardDay();
        const fs::path out = root_.Path() / "out-native";
        fs::create_directories(out);
        {
            ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
            // The item data, not the visible text, names the formats in the order avi, native,
            // mp4, and choosing one writes ClipExport/Format to the ini at once.
            auto* box = qobject_cast<QComboBox*>(dialog.Control(kFormatBox));
            QVERIFY(box != nullptr);
            QStringList names;
            for (int i = 0; i < box->count(); ++i) names << box->itemData(i).toString();
            QCOMPARE(names, (QStringList{"avi", "native", "mp4"}));
            QCOMPARE(box->itemText(1), QString::fromStdString(kestrel::LoadResString(72)));
            QCOMPARE(dialog.Format(), ExportFormat::Avi);
            box->setCurrentIndex(1);
            QCOMPARE(
                QSettings(ExportSettingsPath(), QSettings::IniFormat).value("ClipExport/Format").toString(),
                QStringLiteral("native"));
        }
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        // A new window reads the stored choice; init removes it before the next test.
        QCOMPARE(dialog.Format(), ExportFormat::Native);
        dialog.Search();
        SelectAll(dialog.Control(kResultList));
        dialog.MoveToExport();
        // A native export must not call the converter, so its count of destinations stays the
        // same.
        const std::size_t converted = converter_.destinations.size();
        folderAnswers_ = {QString::fromStdString(out.string())};
        dialog.StartConvert();
        QVERIFY(dialog.Converting());
        QVERIFY(!Enabled(dialog, kFormatBox));
        // Unlike an AVI conversion with the endless converter, the native copies end without Stop,
        // and the format box is locked only meanwhile.
        QTRY_VERIFY(!dialog.Converting());
        QVERIFY(Enabled(dialog, kFormatBox));
        QCOMPARE(converter_.destinations.size(), converted);
        for (const char* name : {"a.mp4", "d.mp4"}) {
            QCOMPARE(kestrel::test::ReadWholeFile((out / name).string()),
                     kestrel::test::ReadWholeFile((root_.Path() / "rec/CH01" / name).string()));
        }
        QFile manifestFile(QString::fromStdString((out / "MANIFEST.json").string()));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        const QJsonArray files = manifest["files"].toArray();
        QCOMPARE(files.size(), 2);
        for (const QJsonValue& file : files) {
            QCOMPARE(file[u"format"].toString(), QStringLiteral("native"));
            QCOMPARE(file[u"result"].toString(), QStringLiteral("complete"));
            // For a native copy the output's hash equals the source's, recorded side by side in
            // the manifest.
            QCOMPARE(file[u"sha256"].toString(), file[u"sourceSha256"].toString());
        }
    }

    // Closing while converting stops the worker and waits: the file in hand is closed and watermarked.
    void closingWhileConvertingJoins() {
        StandardDay();
        const fs::path out = root_.Path() / "out-close";
        fs::create_directories(out);
        auto dialog =
            std::make_unique<ExportDialog>(table_, kestrel::export_tool::Day{2026, 12, 16}, Hooks());
        dialog->Search();
        SelectAll(dialog->Control(kResultList));
        dialog->MoveToExport();
        folderAnswers_ = {QString::fromStdString(out.string())};
        const int closedBefore = converter_.closed;
        dialog->show();
        dialog->StartConvert();
        QTRY_COMPARE(qobject_cast<QLabel*>(dialog->Control(kConvertingText))->text(),
                     QStringLiteral("a.mp4"));
        dialog->close();
        // close() itself stops and joins the worker: Converting is already false, the one open
        // conversion is closed and a.avi carries its trailer.
        QVERIFY(!dialog->Converting());
        QCOMPARE(converter_.closed - closedBefore, 1);
        QVERIFY(kestrel::test::TrailerMatches(kestrel::test::ReadWholeFile((out / "a.avi").string())));
        dialog.reset();
        // Running the event loop after deleting the dialog lets a queued report of the ended
        // worker arrive; no folder is opened.
        QTest::qWait(50);  // a queued report of the ended worker finds no dialog
        QVERIFY(opened_.isEmpty());
    }

    // A second start's "front yyyymmdd" restores the minimised tool and sets both dates, unless converting.
    void frontRequestWithADay() {
        env_.Set("XDG_RUNTIME_DIR", root_.Path().string());
        StandardDay();
        ExportDialog dialog(table_, {2026, 12, 16}, Hooks());
        kestrel::SingleInstanceGuard owner(QStringLiteral("clipexport"), true);
        // The first guard finds the slot free, so Check returns 0 and its front requests reach the
        // dialog through the connection below.
        QCOMPARE(owner.Check(&dialog), 0);
        QVERIFY(owner.OwnsSlot());
        connect(&owner, &kestrel::SingleInstanceGuard::frontRequestedWith, &dialog,
                &ExportDialog::OnFrontRequest);
        dialog.showMinimized();
        QTRY_VERIFY(dialog.isMinimized());

        // A second guard in another thread sends the day with its front request; the test thread
        // keeps its event loop running with qWait until Check returns, so the owner can take the
        // request before the join.
        const auto askFront = [](const QString& day) {
            std::atomic<int> result{-1};
            std::thread second([&] {
                kestrel::SingleInstanceGuard guard(QStringLiteral("clipexport"), true);
                guard.SetFrontArgument(day);
                result = guard.Check(nullptr);
            });
            while (result.load() < 0) QTest::qWait(10);
            second.join();
            return result.load();
        };
        // A second start is answered with 1, and the request restores the minimised window and
        // sets both dates to 1 December 2005.
        QCOMPARE(askFront(QStringLiteral("20051201")), 1);
        QTRY_VERIFY(!dialog.isMinimized());
        QCOMPARE(qobject_cast<QDateEdit*>(dialog.Control(kFromDate))->date(), QDate(2005, 12, 1));
        QCOMPARE(qobject_cast<QDateEdit*>(dialog.Control(kToDate))->date(), QDate(2005, 12, 1));

        dialog.Search();  // the day of the request: no recordings
        // A direct call has the request's effect, moving the dates back to the recordings' day.
        dialog.OnFrontRequest(QStringLiteral("20261216"));
        dialog.Search();
        SelectAll(dialog.Control(kResultList));
        dialog.MoveToExport();
        const fs::path out = root_.Path() / "out-front";
        fs::create_directories(out);
        folderAnswers_ = {QString::fromStdString(out.string())};
        dialog.StartConvert();
        QVERIFY(dialog.Converting());
        // While converting the request is still answered with 1, but after 50 ms for it to arrive
        // the dates are unchanged.
        QCOMPARE(askFront(QStringLiteral("20051201")), 1);
        QTest::qWait(50);
        QCOMPARE(qobject_cast<QDateEdit*>(dialog.Control(kFromDate))->date(), QDate(2026, 12, 16));
        dialog.StopConvert();
        QTRY_VERIFY(!dialog.Converting());
        dialog.OnFrontRequest(QStringLiteral("20051340"));  // not a date: ignored
        QCOMPARE(qobject_cast<QDateEdit*>(dialog.Control(kFromDate))->date(), QDate(2026, 12, 16));
    }
};

// QTEST_MAIN builds the application and runs the private slots; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstExportDialog)
#include "tst_export_dialog.moc"
