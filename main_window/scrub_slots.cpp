/*
 * Keeps scrubbing responsive by holding at most one waiting seek request per pane. `Request`
 * overwrites the slot's single pending request and hands the pool a turn task only when none is
 * already queued or running. `Turn` runs the seek outside the lock, then either posts itself again
 * for a newer request or clears `queued` and wakes waiters. All of this lives in a shared `State`,
 * so a turn task that outlives its slot finds `stop` set and does nothing. `ScrubSlots` holds one
 * lazily made slot per pane index, built from the current factory.
 */
#include "scrub_slots.h"

#include <algorithm>
#include <utility>

namespace kestrel {

// The state is held through a `shared_ptr` so that each task handed to the pool keeps it alive
// after the slot itself is gone.
ScrubSlot::ScrubSlot(Seek seek, WorkerPool& pool)
    : state_(std::make_shared<State>(std::move(seek))), pool_(pool) {}

ScrubSlot::~ScrubSlot() {
    std::unique_lock lock(state_->mutex);
    // `Turn` checks `stop` each time it takes the lock, so no seek starts after this point.
    state_->stop = true;
    // A request dropped here is not counted in `stats.replaced`.
    state_->pending.reset();
    // A turn still queued finds the slot stopped; only a running seek is waited for.
    state_->idle.wait(lock, [&] { return !state_->running; });
}

void ScrubSlot::Request(const ScrubRequest& request) {
    bool queue = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop) return;
        ++state_->stats.requests;
        if (state_->pending) ++state_->stats.replaced;
        state_->pending = request;
        state_->stats.maxPending = std::max(state_->stats.maxPending, 1);
        // Only the call that flips `queued` from false to true posts a task, so at most one turn
        // per slot is in the pool at once. Further requests only overwrite `pending`.
        queue = !std::exchange(state_->queued, true);
    }
    if (queue) pool_.Post([state = state_, &pool = pool_] { Turn(state, pool); });
}

void ScrubSlot::Turn(const std::shared_ptr<State>& state, WorkerPool& pool) {
    std::unique_lock lock(state->mutex);
    // `pending` can be empty here if the destructor reset it before this turn ran.
    if (!state->stop && state->pending) {
        // The request is copied and the optional cleared before unlocking, so a `Request` arriving
        // during the seek fills `pending` again rather than being lost.
        const ScrubRequest request = *state->pending;
        state->pending.reset();
        state->running = true;
        lock.unlock();
        state->seek(request);
        lock.lock();
        // `running` is cleared under the lock, and the destructor's wait depends on it.
        state->running = false;
        ++state->stats.seeks;
    }
    // Posting a new turn instead of looping lets tasks of other panes' slots run between two seeks
    // of this one.
    if (!state->stop && state->pending) {
        // A newer request came during the seek: it waits its turn behind the other panes' slots.
        lock.unlock();
        pool.Post([state, &pool] { Turn(state, pool); });
        return;
    }
    // `queued` is cleared only here, when nothing is left to run or the slot is stopped, so the
    // next `Request` posts a fresh turn.
    state->queued = false;
    state->idle.notify_all();
}

bool ScrubSlot::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, timeout, [&] {
        // Idle means no seek running, none pending and no turn queued. The predicate is checked on
        // entry and again on each `notify_all` from `Turn`.
        return !state_->running && !state_->pending && (!state_->queued || state_->stop);
    });
}

ScrubSlot::Stats ScrubSlot::GetStats() const {
    std::lock_guard lock(state_->mutex);
    return state_->stats;
}

void ScrubSlots::Reset(SeekFactory factory) {
    // Clearing before replacing the factory means every old slot's running seek has ended before
    // new slots can be made.
    slots_.clear();  // each waits for its running seek
    factory_ = std::move(factory);
}

void ScrubSlots::Request(int pane, const ScrubRequest& request) {
    if (!factory_ || pane < 0) return;
    // Growing fills the new entries with null. For example, pane 3 in an empty vector gives size 4
    // with entries 0 to 2 empty until requested.
    if (slots_.size() <= static_cast<std::size_t>(pane)) slots_.resize(static_cast<std::size_t>(pane) + 1);
    auto& slot = slots_[static_cast<std::size_t>(pane)];
    if (!slot) slot = std::make_unique<ScrubSlot>(factory_(pane));
    slot->Request(request);
}

bool ScrubSlots::WaitIdle(std::chrono::milliseconds timeout) {
    // One deadline covers all slots: with 100 ms and a first slot idle after 70 ms, the next gets
    // about 30 ms. Once the deadline has passed, each remaining slot gets a zero wait, which only
    // tests whether it is idle.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const auto& slot : slots_) {
        if (!slot) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!slot->WaitIdle(std::max(left, std::chrono::milliseconds(0)))) return false;
    }
    return true;
}

// A negative index, one past the end, or a pane never requested gives zeroed stats.
ScrubSlot::Stats ScrubSlots::GetStats(int pane) const {
    if (pane < 0 || static_cast<std::size_t>(pane) >= slots_.size() ||
        !slots_[static_cast<std::size_t>(pane)])
        return {};
    return slots_[static_cast<std::size_t>(pane)]->GetStats();
}

}  // namespace kestrel
