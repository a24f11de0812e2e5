#include "instance_slot_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
// glibc 2.36 declares the pidfd functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace kestrel::instance_slot {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

bool WaitForEnd(int pidfd, int waitMs) {
    pollfd entry{pidfd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, waitMs);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

// The same file (device and inode), so a program started through a link or another path still matches,
// and a program file replaced on disk since the peer started does not.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::optional<uid_t> ProcessUid(pid_t pid) {
    struct stat info {};
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return std::nullopt;
    return info.st_uid;
}

}  // namespace

std::string SlotFolder(std::string& why) {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = runtime;
    else
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    if (folder.empty() || folder.front() != '/') {
        why = "no absolute runtime folder";
        return {};
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = folder + " is not a folder";
        return {};
    }
    if (info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        why = folder + " is not a private folder of this user";
        return {};
    }
    return folder;
}

std::string OwnProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return std::string(path, static_cast<std::size_t>(length));
}

SlotLock::~SlotLock() {
    if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the flock
}

bool SlotLock::Open(const std::string& path) {
    if (fd_ >= 0) return true;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return false;
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool SlotLock::TryLock() {
    if (locked_) return true;
    if (fd_ < 0) return false;
    int result = 0;
    do result = flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    locked_ = result == 0;
    return locked_;
}

std::optional<PeerCredentials> PeerOfSocket(std::intptr_t socketDescriptor) {
    if (socketDescriptor < 0) return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.pid <= 0)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

EndOutcome EndHungPeer(const PeerCredentials& peer, int waitMs) {
    if (peer.pid <= 1 || peer.pid == getpid() || peer.uid != getuid()) return EndOutcome::NotAllowed;
    const FileDescriptor pidfd(pidfd_open(peer.pid, 0));
    if (pidfd.get() < 0) return errno == ESRCH ? EndOutcome::Ended : EndOutcome::Failed;
    // Inspected after the pidfd pins the process: the answers only count while the pidfd says the
    // process still runs, since a pid that ended meanwhile may already name another process.
    const std::optional<uid_t> uid = ProcessUid(peer.pid);
    const bool sameProgram = SameFile("/proc/" + std::to_string(peer.pid) + "/exe", "/proc/self/exe");
    if (WaitForEnd(pidfd.get(), 0)) return EndOutcome::Ended;
    if (!uid || *uid != getuid() || !sameProgram) return EndOutcome::NotAllowed;
    if (pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0) != 0) {
        if (errno == ESRCH) return EndOutcome::Ended;
        return errno == EPERM ? EndOutcome::NotAllowed : EndOutcome::Failed;
    }
    return WaitForEnd(pidfd.get(), waitMs) ? EndOutcome::Ended : EndOutcome::StillRunning;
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
    }
    return "";
}

}  // namespace kestrel::instance_slot
