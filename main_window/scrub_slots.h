// The seeks of a timeline drag, one slot per pane: the slot runs one seek at a time on a worker of the
// shared pool (playback/parallel_for.h), and a request that comes while one runs waits in a single place
// that any newer request takes over (the newest wins). A pane therefore never has more than one seek
// pending behind the one running, and the user-interface thread never waits for a seek while the pointer
// moves. The slots start no threads: after each seek a slot with a new request queues itself behind the
// other panes' slots, so a few workers serve every pane in turn.
#pragma once

#include <ppi.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "parallel_for.h"
#include "play_mode.h"

namespace kestrel {

struct ScrubRequest {
    SystemTime time{};
    bool exact = false;  // the second itself (the release), not the nearest key frame (the drag)
    // The transport state the pane takes after the seek (the release of a drag that began while playing).
    std::optional<PlayMode> then;
};

class ScrubSlot {
public:
    // Runs on a worker of the pool, one call at a time.
    using Seek = std::function<void(const ScrubRequest&)>;

    struct Stats {
        uint64_t requests = 0;  // Request calls
        uint64_t seeks = 0;     // seeks run
        uint64_t replaced = 0;  // pending requests a newer one took over before they ran
        int maxPending = 0;     // the most requests ever waiting at once (behind the running seek)
    };

    explicit ScrubSlot(Seek seek, WorkerPool& pool = WorkerPool::Shared());
    // Waits for the running seek; a pending one is dropped, and the seek is never called again.
    ~ScrubSlot();
    ScrubSlot(const ScrubSlot&) = delete;
    ScrubSlot& operator=(const ScrubSlot&) = delete;

    void Request(const ScrubRequest& request);
    // True once no seek runs or waits.
    bool WaitIdle(std::chrono::milliseconds timeout);
    Stats GetStats() const;

private:
    // What a queued turn of the slot uses; the pool's task holds it, so a turn that comes after the slot
    // ended finds it stopped and returns.
    struct State {
        explicit State(Seek s) : seek(std::move(s)) {}
        Seek seek;
        std::mutex mutex;
        std::condition_variable idle;
        std::optional<ScrubRequest> pending;
        bool queued = false;  // a turn is queued in the pool or running
        bool running = false;
        bool stop = false;
        Stats stats;
    };
    // One turn on a worker: runs the pending request, then queues the slot again when a newer one came.
    static void Turn(const std::shared_ptr<State>& state, WorkerPool& pool);

    std::shared_ptr<State> state_;
    WorkerPool& pool_;
};

// The slots of the panes, by pane index; a slot exists from the first request for its pane.
class ScrubSlots {
public:
    using SeekFactory = std::function<ScrubSlot::Seek(int pane)>;

    // Ends every slot (waiting for their running seeks) and sets how the new ones seek.
    void Reset(SeekFactory factory = {});
    // Nothing without a factory.
    void Request(int pane, const ScrubRequest& request);
    bool WaitIdle(std::chrono::milliseconds timeout);
    // The stats of pane's slot (zeros when it has none).
    ScrubSlot::Stats GetStats(int pane) const;

private:
    SeekFactory factory_;
    std::vector<std::unique_ptr<ScrubSlot>> slots_;
};

}  // namespace kestrel
