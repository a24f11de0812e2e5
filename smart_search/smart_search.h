// The smart search: finds, within a time range of one day, the last second at which an area of one
// pane's picture still looked as it did at the start of the range. A worker thread bisects the range by
// seeking the pane; the pane's decode thread samples each new picture through FrameCallback; the GUI
// thread starts and stops the search and handles its done message, which jumps the main window to the
// result. No widgets here: the wait dialog is behind SearchWaitView.
#pragma once

#include <ppi.h>

#include <QEvent>
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "bisection.h"
#include "manual_reset_event.h"
#include "search_sampling.h"
#include "window_message.h"

namespace kestrel {

// What the search needs of the pane it searches.
class SearchPane {
public:
    virtual ~SearchPane() = default;
    // Any thread (the worker calls it): shows the picture at that time and halts there; false when no
    // recording covers it.
    virtual bool SeekTo(const SystemTime& time) = 0;
    // Installs or removes SmartSearch::FrameCallback on the pane's decode thread; removing returns only
    // once no call of it runs.
    virtual void EnableMotionSearch(bool enable) = 0;
    // The user value the pane's decode thread calls FrameCallback with.
    virtual const void* CallbackUser() const = 0;
};

// The wait dialog as the search sees it (GUI thread).
class SearchWaitView {
public:
    virtual ~SearchWaitView() = default;
    virtual void ShowWait() = 0;
    virtual void HideWait() = 0;
};

struct SearchTimeouts {
    // The reference picture at the start of the range: without it the search ends with no result.
    std::chrono::milliseconds reference{5000};
    // A probe's picture: without it the probe counts as failed (unchanged).
    std::chrono::milliseconds probe{5000};
    // Stop logs a line when joining the worker takes longer (a plug-in call that does not return).
    std::chrono::milliseconds stopLog{1000};
};

// Posted by the worker when it ends and by Stop; carries the search it belongs to.
class SmartSearchDoneMessage final : public WindowMessageEvent {
public:
    explicit SmartSearchDoneMessage(uint64_t generation)
        : WindowMessageEvent(kSmartSearchDone), generation_(generation) {}
    uint64_t Generation() const { return generation_; }

private:
    uint64_t generation_ = 0;
};

// Threads: the GUI thread except where a method says otherwise.
class SmartSearch : public QObject {
    Q_OBJECT

public:
    // `gotoTarget` receives the result as a GotoTimeMessage; `view` is shown while a search runs.
    SmartSearch(QObject* gotoTarget, SearchWaitView* view, SearchTimeouts timeouts = {});
    // Stops a running search and joins its worker.
    ~SmartSearch() override;
    SmartSearch(const SmartSearch&) = delete;
    SmartSearch& operator=(const SmartSearch&) = delete;

    // Searches the date of `begin` from begin's to end's hour, minute and second on `area` (picture
    // pixels) of `pane`. False, and nothing changes, when a search runs, an argument is missing, end is
    // before begin, the area is smaller than 2 x 2 pixels or the worker cannot start.
    bool Start(SearchPane* pane, const SystemTime* begin, const SystemTime* end, const SearchArea* area);
    // Ends a running search without a result: sets the stop flag, wakes the worker and joins it, then
    // posts the done message.
    void Stop();
    // A search runs: started and its done message not handled yet (the wait dialog is shown).
    bool Running() const { return running_; }
    // The search's answer so far (seconds of the day); none while running without one, when stopped, or
    // when the reference picture never came.
    std::optional<int> Result() const;
    // Moved on by every Start; done messages of other generations change nothing.
    uint64_t Generation() const { return generation_; }
    // Seeks of the last search (the reference's and the probes'). Any thread.
    int SeekCount() const { return seeks_.load(); }

    // The pane decode thread's hook for every new picture (the ImageCallback signature); `user` selects
    // the search whose pane it is. Exceptions are caught and reported on stderr.
    static void FrameCallback(void* user, uint8_t* data, int32_t format, int32_t width, int32_t height,
                              int32_t pitch);

protected:
    bool event(QEvent* event) override;

private:
    struct Frame {
        const uint8_t* data;
        int32_t format, width, height, pitch;
    };
    void OnFrame(const Frame& frame);  // the registry's lock held
    void Worker(uint64_t generation);
    ProbeOutcome Probe(int secondOfDay, std::chrono::milliseconds timeout);
    void OnDone(uint64_t generation);
    void JoinWorker();

    QObject* gotoTarget_ = nullptr;
    SearchWaitView* view_ = nullptr;
    const SearchTimeouts timeouts_;

    // GUI thread; the worker reads them between Start and its end.
    SearchPane* pane_ = nullptr;
    SystemTime begin_{};
    SystemTime end_{};
    bool running_ = false;
    uint64_t generation_ = 0;
    std::thread worker_;

    // The registry's lock guards these (the decode thread reads them in FrameCallback).
    const void* callbackUser_ = nullptr;
    SearchArea area_{};
    SampleGrid referenceGrid_{};
    // Sized once and kept until the object goes.
    std::vector<uint8_t> reference_;
    std::vector<uint8_t> current_;

    ManualResetEvent wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> referencePending_{false};
    // The probe the next picture answers (0: none), the last one answered, and its outcome. Each probe
    // has its own number, so a picture decoded for an earlier probe never answers a later one.
    std::atomic<uint64_t> armedProbe_{0};
    std::atomic<uint64_t> answeredProbe_{0};
    std::atomic<ProbeOutcome> outcome_{ProbeOutcome::Failed};
    uint64_t probeSerial_ = 0;  // the worker's
    std::atomic<int> result_{-1};
    std::atomic<int> seeks_{0};
};

}  // namespace kestrel
