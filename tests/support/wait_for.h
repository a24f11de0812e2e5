// Deadline polls for tests: wait until a condition holds, never longer than a deadline.
#pragma once

#include <chrono>
#include <thread>

namespace kestrel::test {

// Sleeps between polls; the default for tests without an event loop.
struct SleepBetweenPolls {
    void operator()(std::chrono::milliseconds interval) const { std::this_thread::sleep_for(interval); }
};

// Calls `done` until it returns true or `timeout` has passed, pausing `interval` between calls with
// `pause`. True when `done` held; `done` is called once more at the deadline.
template <typename Done, typename Pause = SleepBetweenPolls>
bool WaitFor(Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
             std::chrono::milliseconds interval = std::chrono::milliseconds(1), Pause pause = {}) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pause(interval);
    }
    return true;
}

}  // namespace kestrel::test
