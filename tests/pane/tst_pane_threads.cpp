// The pane's thread contract, meant for ThreadSanitizer: picture hooks run on the decode thread once per
// new picture with their pane, an end message that a seek overtook is dropped, and SeekTo from a worker
// thread runs while the GUI thread changes the pane's flags, the active pane, the binding and the
// record's day lists.
#include <dplay.h>

#include <QtTest>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "fake_clock.h"
#include "fake_reader.h"
#include "pane_day.h"
#include "play_area.h"
#include "test_frames.h"

using namespace kestrel;
using testframes::EncodedFrame;

namespace {

// Copies the edited header back over the start of the frame's byte buffer, so the serialized frame
// carries the same header as `frame.header`. Without this, a change to the header would not reach
// the bytes the reader serves.
void Rewrite(EncodedFrame& frame) { std::memcpy(frame.bytes.data(), &frame.header, sizeof(FrameHeader)); }

// Video frames `frameMs` apart on 2026-12-16 from 10:00:00, with audio between them when asked.
std::vector<EncodedFrame> Stream(int width, int height, int count, uint32_t frameMs, bool audio) {
    auto pictures = testframes::encodeVideo(PPI_CODEC_H264, width, height, count, 1, frameMs);
    auto sound = audio ? testframes::encodeAudio(PPI_CODEC_PCM, 8000, 1, count) : std::vector<EncodedFrame>{};
    std::vector<EncodedFrame> frames;
    for (size_t i = 0; i < pictures.size(); ++i) {
        FrameHeader& h = pictures[i].header;
        // 36000 s is 10:00:00, and the timestamp is whole milliseconds from the first picture.
        // With `frameMs` 1000, the picture at 2000 ms is stamped second 36002, which is 10:00:02.
        // `Rewrite` must follow so that the stamp is in the bytes.
        pane_day::StampSecond(h, 36000 + h.timestamp / 1000);
        Rewrite(pictures[i]);
        frames.push_back(pictures[i]);
        // Audio frame i goes right after picture i, and only while `sound` has that many frames.
        // When `audio` is false, `sound` is empty and the stream is video only.
        if (i < sound.size()) frames.push_back(sound[i]);
    }
    return frames;
}

// Each channel gets its own reader over `frames` and its own fake clock, so two panes never share
// playback state.
std::unique_ptr<PlayChannel> ChannelOver(std::vector<EncodedFrame> frames) {
    return std::make_unique<PlayChannel>(std::make_unique<FakeReader>(std::move(frames)),
                                         std::make_shared<FakeClock>());
}

// One hook invocation. `pane` is the hook's user pointer. `slot` is 1 for the adjust hook and 2
// for the search hook. `width` tells which pane's stream produced the picture. `thread` shows the
// hook did not run on the GUI thread.
struct HookCall {
    void* pane;
    int slot;
    int width;
    Qt::HANDLE thread;
};

// Guards `hookCalls`, because both panes' decode threads append to it while the GUI thread takes
// it.
std::mutex hookMutex;
std::vector<HookCall> hookCalls;

void Note(void* user, int slot, int32_t width) {
    std::lock_guard lock(hookMutex);
    hookCalls.push_back({user, slot, width, QThread::currentThreadId()});
}
// Both hooks ignore the pixels and the other sizes. Only the width is recorded, and it is enough
// to tell the two test streams apart.
void AdjustHook(void* user, uint8_t*, int32_t, int32_t width, int32_t, int32_t) { Note(user, 1, width); }
void SearchHook(void* user, uint8_t*, int32_t, int32_t width, int32_t, int32_t) { Note(user, 2, width); }

// Swaps the list out under the lock and leaves it empty. Each call therefore returns only the hook
// calls made since the previous one.
std::vector<HookCall> TakeHookCalls() {
    std::lock_guard lock(hookMutex);
    return std::exchange(hookCalls, {});
}

// `state` is atomic because the seek test writes it on the GUI thread while a worker thread runs
// `SeekTo` on the pane that uses this owner.
class ThreadSafeOwner : public PlayAreaOwner {
public:
    std::atomic<int> state{int(PlayMode::Play)};
    QObject sink;
    int PlayState() const override { return state.load(); }
    double CurrentViewSpeed() const override { return 1.0; }
    void ItemFinished(PlayArea*, const RecordItem&) override {}
    QObject* MessageTarget() override { return &sink; }
};

// Builds an item on 2026-12-16 from seconds of the day. For example, 36009 splits into hour
// 36009/3600 = 10, minute 36009/60%60 = 0 and second 36009%60 = 9.
RecordItem Item(int beginSecond, int endSecond, const char* path) {
    RecordItem item;
    item.begin = SystemTime{2026,
                            12,
                            0,
                            16,
                            uint16_t(beginSecond / 3600),
                            uint16_t(beginSecond / 60 % 60),
                            uint16_t(beginSecond % 60),
                            0};
    item.end = SystemTime{
        2026, 12, 0, 16, uint16_t(endSecond / 3600), uint16_t(endSecond / 60 % 60), uint16_t(endSecond % 60),
        0};
    item.recordType = 2;
    item.SetPath(path);
    return item;
}

// Replaces the day list with `files` ten-second items from 10:00:00. Item i covers 36000+10i to
// 36000+10i+9. For record 2 and i = 2, that is 10:00:20..10:00:29 at "/r/2-2.mp4".
void FillDay(ChannelRecord& record, int files) {
    record.ClearDays();
    for (int i = 0; i < files; ++i) {
        const std::string path = "/r/" + std::to_string(record.Number()) + "-" + std::to_string(i) + ".mp4";
        record.AddItem(Item(36000 + i * 10, 36000 + i * 10 + 9, path.c_str()));
    }
}

}  // namespace

class TstPaneThreads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dplayInit(); }
    void cleanupTestCase() { dplayUnInit(); }

    void hooksRunOncePerPictureWithTheirPane_data() {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("damagedFrame");  // -1: none
        QTest::addColumn<int>("pictures");      // per run of the file
        QTest::newRow("video only") << false << -1 << 6;
        QTest::newRow("video with audio at x1") << true << -1 << 6;
        // Zeroing the payload of the fourth picture makes it undecodable, so each run shows 5
        // pictures instead of 6.
        QTest::newRow("undecodable frame") << false << 3 << 5;
    }
    void hooksRunOncePerPictureWithTheirPane() {
        QFETCH(bool, audio);
        QFETCH(int, damagedFrame);
        QFETCH(int, pictures);
        // Two panes at once, told apart by their pictures' widths.
        const int widths[2] = {64, 96};
        std::unique_ptr<PlayArea> panes[2];
        for (int p = 0; p < 2; ++p) {
            auto frames = Stream(widths[p], 48, 6, 40, audio);
            if (damagedFrame >= 0) {
                for (EncodedFrame& frame : frames) {
                    // Picture k of this stream has timestamp 40·k ms, so `damagedFrame` 3 matches
                    // the frame at 120 ms. The type check leaves audio frames intact. The payload
                    // after the header is zeroed while the header stays readable.
                    if (frame.header.type != PPI_FRAME_AUDIO && frame.header.timestamp == 40u * damagedFrame)
                        std::fill(frame.bytes.begin() + PPI_FRAME_HEADER_SIZE, frame.bytes.end(), 0);
                }
            }
            panes[p] = std::make_unique<PlayArea>(nullptr, ChannelOver(frames));
            panes[p]->resize(66, 50);
            panes[p]->show();
        }
        // Waits for the first paint, so each pane has a channel that is not Closed before hooks
        // are installed.
        for (auto& pane : panes) QTRY_VERIFY(pane->Channel().State() != PlayMode::Closed);  // the first paint
        // The hooks are set once for all panes. Each pane then enables its own use of them.
        PlayArea::SetImageCallbacks(AdjustHook, SearchHook);
        for (auto& pane : panes) {
            pane->EnableImageAdjust(true);
            pane->EnableMotionSearch(true);
        }
        panes[0]->MakeActive();  // its audio is heard at x1
        // Drops any calls made before the counted runs start.
        TakeHookCalls();

        // Twice through the file: the hooks stay installed when the file closes at its end and reopens.
        for (int run = 1; run <= 2; ++run) {
            for (auto& pane : panes) {
                QCOMPARE(pane->OpenFile("/nowhere/rec"), 1);
                pane->SetPlayMode(PlayMode::Play);
            }
            // QTRY polls while processing events, so the end-of-file handling can close the file.
            for (auto& pane : panes) QTRY_VERIFY(!pane->IsFileOpen());  // closed at the end
        }
        const std::vector<HookCall> calls = TakeHookCalls();
        for (int p = 0; p < 2; ++p) {
            // Index 0 stays unused, because the slots are 1 and 2.
            int bySlot[3] = {0, 0, 0};
            for (const HookCall& call : calls) {
                if (call.width != widths[p]) continue;
                // A picture of this pane's width must reach the hook with this pane as its user
                // pointer.
                QCOMPARE(call.pane, static_cast<void*>(panes[p].get()));
                QVERIFY(call.thread != QThread::currentThreadId());
                ++bySlot[call.slot];
            }
            // Each slot fires once per picture in each of two runs: 2·6 = 12, or 2·5 = 10 with the
            // damaged frame.
            QCOMPARE(bySlot[1], 2 * pictures);
            QCOMPARE(bySlot[2], 2 * pictures);
            QCOMPARE(panes[p]->Channel().Stats().pictures, uint64_t(2 * pictures));
        }
        // The total is 2 panes × 2 slots × 2 runs × pictures, e.g. 48 for 6 pictures. This rules
        // out calls of any other width.
        QCOMPARE(int(calls.size()), 2 * 2 * 2 * pictures);
        // Pane 0 is active and plays at x1, so its audio must be decoded and not skipped.
        if (audio) QCOMPARE(panes[0]->Channel().Stats().skipped, uint64_t(0));  // the audio was decoded
        // The hooks are shared by every pane, so they are cleared for the tests that follow.
        PlayArea::SetImageCallbacks(nullptr, nullptr);
    }

    void anEndOvertakenByASeekIsIgnored() {
        // One frame a second, 10:00:00 .. 10:00:05, in one file.
        PlayArea pane(nullptr, ChannelOver(Stream(64, 48, 6, 1000, false)));
        pane.resize(66, 50);
        pane.show();
        QTRY_VERIFY(pane.Channel().State() != PlayMode::Closed);
        ChannelRecord record(1, "CH01", "");
        QVERIFY(record.AddItem(Item(36000, 36005, "/r/a.mp4")));
        pane.BindChannel(&record);
        QCOMPARE(pane.SeekTo(2026, 12, 16, 10, 0, 0), 1);
        pane.SetPlayMode(PlayMode::Play);
        // The end is found and its message posted; a seek comes before the message is handled.
        QElapsedTimer clock;
        clock.start();
        while (pane.Channel().EndSerial() == 0 && clock.elapsed() < 5000) QThread::msleep(1);
        QVERIFY(pane.Channel().EndSerial() != 0);
        // Gives the end message time to be posted before the seek overtakes it.
        QThread::msleep(20);  // the message is posted right after
        // The seek to 10:00:02 lands inside the file. The stale end message, delivered next, must
        // then leave the file open.
        QCOMPARE(pane.SeekTo(2026, 12, 16, 10, 0, 2), 1);
        QCoreApplication::sendPostedEvents(&pane);
        QVERIFY(pane.IsFileOpen());
        QCOMPARE(pane.GetCurrentRecordPath(), std::string("/r/a.mp4"));
        // `record` is declared after `pane` and is destroyed first, so the pane is unbound before
        // that happens.
        pane.BindChannel(nullptr);
    }

    void seekFromAWorkerWhileTheGuiChangesThePane() {
        // One frame a second, 10:00:00 .. 10:00:29.
        ThreadSafeOwner owner;
        PlayArea pane(nullptr, ChannelOver(Stream(64, 48, 30, 1000, false)));
        // `other` exists only so that `MakeActive` can move activation away from `pane` and back.
        PlayArea other(nullptr, ChannelOver(Stream(64, 48, 2, 1000, false)));
        for (PlayArea* p : {&pane, &other}) {
            p->resize(66, 50);
            p->show();
        }
        QTRY_VERIFY(pane.Channel().State() != PlayMode::Closed);
        QTRY_VERIFY(other.Channel().State() != PlayMode::Closed);
        pane.SetOwner(&owner);
        ChannelRecord records[2] = {{1, "CH01", ""}, {2, "CH02", ""}};
        FillDay(records[0], 3);
        FillDay(records[1], 3);
        pane.BindChannel(&records[0]);

        std::atomic<bool> stop{false};
        std::atomic<int> seeks{0};
        std::atomic<int> found{0};
        std::thread worker([&] {
            while (!stop.load()) {
                // Cycles through seconds 0..39. Seconds past the last day item, 10:00:29 at most,
                // find nothing, so `found` counts only the successful seeks.
                const int second = seeks.fetch_add(1) % 40;
                found.fetch_add(pane.SeekTo(2026, 12, 16, 10, 0, uint16_t(second)));
            }
        });

        std::mt19937 random(1);
        QElapsedTimer clock;
        clock.start();
        // Runs for at least 1.5 s and at least 50 worker seeks, whichever takes longer.
        while (clock.elapsed() < 1500 || seeks.load() < 50) {
            // Nine outcomes: cases 0–7 and `default` for 8.
            switch (random() % 9) {
                case 0:
                    pane.EnableImageAdjust(random() % 2);
                    break;
                case 1:
                    pane.EnableMotionSearch(random() % 2);
                    break;
                case 2:
                    // The adjust hook is toggled on and off, while the search hook stays
                    // installed.
                    PlayArea::SetImageCallbacks(random() % 2 ? AdjustHook : nullptr, SearchHook);
                    break;
                case 3:
                    (random() % 2 ? pane : other).MakeActive();
                    break;
                case 4:
                    // Rewrites a record's day list with 1 to 3 files while the worker may be
                    // seeking into it.
                    FillDay(records[random() % 2], 1 + int(random() % 3));
                    break;
                case 5:
                    pane.BindChannel(&records[random() % 2]);
                    break;
                case 6:
                    pane.SetPlayMode(random() % 2 ? PlayMode::Play : PlayMode::Stop);
                    break;
                case 7:
                    owner.state = int(random() % 2 ? PlayMode::Play : PlayMode::Stop);
                    break;
                default:
                    pane.GetCurrentRecordPath();
                    break;
            }
            QCoreApplication::processEvents();  // record ends, repaints, activation requests
            QThread::usleep(random() % 500);
        }
        stop = true;
        worker.join();
        // At least one seek must have landed inside a day item.
        QVERIFY(found.load() > 0);
        pane.BindChannel(nullptr);
        PlayArea::SetImageCallbacks(nullptr, nullptr);
        TakeHookCalls();
    }
};

QTEST_MAIN(TstPaneThreads)
#include "tst_pane_threads.moc"
