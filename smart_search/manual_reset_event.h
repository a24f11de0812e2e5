// An event that stays set until it is reset, with waits that also end on a stop flag or a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrel {

class ManualResetEvent {
public:
    void Set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    // Wakes every wait, so that it looks at the stop flag, without setting the event.
    void Interrupt() {
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }
    // True when the event is set; false when `stop` became true or `timeout` passed first.
    bool WaitFor(std::chrono::milliseconds timeout, const std::atomic<bool>& stop) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return set_ || stop.load(); });
        return set_ && !stop.load();
    }
    // The same with a deadline.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return set_ || stop.load(); });
        return set_ && !stop.load();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace kestrel
