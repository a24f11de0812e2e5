// The watch: ping the window every few seconds and decide when it is gone or has stopped answering.
// The display side sits behind WatchedWindow and the time behind Clock, so the logic runs on fakes.
#pragma once

#include <cstdint>

namespace kestrel::relauncher {

// What the display reported during one wait.
struct DisplayNews {
    bool answered = false;  // the window answered a ping
    bool gone = false;      // the window was destroyed, or a request on it failed with "no such window"
};

class WatchedWindow {
public:
    virtual ~WatchedWindow() = default;
    // Whether the window can be asked if it answers; otherwise only its existence is watched.
    virtual bool answersPing() const = 0;
    virtual void sendPing() = 0;
    // Asks the display whether the window still exists; the answer arrives through wait().
    virtual void checkExists() = 0;
    // Waits up to timeoutMs for news about the window and returns early when there is some.
    virtual DisplayNews wait(std::uint32_t timeoutMs) = 0;
};

// A monotonic millisecond clock; differences are taken in unsigned 32 bits, so wrap-around is harmless.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t nowMs() = 0;
};

class SteadyClock final : public Clock {
public:
    std::uint32_t nowMs() override;
};

struct WatchTiming {
    std::uint32_t pingIntervalMs = 3000;
    std::uint32_t answerTimeoutMs = 10000;
};

enum class WatchResult {
    None = 0,
    WindowGone,
    NotAnswering,
};

// Runs until the window is gone or, when it answers pings, until answerTimeoutMs have passed since its
// last answer (since the start before the first one). A ping goes out at once and then every
// pingIntervalMs; a window that does not answer pings gets an existence check at the same pace.
WatchResult WatchWindow(WatchedWindow& window, Clock& clock, const WatchTiming& timing = {});

}  // namespace kestrel::relauncher
