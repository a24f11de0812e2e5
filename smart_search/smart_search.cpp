/*
 * Runs a motion search on a worker thread that seeks a pane and waits for the pane's decode thread
 * to sample the picture each seek shows. A process-wide registry lets the static FrameCallback
 * find the search whose pane called it. Its mutex guards the fields both threads touch and is held
 * for the whole of OnFrame. Probe arms a numbered probe, seeks, then waits on wake_ until OnFrame
 * stores an Answer for that probe and that seek's serial. Worker takes the reference at the
 * range's begin and bisects the rest with Probe, and Start and the done message on the GUI thread
 * bracket each search, matched by generation.
 */
#include "smart_search.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <mutex>

namespace kestrel {
namespace {

// Every SmartSearch of the process; FrameCallback finds the one whose pane called it. Its lock is held
// while a picture is sampled, so a search never goes while its callback runs.
struct SearchRegistry {
    std::mutex mutex;
    std::vector<SmartSearch*> searches;
};

SearchRegistry& Registry() {
    // A function-local static: built on first use, shared by every SmartSearch in the process.
    static SearchRegistry registry;
    return registry;
}

// Seconds since midnight: 01:02:03 gives 3723; the date fields are ignored.
int SecondsOf(const SystemTime& t) { return (t.hour * 60 + t.minute) * 60 + t.second; }

SystemTime AtSecond(const SystemTime& day, int secondOfDay) {
    // AtSecond(day, 3723) keeps day's date and sets 01:02:03 with the last field zero.
    return SystemTime{day.year,
                      day.month,
                      day.dayOfWeek,
                      day.day,
                      static_cast<uint16_t>(secondOfDay / 3600),
                      static_cast<uint16_t>(secondOfDay % 3600 / 60),
                      static_cast<uint16_t>(secondOfDay % 60),
                      0};
}

}  // namespace

SmartSearch::SmartSearch(QObject* gotoTarget, SearchWaitView* view, SearchTimeouts timeouts)
    : gotoTarget_(gotoTarget), view_(view), timeouts_(timeouts) {
    SearchRegistry& registry = Registry();
    // Registered under the lock so that a FrameCallback already walking the list never sees it
    // half added.
    std::lock_guard lock(registry.mutex);
    registry.searches.push_back(this);
}

SmartSearch::~SmartSearch() {
    // The worker goes first because it calls pane_ and reads the fields released below.
    if (worker_.joinable()) {
        stop_ = true;
        wake_.Interrupt();
        worker_.join();
    }
    // running_ is still true when the worker has ended but its done message was not handled, so
    // the callback is removed in that case too.
    if (running_ && pane_ != nullptr) pane_->EnableMotionSearch(false);
    SearchRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // Once erased under the lock, no FrameCallback can reach this object.
    std::erase(registry.searches, this);
}

std::optional<int> SmartSearch::Result() const {
    const int result = result_.load();
    return result >= 0 ? std::optional<int>(result) : std::nullopt;
}

bool SmartSearch::Start(SearchPane* pane, const SystemTime* begin, const SystemTime* end,
                        const SearchArea* area) {
    if (running_ || pane == nullptr || begin == nullptr || end == nullptr || area == nullptr) return false;
    const std::optional<SearchArea> rounded = RoundSearchArea(*area);
    // Only the time of day is compared, so end's date plays no part; begin equal to end is
    // accepted.
    if (!rounded || SecondsOf(*end) < SecondsOf(*begin)) return false;
    // The worker of the previous search has posted its done message and is ending, if not ended.
    JoinWorker();

    begin_ = *begin;
    end_ = *end;
    // Reset before the worker starts, so a stop flag or wake from the previous search cannot end
    // this one.
    stop_ = false;
    result_ = -1;
    seeks_ = 0;
    wake_.Reset();
    {
        SearchRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        // These are written under the lock because the decode thread reads them in FrameCallback.
        pane_ = pane;
        callbackUser_ = pane->CallbackUser();
        referencePending_ = false;
        armedProbe_ = 0;
        armedSerial_ = 0;
        answer_ = Answer{};
        area_ = *rounded;
        // Sized for the largest grid, so any grid MakeSampleGrid returns fits without reallocating
        // while OnFrame may write.
        if (reference_.empty()) {
            reference_.resize(kMaxSampleCount);
            current_.resize(kMaxSampleCount);
        }
    }
    // The callback is installed before the worker exists, so the reference probe's picture can
    // already be sampled.
    pane->EnableMotionSearch(true);
    // Incremented before the thread captures it: done messages carrying an older generation are
    // ignored by OnDone.
    const uint64_t generation = ++generation_;
    try {
        worker_ = std::thread([this, generation] { Worker(generation); });
    } catch (const std::system_error&) {
        // The callback is removed again; running_ stays false, so the wait view is never shown.
        pane->EnableMotionSearch(false);
        return false;
    }
    running_ = true;
    if (view_ != nullptr) view_->ShowWait();
    return true;
}

void SmartSearch::Stop() {
    if (!running_) return;
    // The flag is set before the interrupt so the woken worker sees it and returns Stopped from
    // Probe.
    stop_ = true;
    wake_.Interrupt();
    const auto started = std::chrono::steady_clock::now();
    JoinWorker();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (waited > timeouts_.stopLog)
        std::fprintf(stderr, "smart search: the worker took %lld ms to stop\n",
                     static_cast<long long>(waited.count()));
    // Cleared after the join, so a result the worker stored before stopping is not jumped to.
    result_ = -1;
    // Posted with the current generation, so OnDone ends this search whichever of this and the
    // worker's message arrives first.
    QCoreApplication::postEvent(this, new SmartSearchDoneMessage(generation_));
}

void SmartSearch::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

bool SmartSearch::event(QEvent* event) {
    if (event->type() == static_cast<QEvent::Type>(kSmartSearchDone)) {
        OnDone(static_cast<SmartSearchDoneMessage*>(event)->Generation());
        return true;
    }
    return QObject::event(event);
}

void SmartSearch::OnDone(uint64_t generation) {
    // The worker and Stop each post one; only the first of the running search acts.
    if (!running_ || generation != generation_) return;
    running_ = false;
    // The worker posts its message as its last step, so this join waits at most for it to return.
    JoinWorker();
    pane_->EnableMotionSearch(false);
    {
        SearchRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        // With callbackUser_ null, FrameCallback no longer matches this search, even though the
        // object stays registered.
        callbackUser_ = nullptr;
    }
    if (const std::optional<int> result = Result(); result && gotoTarget_ != nullptr)
        QCoreApplication::postEvent(gotoTarget_, new GotoTimeMessage(*result));
    if (view_ != nullptr) view_->HideWait();
}

void SmartSearch::FrameCallback(void* user, uint8_t* data, int32_t format, int32_t width, int32_t height,
                                int32_t pitch) {
    try {
        SearchRegistry& registry = Registry();
        // The lock is held through OnFrame, so Probe, Start and OnDone cannot change the armed
        // fields or buffers while a picture is sampled.
        std::lock_guard lock(registry.mutex);
        for (SmartSearch* search : registry.searches) {
            // A search that is not running has callbackUser_ null and is skipped; the first match
            // handles the picture.
            if (search->callbackUser_ != nullptr && search->callbackUser_ == user) {
                search->OnFrame(Frame{data, format, width, height, pitch});
                return;
            }
        }
    } catch (...) {
        // No exception leaves the callback; the picture then goes without an answer and the probe
        // times out.
        std::fputs("##### [Kestrel] Callback_ImageSearch error!\n", stderr);
    }
}

void SmartSearch::OnFrame(const Frame& frame) {
    const uint64_t probe = armedProbe_;
    if (probe == 0) return;  // no probe waits
    const uint64_t serial = pane_->PictureSerial();
    // Another seek's picture, or the probe has its picture already.
    if (armedSerial_ != 0 && serial != armedSerial_) return;
    // The first picture of the seek is kept, so a later one of the same seek cannot resample the
    // reference or replace the outcome.
    if (answer_.probe == probe && answer_.serial == serial) return;
    // The grid is rebuilt from this frame's size; an empty grid or an unknown format leaves the
    // outcome Failed.
    const SampleGrid grid = MakeSampleGrid(area_, frame.width, frame.height);
    ProbeOutcome outcome = ProbeOutcome::Failed;
    if (grid.Count() > 0 && CanSample(frame.format)) {
        if (referencePending_) {
            SamplePicture(frame.data, frame.format, frame.pitch, grid, reference_.data());
            referenceGrid_ = grid;
            outcome = ProbeOutcome::Unchanged;
        } else if (grid.area != referenceGrid_.area || grid.step != referenceGrid_.step) {
            outcome = ProbeOutcome::Changed;  // another picture size: not the same picture any more
        } else {
            SamplePicture(frame.data, frame.format, frame.pitch, grid, current_.data());
            outcome = SamplesDiffer(reference_.data(), current_.data(), grid.Count())
                          ? ProbeOutcome::Changed
                          : ProbeOutcome::Unchanged;
        }
    }
    answer_ = Answer{probe, serial, outcome};
    // Set after the answer is stored, so the worker that wakes finds it.
    wake_.Set();
}

ProbeOutcome SmartSearch::Probe(int secondOfDay, std::chrono::milliseconds timeout, bool reference) {
    if (stop_) return ProbeOutcome::Stopped;
    // Pre-incremented, so no probe is 0, the value that means none is armed.
    const uint64_t probe = ++probeSerial_;
    SearchRegistry& registry = Registry();
    {
        std::lock_guard lock(registry.mutex);
        // Armed before the seek, because the seek's picture may be delivered before SeekTo
        // returns.
        referencePending_ = reference;
        armedProbe_ = probe;
        armedSerial_ = 0;
    }
    // Counted even when the seek fails.
    ++seeks_;
    uint64_t serial = 0;
    std::optional<ProbeOutcome> outcome;
    if (pane_->SeekTo(AtSecond(begin_, secondOfDay), serial)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        {
            std::lock_guard lock(registry.mutex);
            // From here only the picture of this seek can answer.
            armedSerial_ = serial;
        }
        for (;;) {
            // Reset before the answer is checked, so a Set that follows the check still wakes the
            // wait below.
            wake_.Reset();
            {
                std::lock_guard lock(registry.mutex);
                if (answer_.probe == probe && answer_.serial == serial) {
                    outcome = answer_.outcome;
                    break;
                }
            }
            // When WaitUntil returns false the loop ends with no outcome, which becomes Failed, or
            // Stopped if stop_ is set.
            if (!wake_.WaitUntil(deadline, stop_)) break;
        }
    }
    {
        std::lock_guard lock(registry.mutex);
        // Disarmed, so pictures that arrive after the probe ends change nothing.
        referencePending_ = false;
        armedProbe_ = 0;
        armedSerial_ = 0;
    }
    if (stop_) return ProbeOutcome::Stopped;
    return outcome.value_or(ProbeOutcome::Failed);
}

void SmartSearch::Worker(uint64_t generation) {
    try {
        // Without a reference picture there is nothing to compare with: no result.
        if (Probe(SecondsOf(begin_), timeouts_.reference, true) == ProbeOutcome::Unchanged) {
            const BisectionResult found = Bisect(SecondsOf(begin_), SecondsOf(end_), [this](int second) {
                return Probe(second, timeouts_.probe, false);
            });
            // A stop that came during the search leaves result_ at -1.
            if (found.second && !stop_) result_ = *found.second;
        }
    } catch (...) {
        std::fputs("##### [Kestrel] Thread_ImageSearch error!\n", stderr);
    }
    // Posted even after an exception, so the GUI thread always ends the search.
    QCoreApplication::postEvent(this, new SmartSearchDoneMessage(generation));
}

}  // namespace kestrel
