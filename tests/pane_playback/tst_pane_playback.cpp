// A real pane on generated recordings: it plays across an 11-second gap into the next file and stops at
// a 26-second gap; four panes sought side by side land on the sought picture. What the panes show is read
// back through the time barcode of every frame.
#include <dplay.h>

#include <QtTest>
#include <set>

#include "barcode.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "parallel_for.h"
#include "play_area.h"
#include "ppi_table.h"
#include "qt_wait_for.h"
#include "record_rules.h"

using namespace kestrel;

namespace {

class PlayingOwner : public PlayAreaOwner {
public:
    QStringList finished;
    QObject sink;
    int PlayState() const override { return int(PlayMode::Play); }
    double CurrentViewSpeed() const override { return 1.0; }
    void ItemFinished(PlayArea*, const RecordItem& item) override {
        finished.append(QString::fromStdString(std::string(item.Path())));
    }
    QObject* MessageTarget() override { return &sink; }
};

int AddDayRecordOf(uint16_t day, void* context, uint32_t type, const char* path, SystemTime* begin,
                   SystemTime* end) {
    if (auto entry = AcceptDayRecord(2026, 12, day, type, path, begin, end)) {
        RecordItem item;
        item.begin = entry->begin;
        item.end = entry->end;
        item.recordType = entry->recordType;
        item.SetPath(entry->path);
        static_cast<ChannelRecord*>(context)->AddItem(item);
    }
    return 1;
}

int AddDayRecord(void* context, uint32_t type, const char* path, SystemTime* begin, SystemTime* end) {
    return AddDayRecordOf(16, context, type, path, begin, end);
}

int AddNextDayRecord(void* context, uint32_t type, const char* path, SystemTime* begin, SystemTime* end) {
    return AddDayRecordOf(17, context, type, path, begin, end);
}

// The second and channel of the picture, or -1 each.
std::pair<int, int> ShownSecondAndChannel(const QImage& picture) {
    if (picture.isNull()) return {-1, -1};
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    return reading.valid && reading.frame == 0 ? std::pair{reading.secondsOfDay, reading.channel}
                                               : std::pair{-1, -1};
}

int ShownSecond(const QImage& picture) {
    if (picture.isNull()) return -1;
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    return reading.valid ? reading.secondsOfDay : -1;
}

}  // namespace

class TstPanePlayback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(archive_.Valid());
        // Three 3-second files: 10:00:00, then 11 s later 10:00:14, then 26 s later 10:00:43.
        for (const char* from : {"10:00:00", "10:00:14", "10:00:43"}) {
            QTime begin = QTime::fromString(from, "HH:mm:ss");
            const std::string to = begin.addSecs(3).toString("HH:mm:ss").toStdString();
            QVERIFY2(archive_.Generate({"--channels", "1", "--day", "2026-12-16", "--from", from, "--to", to,
                                        "--file-seconds", "3", "--size", "176x144", "--fps", "10"}),
                     archive_.Errors().c_str());
        }
        // Four channels of two 3-second files on the next day, a key frame every second.
        QVERIFY2(archive_.Generate({"--channels", "4", "--day", "2026-12-17", "--from", "11:00:00", "--to",
                                    "11:00:06", "--file-seconds", "3", "--size", "176x144", "--fps", "10"}),
                 archive_.Errors().c_str());
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(test::DiskPluginPath().c_str()), 1);
        QVERIFY(GlobalPpiTable().Open(archive_.Path().c_str()) != 0);
    }

    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    void playsAcrossASmallGapAndStopsAtALargeOne() {
        ChannelRecord record(1, "CH01", "");
        GlobalPpiTable().EnumDayRecord(1, 2026, 12, 16, AddDayRecord, &record);
        int items = 0;
        for (ListNode* n = record.FindDayHead(2026, 12, 16); n; n = ChannelRecord::Next(n)) ++items;
        QCOMPARE(items, 3);

        PlayingOwner owner;
        {
            PlayArea pane;
            pane.SetOwner(&owner);
            pane.SetIndex(0);
            pane.resize(176 + 2, 144 + 2);
            pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(&pane));
            QTRY_VERIFY(pane.Channel().State() != PlayMode::Closed);  // created at the first paint

            pane.BindChannel(&record);
            QCOMPARE(pane.SeekTo(2026, 12, 16, 10, 0, 0), 1);
            QTRY_COMPARE(ShownSecond(pane.PresentedPicture()), 36000);
            pane.SetPlayMode(PlayMode::Play);

            std::set<int> seen;
            // Watch until the pane has no file any more (the second file ended at the large gap).
            test::WaitForEvents(
                [&] {
                    const int second = ShownSecond(pane.PresentedPicture());
                    if (second >= 0) seen.insert(second);
                    return !pane.IsFileOpen() && seen.count(36016);
                },
                std::chrono::milliseconds(15000), std::chrono::milliseconds(20));
            QVERIFY2(seen.count(36002) && seen.count(36014) && seen.count(36016), "both files were shown");
            QVERIFY(!seen.count(36043));
            QVERIFY(!pane.IsFileOpen());
            QCOMPARE(owner.finished.size(), 2);
            pane.BindChannel(nullptr);
        }
    }

    // The main window seeks its bound panes side by side (ForEachInParallel): each pane opens its own
    // recording and seeks on a helper thread, and every pane shows the key frame of the sought second of
    // its own channel, also when the seek changes recording or goes back.
    void panesSoughtSideBySideShowTheSoughtPicture() {
        constexpr int kPanes = 4;
        std::vector<std::unique_ptr<ChannelRecord>> records;
        std::vector<std::unique_ptr<PlayArea>> panes;
        for (int i = 0; i < kPanes; ++i) {
            records.push_back(std::make_unique<ChannelRecord>(uint32_t(i + 1), "", ""));
            GlobalPpiTable().EnumDayRecord(i + 1, 2026, 12, 17, AddNextDayRecord, records.back().get());
            panes.push_back(std::make_unique<PlayArea>());
            panes.back()->SetIndex(i);
            panes.back()->resize(176 + 2, 144 + 2);
            panes.back()->show();
            QVERIFY(QTest::qWaitForWindowExposed(panes.back().get()));
            QTRY_VERIFY(panes.back()->Channel().State() != PlayMode::Closed);
            panes.back()->BindChannel(records.back().get());
        }
        for (int second : {11 * 3600 + 1, 11 * 3600 + 4, 11 * 3600 + 2, 11 * 3600 + 5}) {
            std::vector<int> results(kPanes, -1);
            ForEachInParallel(kPanes, [&](std::size_t i) {
                results[i] = panes[i]->SeekTo(2026, 12, 17, uint16_t(second / 3600),
                                              uint16_t(second % 3600 / 60), uint16_t(second % 60));
            });
            for (int i = 0; i < kPanes; ++i) {
                QCOMPARE(results[std::size_t(i)], 1);
                QTRY_COMPARE(ShownSecondAndChannel(panes[std::size_t(i)]->PresentedPicture()),
                             std::pair(second, i + 1));
            }
        }
        for (auto& pane : panes) pane->BindChannel(nullptr);
    }

private:
    test::GeneratedArchive archive_{"kestrel-pane-playback"};
    test::CacheHome cache_{archive_.Root() / "cache"};
};

QTEST_MAIN(TstPanePlayback)
#include "tst_pane_playback.moc"
