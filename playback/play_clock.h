// The millisecond tick and the pacing sleep of a decode channel, replaceable so that tests control time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kestrel {

class PlayClock {
public:
    virtual ~PlayClock() = default;
    // A monotonic millisecond tick that wraps around at 2^32.
    virtual uint32_t TickMs() = 0;
    // Sleeps waitMs with `lock` held on entry and exit, returning early once `interrupted()` is true;
    // the channel notifies `wake` on every command.
    virtual void Sleep(uint32_t waitMs, std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                       const std::function<bool()>& interrupted) = 0;
    // Microseconds the calling thread has spent ready to run but waiting for a processor, since it
    // started; 0 where that is not known. Tells a sleep that ended late because every processor was busy
    // from a timer that woke late.
    virtual uint64_t WaitedForProcessorUs() { return 0; }
};

// The decoder library's tick and a real wait.
class SystemPlayClock final : public PlayClock {
public:
    uint32_t TickMs() override;
    void Sleep(uint32_t waitMs, std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
               const std::function<bool()>& interrupted) override;
    // The kernel's scheduler statistics of the thread (/proc/thread-self/schedstat), read through a
    // descriptor each thread opens once.
    uint64_t WaitedForProcessorUs() override;
};

}  // namespace kestrel
