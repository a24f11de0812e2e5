/*
 * Implements the steady clock and the watch loop, which alternates between probing the window and
 * waiting on it, each wait sized to end by the next probe or the answer deadline.
 */
#include "watch.h"

#include <algorithm>
#include <chrono>

namespace kestrel::relauncher {

std::uint32_t SteadyClock::nowMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

WatchResult WatchWindow(WatchedWindow& window, Clock& clock, const WatchTiming& timing) {
    const bool pinging = window.answersPing();
    const std::uint32_t start = clock.nowMs();
    std::uint32_t lastAnswer = start;
    std::uint32_t lastProbe = start;
    bool probeDue = true;
    for (;;) {
        const std::uint32_t now = clock.nowMs();
        const std::uint32_t silentMs = now - lastAnswer;
        if (pinging && silentMs >= timing.answerTimeoutMs) return WatchResult::NotAnswering;
        if (probeDue || now - lastProbe >= timing.pingIntervalMs) {
            if (pinging)
                window.sendPing();
            else
                window.checkExists();
            lastProbe = now;
            probeDue = false;
        }
        // Time left until the next probe; right after probing this is the full pingIntervalMs.
        std::uint32_t waitMs = timing.pingIntervalMs - std::min(now - lastProbe, timing.pingIntervalMs);
        // silentMs is below answerTimeoutMs here, or the check above would have returned; e.g.
        // 8500 of 10000 silent caps a 3000 wait at 1500.
        if (pinging) waitMs = std::min(waitMs, timing.answerTimeoutMs - silentMs);
        const DisplayNews news = window.wait(waitMs);
        if (news.gone) return WatchResult::WindowGone;
        // The clock is read again so the answer counts from when wait returned, not from the start
        // of the loop.
        if (news.answered) lastAnswer = clock.nowMs();
    }
}

}  // namespace kestrel::relauncher
