// The pane's file handling and continuation, driven through its messages with a fake owner and a reader
// that opens any path (the decode channel is never created, so no decode thread runs).
#include <QtTest>

#include "pane_day.h"
#include "play_area.h"
#include "window_message.h"

using namespace kestrel;
using pane_day::At;
using pane_day::Item;

namespace {

// The reader writes here through a reference. The test's `log_` therefore has to outlive every
// pane that reads through it.
struct ReaderLog {
    std::string openPath;
    int opens = 0;
    int seekLasts = 0;
};

// Opens any path but yields no frames. It counts as open while `openPath` is non-empty, and its
// seeks succeed only while it is open.
class FakeReader final : public RecordReader {
public:
    explicit FakeReader(ReaderLog& log) : log_(log) {}
    bool Open(const char* path) override {
        ++log_.opens;
        log_.openPath = path;
        return true;
    }
    void Close() override { log_.openPath.clear(); }
    bool IsOpen() override { return !log_.openPath.empty(); }
    // No frames are ever delivered, so these tests exercise only the pane's file and message
    // handling.
    bool ReadFrame(void*, uint32_t, uint32_t*) override { return false; }
    bool PeekFrame(FrameHeader*) override { return false; }
    bool SeekToTime(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return IsOpen(); }
    bool Seek(const SystemTime*) override { return IsOpen(); }
    bool SeekMode2() override { return false; }
    bool SeekMode3() override { return false; }
    bool SeekNextKey() override { return IsOpen(); }
    bool SeekPrevKey() override { return IsOpen(); }
    bool SeekFirst() override { return IsOpen(); }
    // Counts calls, so tests can check that a backward continuation starts at the end of the file.
    bool SeekLast() override {
        ++log_.seekLasts;
        return IsOpen();
    }
    bool GetRange(uint32_t*, uint32_t*) override { return false; }

private:
    ReaderLog& log_;
};

class MessageSink : public QObject {
public:
    QList<QPair<int, int>> received;  // message, pane

protected:
    // Consumes every window message. It records the message id, plus the pane index for a
    // double-click message or -1 for any other message.
    bool event(QEvent* e) override {
        if (auto* message = dynamic_cast<WindowMessageEvent*>(e)) {
            const auto* doubleClick = dynamic_cast<PaneDoubleClickMessage*>(message);
            received.append({message->Message(), doubleClick ? doubleClick->Pane() : -1});
            return true;
        }
        return QObject::event(e);
    }
};

class FakeOwner : public PlayAreaOwner {
public:
    // A plain int that each test sets before sending messages. `finished` collects the path of
    // each item reported as finished.
    int state = int(PlayMode::Play);
    QStringList finished;
    MessageSink sink;
    int PlayState() const override { return state; }
    double CurrentViewSpeed() const override { return 1.0; }
    void ItemFinished(PlayArea*, const RecordItem& item) override {
        finished.append(QString::fromStdString(std::string(item.Path())));
    }
    QObject* MessageTarget() override { return &sink; }
};

// 36000 s from midnight, which is 10:00:00.
constexpr int kTen = 10 * 3600;

}  // namespace

class TstPlayArea : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function. It gives each test a fresh log, owner, record and pane, and
    // pane index 3, which the double-click test expects.
    void init() {
        log_ = ReaderLog{};
        owner_ = std::make_unique<FakeOwner>();
        record_ = std::make_unique<ChannelRecord>(1, "CH01", "");
        pane_ = std::make_unique<PlayArea>(nullptr,
                                           std::make_unique<PlayChannel>(std::make_unique<FakeReader>(log_)));
        pane_->SetIndex(3);
        pane_->SetOwner(owner_.get());
    }
    // The pane goes first, because it refers to the owner, and through its reader to `log_`.
    void cleanup() {
        pane_.reset();
        record_.reset();
        owner_.reset();
    }

    // `firstEnd` is 899 s after 10:00:00, i.e. 10:14:59. The "gap 11 s" row starts b at 910, which
    // is 10:15:10. Gaps of 11 and 19 s continue and 20 s or more stops. An overlap of 19 s
    // continues and 20 s stops. Direction 1 is forward and 0 is backward.
    void continuation_data() {
        QTest::addColumn<int>("secondBegin");  // seconds after 10:00:00; the first item ends at 10:14:59
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("ownerState");
        QTest::addColumn<QString>("openAfter");
        QTest::addColumn<int>("finishedReports");
        const int firstEnd = 14 * 60 + 59;
        const int play = int(PlayMode::Play), fastBack = int(PlayMode::FastBackward);
        const int frameBack = int(PlayMode::FrameBackward), stop = int(PlayMode::Stop);
        QTest::newRow("gap 11 s continues") << firstEnd + 11 << 1 << play << "/r/b.mp4" << 1;
        QTest::newRow("gap 19 s continues") << firstEnd + 19 << 1 << play << "/r/b.mp4" << 1;
        QTest::newRow("gap 20 s stops") << firstEnd + 20 << 1 << play << "" << 1;
        QTest::newRow("gap 26 s stops") << firstEnd + 26 << 1 << play << "" << 1;
        QTest::newRow("overlap 19 s continues") << firstEnd - 19 << 1 << play << "/r/b.mp4" << 1;
        QTest::newRow("overlap 20 s stops") << firstEnd - 20 << 1 << play << "" << 1;
        QTest::newRow("backward gap 11 s") << firstEnd + 11 << 0 << fastBack << "/r/a.mp4" << 1;
        QTest::newRow("backward gap 26 s") << firstEnd + 26 << 0 << fastBack << "" << 1;
        QTest::newRow("end ignored in fast backward") << firstEnd + 11 << 1 << fastBack << "/r/a.mp4" << 0;
        // A frame step back at the beginning continues only within the gap; otherwise the file stays.
        QTest::newRow("frame back gap 11 s") << firstEnd + 11 << 0 << frameBack << "/r/a.mp4" << 1;
        QTest::newRow("frame back gap 26 s keeps") << firstEnd + 26 << 0 << frameBack << "/r/b.mp4" << 0;
        QTest::newRow("stopped after frame back keeps") << firstEnd + 26 << 0 << stop << "/r/b.mp4" << 0;
    }
    void continuation() {
        QFETCH(int, secondBegin);
        QFETCH(int, direction);
        QFETCH(int, ownerState);
        QFETCH(QString, openAfter);
        QFETCH(int, finishedReports);
        QVERIFY(record_->AddItem(Item(kTen, kTen + 14 * 60 + 59, "/r/a.mp4")));
        QVERIFY(record_->AddItem(Item(kTen + secondBegin, kTen + 30 * 60, "/r/b.mp4")));
        pane_->BindChannel(record_.get());
        owner_->state = ownerState;
        // Forward starts in the first file, backward in the second.
        ListNode* start = record_->FindDayHead(2026, 12, 16);
        // Backward rows start in b.mp4, the item after the day head.
        if (direction == 0) start = ChannelRecord::Next(start);
        QVERIFY(pane_->OpenItem(start));
        // Sampled after `OpenItem`, so only a `SeekLast` made by the continuation is counted.
        const int seekLastsBefore = log_.seekLasts;

        QCoreApplication::postEvent(pane_.get(), new RecordEndMessage(direction));
        // Delivers the posted end message now, through the pane's own event handling.
        QCoreApplication::sendPostedEvents(pane_.get());

        QCOMPARE(QString::fromStdString(pane_->GetCurrentRecordPath()), openAfter);
        QCOMPARE(QString::fromStdString(log_.openPath), openAfter);
        QCOMPARE(owner_->finished.size(), finishedReports);
        // Continuing backward into a.mp4 has to start from its last frame.
        if (direction == 0 && openAfter == "/r/a.mp4") QCOMPARE(log_.seekLasts, seekLastsBefore + 1);
        // `OpenItem` opened b.mp4 once, and the end message did not open it again.
        if (direction == 0 && openAfter == "/r/b.mp4") QCOMPARE(log_.opens, 1);  // kept, not opened again
    }

    void seekToUncoveredTimeClosesTheFile() {
        QVERIFY(record_->AddItem(Item(kTen, kTen + 60, "/r/a.mp4")));
        pane_->BindChannel(record_.get());
        // 10:00:30 lies inside a.mp4, which covers 10:00:00..10:01:00, so the seek opens it.
        QCOMPARE(pane_->SeekTo(2026, 12, 16, 10, 0, 30), 1);
        QVERIFY(pane_->IsFileOpen());
        // 11:00:00 is outside every item, so the seek reports 0 and closes the open file.
        QCOMPARE(pane_->SeekTo(2026, 12, 16, 11, 0, 0), 0);
        QVERIFY(!pane_->IsFileOpen());
        QCOMPARE(pane_->GetCurrentRecordPath(), std::string());
    }

    void openFileComparesPathsExactly() {
        QCOMPARE(pane_->OpenFile("/r/a.mp4"), 1);
        QCOMPARE(log_.opens, 1);
        // The same path as the open file returns 1 without reopening it.
        QCOMPARE(pane_->OpenFile("/r/a.mp4"), 1);  // the open file: nothing changes
        QCOMPARE(log_.opens, 1);
        QCOMPARE(pane_->OpenFile("/r/A.mp4"), 1);  // another file on this platform
        QCOMPARE(log_.opens, 2);
        QCOMPARE(log_.openPath, std::string("/r/A.mp4"));
        // An empty path returns 0 and leaves no file open.
        QCOMPARE(pane_->OpenFile(""), 0);
        QVERIFY(!pane_->IsFileOpen());
    }

    // a.mp4 ends at 60 s and b.mp4 starts at 20 s, an overlap of 40 s. That exceeds the 19 s that
    // still continues, so the forward end message closes a.mp4.
    void playFromSkipsTheLastFinishedItem() {
        // b.mp4 overlaps a.mp4 by 40 s, so a's end does not continue into it.
        QVERIFY(record_->AddItem(Item(kTen, kTen + 60, "/r/a.mp4")));
        QVERIFY(record_->AddItem(Item(kTen + 20, kTen + 120, "/r/b.mp4")));
        QVERIFY(record_->AddItem(Item(kTen + 300, kTen + 360, "/r/c.mp4")));
        pane_->BindChannel(record_.get());
        QVERIFY(pane_->OpenItem(record_->FindDayHead(2026, 12, 16)));
        QCoreApplication::postEvent(pane_.get(), new RecordEndMessage(1));
        QCoreApplication::sendPostedEvents(pane_.get());
        QVERIFY(!pane_->IsFileOpen());

        // Only a.mp4 covers 10:00:10, and it is the item that finished last, so nothing opens.
        pane_->PlayFrom(At(kTen + 10), PlayMode::Play);  // only a.mp4, which finished last, covers it
        QVERIFY(!pane_->IsFileOpen());
        pane_->PlayFrom(At(kTen + 30), PlayMode::Play);  // a.mp4 is passed over, b.mp4 covers it too
        QCOMPARE(pane_->GetCurrentRecordPath(), std::string("/r/b.mp4"));
        pane_->CloseFile();
        pane_->PlayFrom(At(kTen + 200), PlayMode::Play);  // between files: nothing opens
        QVERIFY(!pane_->IsFileOpen());
        // 10:05:30 lies in c.mp4. Fast backward opens it and positions it with `SeekLast`, the
        // only such call in this test.
        pane_->PlayFrom(At(kTen + 330), PlayMode::FastBackward);
        QCOMPARE(pane_->GetCurrentRecordPath(), std::string("/r/c.mp4"));
        QCOMPARE(log_.seekLasts, 1);
    }

    void doubleClickReachesTheOwnerOnlyWhenBound() {
        pane_->resize(200, 150);
        QTest::mouseDClick(pane_.get(), Qt::LeftButton, {}, QPoint(50, 50));
        // Delivers the messages posted to the owner's sink.
        QCoreApplication::sendPostedEvents(&owner_->sink);
        QVERIFY(owner_->sink.received.isEmpty());

        pane_->BindChannel(record_.get());
        QTest::mouseDClick(pane_.get(), Qt::LeftButton, {}, QPoint(50, 50));
        QCoreApplication::sendPostedEvents(&owner_->sink);
        QCOMPARE(owner_->sink.received.size(), 1);
        QCOMPARE(owner_->sink.received[0].first, kPaneDoubleClick);
        // The message carries the pane index set in `init`.
        QCOMPARE(owner_->sink.received[0].second, 3);
    }

    void rebindingUnzooms() {
        pane_->BindChannel(record_.get());
        // `Reset(true)` leaves the pane zoomed. The next lines show that binding another record
        // clears the zoom and its rectangle.
        pane_->Reset(true);
        QVERIFY(pane_->IsZoomed());
        ChannelRecord other(2, "CH02", "");
        pane_->BindChannel(&other);
        QVERIFY(!pane_->IsZoomed());
        QCOMPARE(pane_->ZoomRectangle(), ZoomRect{});
        pane_->BindChannel(nullptr);
    }

    // The pane made in `init` is the active one. Constructing a second pane does not change that,
    // but a mouse press on it does.
    void firstPaneBecomesActive() {
        QCOMPARE(PlayArea::ActivePane(), pane_.get());
        PlayArea second(nullptr, std::make_unique<PlayChannel>(std::make_unique<FakeReader>(log_)));
        QCOMPARE(PlayArea::ActivePane(), pane_.get());
        QTest::mousePress(&second, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(PlayArea::ActivePane(), &second);
    }

private:
    ReaderLog log_;
    std::unique_ptr<FakeOwner> owner_;
    std::unique_ptr<ChannelRecord> record_;
    std::unique_ptr<PlayArea> pane_;
};

QTEST_MAIN(TstPlayArea)
#include "tst_play_area.moc"
