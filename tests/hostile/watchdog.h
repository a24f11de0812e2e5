// A bound on every call into the program under test: Guard arms it for one step, and a step that has
// not returned when its time is up ends the process with the step's name (a hang is a failure that
// names itself instead of a test time-out).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace kestrel::test {

class Watchdog {
public:
    Watchdog() : thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Runs `step`; the process ends when it takes longer than `bound`.
    template <typename Step>
    void Guard(const std::string& name, std::chrono::milliseconds bound, Step&& step) {
        {
            std::lock_guard lock(mutex_);
            name_ = name;
            deadline_ = std::chrono::steady_clock::now() + bound;
            armed_ = true;
        }
        changed_.notify_all();
        step();
        {
            std::lock_guard lock(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!ending_) {
            if (!armed_) {
                changed_.wait(lock);
                continue;
            }
            if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                std::chrono::steady_clock::now() >= deadline_) {
                std::fprintf(stderr, "watchdog: '%s' did not return within its bound\n", name_.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool ending_ = false;
    std::string name_;
    std::chrono::steady_clock::time_point deadline_{};
    std::thread thread_;
};

}  // namespace kestrel::test
