// A tick that moves only when the channel sleeps: decoding takes no time, and every wait is noted.
#pragma once

#include <play_clock.h>

#include <atomic>
#include <mutex>
#include <vector>

class FakeClock final : public kestrel::PlayClock {
public:
    // lateMs: how much later than asked every sleep ends, like a timer on a busy machine.
    explicit FakeClock(uint32_t start = 100000, uint32_t lateMs = 0) : tick_(start), lateMs_(lateMs) {}

    uint32_t TickMs() override { return tick_.load(); }
    // Time that passes outside the sleeps, as a slow read or decode, or a thread waiting for a processor.
    void Advance(uint32_t ms) { tick_.fetch_add(ms); }
    void Sleep(uint32_t waitMs, std::unique_lock<std::mutex>&, std::condition_variable&,
               const std::function<bool()>& interrupted) override {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(waitMs);
            cutShort_.push_back(interrupted());
        }
        tick_.fetch_add(waitMs + lateMs_);
        queuedUs_.fetch_add(uint64_t{queuedMs_.load()} * 1000);
    }

    uint64_t WaitedForProcessorUs() override { return queuedUs_.load(); }
    // How much of every sleep's lateness the thread spends waiting for a processor.
    void SetQueuedMs(uint32_t ms) { queuedMs_.store(ms); }

    std::vector<uint32_t> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

    // For each sleep: whether a command had already ended it when it began.
    std::vector<bool> cutShort() const {
        std::lock_guard lock(mutex_);
        return cutShort_;
    }

private:
    std::atomic<uint32_t> tick_;
    const uint32_t lateMs_;
    std::atomic<uint32_t> queuedMs_{0};
    std::atomic<uint64_t> queuedUs_{0};
    mutable std::mutex mutex_;
    std::vector<uint32_t> waits_;
    std::vector<bool> cutShort_;
};
