#include "scrub_slots.h"

#include <algorithm>

namespace kestrel {

ScrubSlot::ScrubSlot(Seek seek) : seek_(std::move(seek)) {}

ScrubSlot::~ScrubSlot() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScrubSlot::Request(const ScrubRequest& request) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        ++stats_.requests;
        if (pending_) ++stats_.replaced;
        pending_ = request;
        stats_.maxPending = std::max(stats_.maxPending, 1);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

void ScrubSlot::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || pending_.has_value(); });
        if (stop_) break;
        const ScrubRequest request = *pending_;
        pending_.reset();
        running_ = true;
        lock.unlock();
        seek_(request);
        lock.lock();
        running_ = false;
        ++stats_.seeks;
        if (!pending_) idle_.notify_all();
    }
    running_ = false;
    idle_.notify_all();
}

bool ScrubSlot::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return !running_ && !pending_; });
}

ScrubSlot::Stats ScrubSlot::GetStats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void ScrubSlots::Reset(SeekFactory factory) {
    slots_.clear();  // each waits for its running seek
    factory_ = std::move(factory);
}

void ScrubSlots::Request(int pane, const ScrubRequest& request) {
    if (!factory_ || pane < 0) return;
    if (slots_.size() <= static_cast<std::size_t>(pane)) slots_.resize(static_cast<std::size_t>(pane) + 1);
    auto& slot = slots_[static_cast<std::size_t>(pane)];
    if (!slot) slot = std::make_unique<ScrubSlot>(factory_(pane));
    slot->Request(request);
}

bool ScrubSlots::WaitIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const auto& slot : slots_) {
        if (!slot) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!slot->WaitIdle(std::max(left, std::chrono::milliseconds(0)))) return false;
    }
    return true;
}

ScrubSlot::Stats ScrubSlots::GetStats(int pane) const {
    if (pane < 0 || static_cast<std::size_t>(pane) >= slots_.size() ||
        !slots_[static_cast<std::size_t>(pane)])
        return {};
    return slots_[static_cast<std::size_t>(pane)]->GetStats();
}

}  // namespace kestrel
