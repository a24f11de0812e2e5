/*
 * Wraps the process unit's kill and spawn calls with the relauncher's rules. EndProcess screens
 * the raw pid and hands process::EndProcess a check that MayEndProcess decides for the pid it is
 * given. StartDetached asks Spawn for a new session with null streams. EndOutcomeText gives the
 * words main prints.
 */
#include "restart.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kestrel::relauncher {

bool MayEndProcess(std::int64_t pid, std::optional<uid_t> ownerUid, pid_t self, uid_t selfUid,
                   bool selfIsRoot) {
    // Tested before the root case, so even root never ends init, a group or itself.
    if (pid <= 1 || pid == self) return false;
    if (selfIsRoot) return true;
    // An unknown owner uid refuses a caller that is not root.
    return ownerUid && *ownerUid == selfUid;
}

EndOutcome EndProcess(std::int64_t pid, std::uint32_t waitMs) {
    // A window's pid property is any 32-bit number; only a valid pid of another process goes on.
    if (pid <= 1 || pid > 0x7FFFFFFF || pid == getpid()) return EndOutcome::NotAllowed;
    // Clamped so that the cast to int cannot turn a large wait negative.
    const int boundedWaitMs = static_cast<int>(std::min<std::uint32_t>(waitMs, 0x7FFFFFFF));
    return process::EndProcess(static_cast<pid_t>(pid), boundedWaitMs, [](pid_t pinned) {
        return MayEndProcess(pinned, process::RealUserId(pinned), getpid(), getuid(), geteuid() == 0);
    });
}

std::optional<pid_t> StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   std::string& error) {
    process::SpawnOptions options;
    options.newSession = true;
    options.nullStreams = true;
    const process::SpawnResult started = process::Spawn(program, args, options);
    if (!started) {
        error = std::strerror(started.error);
        return std::nullopt;
    }
    return started.pid;
}

const char* EndOutcomeText(EndOutcome outcome) {
    switch (outcome) {
        case EndOutcome::Ended:
            return "ended";
        case EndOutcome::NotAllowed:
            return "not allowed to end it";
        case EndOutcome::StillRunning:
            return "still running after SIGKILL";
        case EndOutcome::Failed:
            return "cannot look at it";
        case EndOutcome::None:
            break;
    }
    return "nothing done";
}

}  // namespace kestrel::relauncher
