#include "play_clock.h"

#include <dplay.h>

#include <chrono>

namespace kestrel {

uint32_t SystemPlayClock::TickMs() { return dplayTickGet(); }

void SystemPlayClock::Sleep(uint32_t waitMs, std::unique_lock<std::mutex>& lock,
                            std::condition_variable& wake, const std::function<bool()>& interrupted) {
    wake.wait_for(lock, std::chrono::milliseconds(waitMs), interrupted);
}

}  // namespace kestrel
