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
    // recording covers it. `serial` receives the seek's number: the picture the seek shows carries it.
    virtual bool SeekTo(const SystemTime& time, uint64_t& serial) = 0;
    // Inside FrameCallback, on the pane's decode thread: the number of the seek whose picture is being
    // delivered. A picture read before a seek (a previous seek's, a late frame of the old position)
    // carries an earlier number than that seek's.
    virtual uint64_t PictureSerial() const = 0;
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
    // Seeks the pane and waits for that seek's picture; `reference` samples it as the reference.
    ProbeOutcome Probe(int secondOfDay, std::chrono::milliseconds timeout, bool reference);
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

    // The picture that answered a probe: the probe, the pane's serial of the picture, the outcome.
    struct Answer {
        uint64_t probe = 0;
        uint64_t serial = 0;
        ProbeOutcome outcome = ProbeOutcome::Failed;
    };

    // The registry's lock guards these (the decode thread reads them in FrameCallback, the worker arms
    // and reads the probes).
    const void* callbackUser_ = nullptr;
    SearchArea area_{};
    SampleGrid referenceGrid_{};
    // Sized once and kept until the object goes.
    std::vector<uint8_t> reference_;
    std::vector<uint8_t> current_;
    bool referencePending_ = false;
    // The probe that pictures answer (0: none) and the serial of its seek (0: the seek has not returned
    // yet). A probe takes only a picture of its own seek: until the seek's serial is known, each picture
    // answers in place of the one before, and the worker accepts the answer only when its serial is the
    // seek's; serials only grow on a pane, so the seek's own picture comes after any stale one.
    uint64_t armedProbe_ = 0;
    uint64_t armedSerial_ = 0;
    Answer answer_;

    ManualResetEvent wake_;
    std::atomic<bool> stop_{false};
    uint64_t probeSerial_ = 0;  // the worker's
    std::atomic<int> result_{-1};
    std::atomic<int> seeks_{0};
};

}  // namespace kestrel
