/*
 * Implements the POSIX side of the single-instance slot: it picks and vets the runtime folder that
 * holds the slot files, opens and flocks the lock file, reads the peer of a local socket and
 * decides whether a silent owner may be killed. SlotFolder and OwnProgramPath feed the slot's file
 * names. A SlotLock must be opened before TryLock can succeed. PeerOfSocket supplies the
 * credentials that EndHungPeer checks, while the killing itself and the reading of process
 * identities are left to the process functions.
 */
#include "instance_slot_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kestrel::instance_slot {

std::string SlotFolder(std::string& why) {
    std::string folder;
    // A variable that is set but empty counts as unset, so the Qt runtime location is used
    // instead.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = runtime;
    else
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    if (folder.empty() || folder.front() != '/') {
        why = "no absolute runtime folder";
        return {};
    }
    struct stat info {};
    // lstat rather than stat: a symbolic link to a folder reports as a link, not a folder, and is
    // refused.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = folder + " is not a folder";
        return {};
    }
    // Any group or other permission bit (mask 077) rejects the folder: mode 0700 passes, 0750
    // fails.
    if (info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        why = folder + " is not a private folder of this user";
        return {};
    }
    return folder;
}

std::string OwnProgramPath() { return process::ExecutablePath(getpid()); }

// Closing the only descriptor (when the lock is destroyed) releases the flock.
bool SlotLock::Open(const std::string& path) {
    // An already opened lock keeps its first descriptor, and the new path is ignored.
    if (fd_.Valid()) return true;
    process::UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.Valid()) return false;
    struct stat info {};
    // O_NOFOLLOW makes the open fail on a symbolic link; this check then refuses a FIFO, folder or
    // any other non-regular file.
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    fd_ = std::move(file);
    return true;
}

bool SlotLock::TryLock() {
    if (locked_) return true;
    if (!fd_.Valid()) return false;
    int result = 0;
    // A signal interrupting flock (EINTR) retries; a lock held elsewhere ends the loop with false.
    do result = flock(fd_.Get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    locked_ = result == 0;
    return locked_;
}

std::optional<PeerCredentials> PeerOfSocket(std::intptr_t socketDescriptor) {
    if (socketDescriptor < 0) return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A pid of zero or less is treated as no peer.
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.pid <= 0)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

EndOutcome EndHungPeer(const PeerCredentials& peer, int waitMs) {
    // Pid 1, this process and any process of another user are refused before any process is
    // touched.
    if (peer.pid <= 1 || peer.pid == getpid() || peer.uid != getuid()) return EndOutcome::NotAllowed;
    return process::EndProcess(peer.pid, waitMs, [](pid_t pinned) {
        // The same file (device and inode), so a program started through a link or another path still
        // matches, and a program file replaced on disk since the peer started does not.
        const std::optional<uid_t> uid = process::RealUserId(pinned);
        // Both program identities must be readable; if either is missing the predicate answers
        // false.
        const std::optional<process::FileIdentity> program = process::ExecutableIdentity(pinned);
        const std::optional<process::FileIdentity> ours = process::ExecutableIdentity(getpid());
        return uid && *uid == getuid() && program && ours && *program == *ours;
    });
}

const char* EndOutcomeText(EndOutcome outcome) {
    switch (outcome) {
        case EndOutcome::Ended:
            return "ended";
        case EndOutcome::NotAllowed:
            return "not ended (not another process of this user running this program file)";
        case EndOutcome::Failed:
            return "could not be ended";
        case EndOutcome::StillRunning:
            return "killed but still running";
        case EndOutcome::None:
            break;
    }
    // EndOutcome::None, and any value outside the listed enumerators, gives an empty text.
    return "";
}

}  // namespace kestrel::instance_slot
