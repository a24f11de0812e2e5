/*
 * Backs the pacing log: a switch read once from the environment, a monotonic microsecond clock for
 * timing a cycle's phases, and the writer of one loss line on standard error.
 */
#include "pacing_log.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace kestrel {

bool PacingLogOn() {
    // A function-local static is initialised once, even with concurrent callers. Any non-empty
    // value not starting with '0' turns the log on: "1" or "yes" does, "0" or "" does not.
    static const bool on = [] {
        const char* value = std::getenv("KESTREL_PACING_LOG");
        return value && *value && *value != '0';
    }();
    return on;
}

int64_t PacingLogNowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds become microseconds; nanoseconds are truncated to whole microseconds.
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

void LogPacingLoss(const PacingLossLine& line) {
    std::fprintf(stderr,
                 "kestrel: pacing: channel %p picture %u shown %u ms late (%s), schedule restarted; read "
                 "%lld us, decode %lld us, previous render %lld us\n",
                 line.channel, line.timestamp, line.lateMs,
                 line.loss == Pacing::Loss::Wake ? "the sleep ended late" : "ready after its due tick",
                 static_cast<long long>(line.readUs), static_cast<long long>(line.decodeUs),
                 static_cast<long long>(line.previousRenderUs));
}

}  // namespace kestrel
