// SmartSearch with a fake pane whose seeks are answered by a thread of its own that calls the frame
// callback, as a pane's decode thread does: the result and its jump, the wait dialog's Cancel, refusals,
// panes that never render, and done messages of an earlier search. Runs under ThreadSanitizer.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "qt_wait_for.h"
#include "search_dialogs.h"
#include "smart_search.h"
#include "window_message.h"

using namespace kestrel;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A pane over a made-up timeline: the picture is dark before `changeAt` and bright from it on. Every
// seek has a serial of its own, and each picture carries the serial of the seek it was decoded for.
class FakePane final : public SearchPane {
public:
    explicit FakePane(int changeAt) : changeAt_(changeAt), thread_([this] { Run(); }) {}
    ~FakePane() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool SeekTo(const SystemTime& t, uint64_t& serial) override {
        if (seekHook_) seekHook_();  // as a plug-in call would: slow, or throwing
        std::lock_guard lock(mutex_);
        ++seeks_;
        serial = ++serial_;
        const int second = (t.hour * 60 + t.minute) * 60 + t.second;
        // A late picture of the old position, decoded after the seek was issued.
        if (stale_) queue_.push_back(Shot{position_, serial - 1, true});
        queue_.push_back(Shot{second, serial, false});
        position_ = second;
        changed_.notify_all();
        return true;
    }
    uint64_t PictureSerial() const override { return pictureSerial_.load(); }
    void EnableMotionSearch(bool enable) override {
        std::lock_guard lock(callbackMutex_);  // removal waits for a running call
        enabled_ = enable;
    }
    const void* CallbackUser() const override { return this; }

    // Runs at the start of every seek on the worker (set before the search starts).
    void SetSeekHook(std::function<void()> hook) { seekHook_ = std::move(hook); }
    // Held: seeks are queued but not rendered until released. Silent: seeks never render.
    void SetHeld(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        changed_.notify_all();
    }
    void SetSilent(bool silent) {
        std::lock_guard lock(mutex_);
        silent_ = silent;
    }
    // Every seek is followed by a picture of the position before it (with the serial before the seek's)
    // ahead of its own, each after `delay`.
    void SetStalePictures(bool stale, std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        stale_ = stale;
        delay_ = delay;
    }
    int Seeks() {
        std::lock_guard lock(mutex_);
        return seeks_;
    }
    bool Enabled() {
        std::lock_guard lock(callbackMutex_);
        return enabled_;
    }

private:
    struct Shot {
        int second = 0;
        uint64_t serial = 0;
        bool stale = false;
    };

    void Run() {
        std::vector<uint8_t> picture(std::size_t(kWidth) * kHeight * 4);
        for (;;) {
            Shot shot;
            std::chrono::milliseconds delay{0};
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return quit_ || (!held_ && !queue_.empty()); });
                if (quit_) return;
                shot = queue_.front();
                queue_.pop_front();
                delay = delay_;
                if (silent_) continue;
            }
            std::this_thread::sleep_for(delay);
            std::fill(picture.begin(), picture.end(), uint8_t(shot.second >= changeAt_ ? 200 : 40));
            {
                std::lock_guard lock(callbackMutex_);
                pictureSerial_ = shot.serial;
                if (enabled_)
                    SmartSearch::FrameCallback(this, picture.data(), 64, kWidth, kHeight, kWidth * 4);
            }
        }
    }

    const int changeAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Shot> queue_;
    uint64_t serial_ = 0;
    int position_ = 0;
    bool held_ = false;
    bool silent_ = false;
    bool stale_ = false;
    std::chrono::milliseconds delay_{0};
    std::atomic<uint64_t> pictureSerial_{0};
    bool quit_ = false;
    int seeks_ = 0;
    std::function<void()> seekHook_;
    std::mutex callbackMutex_;
    bool enabled_ = false;
    std::thread thread_;  // last: starts once the rest is built
};

// Keeps the seconds of the GotoTimeMessages it receives.
class GotoReceiver : public QObject {
public:
    std::vector<int> seconds;

protected:
    bool event(QEvent* event) override {
        if (auto* message = dynamic_cast<GotoTimeMessage*>(event)) {
            seconds.push_back(message->SecondsOfDay());
            return true;
        }
        return QObject::event(event);
    }
};

SystemTime Time(int second) {
    return SystemTime{
        2026, 12, 0, 16, uint16_t(second / 3600), uint16_t(second % 3600 / 60), uint16_t(second % 60), 0};
}

const SearchArea kArea{8, 8, 40, 40};

// What the program writes to its standard error while the object lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    std::string Text() {
        Restore();
        std::rewind(file_);
        std::string text;
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += char(c);
        return text;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = std::tmpfile();
    int saved_ = -1;
};

// Answers the next stop question with `button` once it shows.
void AnswerStopQuestion(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [button] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QCOMPARE(box->objectName(), QString::number(kStopSearchQuestion));
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        box->button(button)->click();
    });
}

}  // namespace

class TstSmartSearch : public QObject {
    Q_OBJECT

private slots:
    void init() {
        owner_ = std::make_unique<QWidget>();
        owner_->resize(400, 300);
        owner_->show();
        wait_ = new SearchWaitDialog(owner_.get());
        search_ = std::make_unique<SmartSearch>(&receiver_, wait_, SearchTimeouts{300ms, 300ms, 1000ms});
        wait_->SetStopHandler([this] { search_->Stop(); });
        receiver_.seconds.clear();
    }
    void cleanup() {
        search_.reset();
        owner_.reset();
    }

    void findsTheLastUnchangedSecondAndJumps_data() {
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("changeAt");
        QTest::addColumn<int>("expected");
        QTest::newRow("middle") << 8 * 3600 << 18 * 3600 << 12 * 3600 + 17 << 12 * 3600 + 16;
        QTest::newRow("at once") << 3600 << 7200 << 3601 << 3600;
        QTest::newRow("never") << 3600 << 7200 << 99999 << 7199;
        // Midnight is a result: it jumps.
        QTest::newRow("midnight") << 0 << 86399 << 1 << 0;
    }
    void findsTheLastUnchangedSecondAndJumps() {
        QFETCH(int, begin);
        QFETCH(int, end);
        QFETCH(int, changeAt);
        QFETCH(int, expected);
        FakePane pane(changeAt);
        const SystemTime b = Time(begin), e = Time(end);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        QVERIFY(wait_->isVisible());
        QVERIFY(pane.Enabled());
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QVERIFY(!wait_->isVisible());
        QVERIFY(!pane.Enabled());
        QCOMPARE(search_->Result(), std::optional<int>(expected));
        QVERIFY(search_->SeekCount() <= 18);  // the reference and at most 17 probes
        QTest::qWait(20);
        QCOMPARE(receiver_.seconds, std::vector<int>{expected});
    }

    // Each seek's own picture comes after a picture of the old position that was decoded after the seek
    // was issued: taken for the probe's, it would answer every probe with the previous one's position.
    // The stale picture comes before the seek has returned its serial, or after.
    void picturesOfEarlierSeeksNeverAnswerAProbe_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("after the seek returned") << 3;
    }
    void picturesOfEarlierSeeksNeverAnswerAProbe() {
        QFETCH(int, delayMs);
        FakePane pane(12 * 3600 + 17);
        pane.SetStalePictures(true, std::chrono::milliseconds(delayMs));
        const SystemTime b = Time(8 * 3600), e = Time(18 * 3600);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QCOMPARE(search_->Result(), std::optional<int>(12 * 3600 + 16));
        QTest::qWait(20);
        QCOMPARE(receiver_.seconds, std::vector<int>{12 * 3600 + 16});
    }

    void cancelAnsweredNoContinuesYesStopsWithoutJump() {
        FakePane pane(5000);
        pane.SetHeld(true);
        const SystemTime b = Time(3600), e = Time(7200);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));

        AnswerStopQuestion(QMessageBox::No);
        QTest::mouseClick(wait_->findChild<QPushButton*>(QString::number(kSearchCancelButton)),
                          Qt::LeftButton);
        QVERIFY(search_->Running());
        QVERIFY(wait_->isVisible());
        pane.SetHeld(false);
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QCOMPARE(search_->Result(), std::optional<int>(4999));
        QTest::qWait(20);
        QCOMPARE(receiver_.seconds, std::vector<int>{4999});

        receiver_.seconds.clear();
        pane.SetHeld(true);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        AnswerStopQuestion(QMessageBox::Yes);
        QTest::keyClick(wait_, Qt::Key_Escape);  // Escape is Cancel
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QVERIFY(!wait_->isVisible());
        QVERIFY(!pane.Enabled());
        QCOMPARE(search_->Result(), std::nullopt);
        pane.SetHeld(false);
        QTest::qWait(50);
        QVERIFY(receiver_.seconds.empty());
    }

    void secondStartIsRefusedAndChangesNothing() {
        FakePane pane(5000);
        FakePane other(10);
        pane.SetHeld(true);
        const SystemTime b = Time(3600), e = Time(7200), b2 = Time(100), e2 = Time(200);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        const uint64_t generation = search_->Generation();
        QVERIFY(!search_->Start(&other, &b2, &e2, &kArea));
        QCOMPARE(search_->Generation(), generation);
        QVERIFY(!other.Enabled());
        pane.SetHeld(false);
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QCOMPARE(search_->Result(), std::optional<int>(4999));
        QCOMPARE(other.Seeks(), 0);
    }

    void refusesMissingArgumentsAndSmallAreas() {
        FakePane pane(0);
        const SystemTime b = Time(3600), e = Time(7200);
        const SearchArea thin{0, 0, 40, 1};
        QVERIFY(!search_->Start(nullptr, &b, &e, &kArea));
        QVERIFY(!search_->Start(&pane, nullptr, &e, &kArea));
        QVERIFY(!search_->Start(&pane, &b, nullptr, &kArea));
        QVERIFY(!search_->Start(&pane, &b, &e, nullptr));
        QVERIFY(!search_->Start(&pane, &b, &e, &thin));
        QVERIFY(!search_->Start(&pane, &e, &b, &kArea));  // end before begin
        QVERIFY(!search_->Running());
        QVERIFY(!wait_->isVisible());
        QVERIFY(!pane.Enabled());
        QCOMPARE(pane.Seeks(), 0);
    }

    void paneThatNeverRendersEndsWithinTheTimeouts() {
        FakePane pane(5000);
        pane.SetSilent(true);
        const SystemTime b = Time(3600), e = Time(7200);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }, 3000ms));
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(search_->Result(), std::nullopt);  // no reference picture: no result, no jump
        QCOMPARE(pane.Seeks(), 1);
        QTest::qWait(20);
        QVERIFY(receiver_.seconds.empty());
    }

    void silentProbesCountAsUnchanged() {
        // The reference arrives, then the pane goes silent: each probe times out as a failed one.
        FakePane pane(0);
        const SystemTime b = Time(3600), e = Time(3610);
        pane.SetHeld(true);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        pane.SetHeld(false);
        QVERIFY(test::WaitForEvents([&] { return pane.Seeks() >= 2; }));
        pane.SetSilent(true);
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }, 5000ms));
        QVERIFY(search_->Result().has_value());
    }

    void lateDoneOfAStoppedSearchDoesNotEndTheNextOne() {
        FakePane pane(5000);
        pane.SetHeld(true);
        const SystemTime b = Time(3600), e = Time(7200);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        const uint64_t first = search_->Generation();
        search_->Stop();
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        // The stopped search's seek is still held: its picture comes while the next search waits for its
        // reference, and carries an earlier serial than the seek that search made.
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        QCoreApplication::postEvent(search_.get(), new SmartSearchDoneMessage(first));
        QTest::qWait(50);
        QVERIFY(search_->Running());
        QVERIFY(wait_->isVisible());
        pane.SetHeld(false);
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QCOMPARE(search_->Result(), std::optional<int>(4999));
    }

    void workerExceptionIsReportedAndEndsWithoutResult() {
        FakePane pane(5000);
        int seeks = 0;
        pane.SetSeekHook([&seeks] {
            if (++seeks == 3) throw std::runtime_error("plug-in failure");
        });
        const SystemTime b = Time(3600), e = Time(7200);
        StderrCapture capture;
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QCOMPARE(capture.Text(), std::string("##### [Kestrel] Thread_ImageSearch error!\n"));
        QCOMPARE(search_->Result(), std::nullopt);
        QVERIFY(!wait_->isVisible());
    }

    void stopWaitingForASlowSeekLogsOneLine() {
        // A seek that takes longer than the 1000 ms Stop waits quietly: it waits on and says so.
        FakePane pane(5000);
        std::atomic<bool> slow{false};
        pane.SetSeekHook([&slow] {
            if (slow) std::this_thread::sleep_for(1300ms);
        });
        pane.SetHeld(true);
        const SystemTime b = Time(3600), e = Time(7200);
        QVERIFY(search_->Start(&pane, &b, &e, &kArea));
        slow = true;
        pane.SetHeld(false);
        QVERIFY(test::WaitForEvents([&] { return pane.Seeks() >= 1; }));
        QTest::qWait(100);  // the worker is in its next, slow seek
        StderrCapture capture;
        search_->Stop();
        const std::string text = capture.Text();
        QVERIFY2(text.rfind("smart search: the worker took ", 0) == 0 &&
                     text.find(" ms to stop\n") != std::string::npos &&
                     std::count(text.begin(), text.end(), '\n') == 1,
                 text.c_str());
        QVERIFY(test::WaitForEvents([&] { return !search_->Running(); }));
        QCOMPARE(search_->Result(), std::nullopt);
    }

private:
    std::unique_ptr<QWidget> owner_;
    SearchWaitDialog* wait_ = nullptr;
    GotoReceiver receiver_;
    std::unique_ptr<SmartSearch> search_;
};

QTEST_MAIN(TstSmartSearch)
#include "tst_smart_search.moc"
