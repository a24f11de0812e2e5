// The relauncher's restart steps: ending the watched window's process and starting the program. The
// process work itself is the process unit's (kestrel_process); this file holds the relauncher's rules.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace kestrel::relauncher {

// Whom the relauncher may end: never pid 0 or 1 or a negative pid (those name groups or init), never
// itself, and only a process of its own user unless it runs as root.
bool MayEndProcess(std::int64_t pid, std::optional<uid_t> ownerUid, pid_t self, uid_t selfUid,
                   bool selfIsRoot);

using EndOutcome = process::EndOutcome;

// Sends SIGKILL (through a pidfd, so a reused pid is never hit) when MayEndProcess allows it for the
// process's real user id, and waits up to waitMs for the end.
EndOutcome EndProcess(std::int64_t pid, std::uint32_t waitMs);

// Starts the program (a path, not searched in PATH) with the arguments, detached: a session of its own,
// standard streams on /dev/null, no other inherited descriptor, default signal handling. Returns the
// child's pid, or nothing with the reason in `error`.
std::optional<pid_t> StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   std::string& error);

const char* EndOutcomeText(EndOutcome outcome);

}  // namespace kestrel::relauncher
