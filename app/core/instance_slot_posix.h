// The operating-system side of the single-instance slot: the private folder that holds the slots, the
// lock file held with flock, the credentials of the process behind a local socket, and the rule for
// ending a hung owner. Everything POSIX/Linux-specific of the guard lives here; the process work itself
// (pidfds, /proc) is the process unit's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "process.h"

namespace kestrel::instance_slot {

// The folder for the slots: $XDG_RUNTIME_DIR when set, else Qt's runtime location (which Qt creates
// as a 0700 folder of the user). Empty, with the reason in `why`, when the folder is not absolute, not
// a folder, not owned by the user or open to group or others: a slot there could be read or replaced
// by someone else.
std::string SlotFolder(std::string& why);

// The canonical path of the running program file.
std::string OwnProgramPath();

// The lock file of a slot, held with flock for the life of the owner. Closed on destruction.
class SlotLock {
public:
    SlotLock() = default;
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

    // Opens (creating it 0600 when missing) the lock file; false when it cannot be opened or is not a
    // plain file (a symbolic link is refused).
    bool Open(const std::string& path);
    // Takes the lock without waiting; true when it is now ours.
    bool TryLock();
    bool IsLocked() const { return locked_; }

private:
    process::UniqueFd fd_;
    bool locked_ = false;
};

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The process and user that created the listening end of a connected local socket (SO_PEERCRED).
std::optional<PeerCredentials> PeerOfSocket(std::intptr_t socketDescriptor);

// Ended: the process is gone (killed by us, or it ended by itself); NotAllowed: not a process of this
// user running this program file, or this very process; Failed: it could not be inspected or
// signalled; StillRunning: killed, but it did not end within the wait.
using EndOutcome = process::EndOutcome;

// Kills the peer with SIGKILL when it is a process other than this one, of the same user (its real user
// id), running the same program file as this process (its /proc/<pid>/exe is the same file as ours, by
// device and inode), and waits at most waitMs for it to end. The process is pinned by a pidfd before it
// is inspected, so a reused pid never gets the signal.
EndOutcome EndHungPeer(const PeerCredentials& peer, int waitMs);

const char* EndOutcomeText(EndOutcome outcome);

}  // namespace kestrel::instance_slot
