#include "process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
// glibc 2.36 declares the pidfd functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kestrel::relauncher {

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

// Whether the process behind the pidfd has ended, waiting up to waitMs.
bool WaitForEnd(int pidfd, std::uint32_t waitMs) {
    pollfd entry{pidfd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, static_cast<int>(waitMs));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool MayEndProcess(std::int64_t pid, std::optional<uid_t> ownerUid, pid_t self, uid_t selfUid,
                   bool selfIsRoot) {
    if (pid <= 1 || pid == self) return false;
    if (selfIsRoot) return true;
    return ownerUid && *ownerUid == selfUid;
}

std::optional<uid_t> ProcessRealUid(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        long long uid = -1;
        if (fields >> uid && uid >= 0) return static_cast<uid_t>(uid);
        return std::nullopt;
    }
    return std::nullopt;
}

EndOutcome EndProcess(std::int64_t pid, std::uint32_t waitMs) {
    if (pid <= 1 || pid > 0x7FFFFFFF || pid == getpid()) return EndOutcome::NotAllowed;
    const FileDescriptor pidfd(pidfd_open(static_cast<pid_t>(pid), 0));
    if (pidfd.get() < 0) return errno == ESRCH ? EndOutcome::Ended : EndOutcome::Failed;
    // The owner is read after the pidfd pins the process; if that process ended meanwhile, the pid may
    // already name another one, so the answer only counts while the pidfd says it still runs.
    const std::optional<uid_t> owner = ProcessRealUid(static_cast<pid_t>(pid));
    if (WaitForEnd(pidfd.get(), 0)) return EndOutcome::Ended;
    if (!MayEndProcess(pid, owner, getpid(), getuid(), geteuid() == 0)) return EndOutcome::NotAllowed;
    if (pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0) != 0) {
        if (errno == ESRCH) return EndOutcome::Ended;
        return errno == EPERM ? EndOutcome::NotAllowed : EndOutcome::Failed;
    }
    return WaitForEnd(pidfd.get(), waitMs) ? EndOutcome::Ended : EndOutcome::StillRunning;
}

std::optional<pid_t> StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   std::string& error) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int result = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = std::strerror(result);
        return std::nullopt;
    }
    return child;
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
