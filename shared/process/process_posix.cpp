// The POSIX and Linux side of the process unit: posix_spawn, waitpid, pidfds and /proc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares the pidfd functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "process.h"

extern char** environ;

namespace kestrel::process {

void UniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

namespace {

// How long a child may take to disappear after SIGKILL before it is left to a background reaper.
constexpr int kKillWaitMs = 3000;
// Where no pidfd can be polled, the child's end is looked for at this interval.
constexpr int kPollIntervalMs = 5;
// The most output RunCollectingOutput keeps; more is read and dropped so the child never blocks.
constexpr std::size_t kOutputBytesMax = 1 << 20;

// A point in time on the monotonic clock; a negative wait is no limit.
class Deadline {
public:
    explicit Deadline(int waitMs)
        : unlimited_(waitMs < 0),
          due_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0))) {}

    // The milliseconds left, rounded up so a poll never returns just before the deadline; -1 without
    // a limit, 0 once it has passed.
    int RemainingMs() const {
        if (unlimited_) return -1;
        const auto left = due_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
    }

private:
    bool unlimited_;
    std::chrono::steady_clock::time_point due_;
};

UniqueFd OpenPidfd(pid_t pid) { return UniqueFd(static_cast<int>(pidfd_open(pid, 0))); }

// Whether the process behind the pidfd has ended by the deadline.
bool WaitForEnd(int pidfd, const Deadline& deadline) {
    pollfd entry{pidfd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, deadline.RemainingMs());
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Whether pid is a child of this process that has not been reaped yet (running or a zombie).
bool IsUnreapedChild(pid_t pid) {
    siginfo_t info{};
    int result = 0;
    do result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

class FileActions {
public:
    FileActions() : error_(posix_spawn_file_actions_init(&actions_)) {}
    ~FileActions() {
        if (error_ == 0) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    int InitError() const { return error_; }
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    int error_;
};

class SpawnAttributes {
public:
    SpawnAttributes() : error_(posix_spawnattr_init(&attributes_)) {}
    ~SpawnAttributes() {
        if (error_ == 0) posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    int InitError() const { return error_; }
    posix_spawnattr_t* Get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    int error_;
};

// Every set-up step of a child; the first failure stops the set-up with its error.
int PrepareChild(FileActions& actions, SpawnAttributes& attributes, const SpawnOptions& options) {
    if (const int error = actions.InitError()) return error;
    if (const int error = attributes.InitError()) return error;
    posix_spawn_file_actions_t* const fileActions = actions.Get();
    if (options.nullStreams) {
        if (const int error = posix_spawn_file_actions_addopen(fileActions, 0, "/dev/null", O_RDONLY, 0))
            return error;
        if (const int error = posix_spawn_file_actions_addopen(fileActions, 1, "/dev/null", O_WRONLY, 0))
            return error;
        if (const int error = posix_spawn_file_actions_adddup2(fileActions, 1, 2)) return error;
    }
    if (options.outputFd >= 0) {
        if (const int error = posix_spawn_file_actions_adddup2(fileActions, options.outputFd, 1))
            return error;
    }
    // Descriptors opened without O_CLOEXEC elsewhere in the process (by any thread, at any time) must
    // not leak into the child: everything above standard error is closed in the child itself.
    if (const int error = posix_spawn_file_actions_addclosefrom_np(fileActions, 3)) return error;

    // The child starts like a fresh process: no blocked signals, no inherited ignored signals.
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    if (const int error = posix_spawnattr_setsigmask(attributes.Get(), &noSignals)) return error;
    if (const int error = posix_spawnattr_setsigdefault(attributes.Get(), &allSignals)) return error;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) flags |= POSIX_SPAWN_SETSID;
    return posix_spawnattr_setflags(attributes.Get(), flags);
}

}  // namespace

SpawnResult Spawn(const std::string& program, const std::vector<std::string>& arguments,
                  const SpawnOptions& options) {
    if (program.empty()) return {-1, ENOENT};
    // Descriptors 0-2 are the standard streams the options set up; a copy of one of them would be
    // overwritten by the set-up itself.
    if (options.outputFd >= 0 && options.outputFd <= 2) return {-1, EINVAL};

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    FileActions actions;
    SpawnAttributes attributes;
    if (const int error = PrepareChild(actions, attributes, options)) return {-1, error};

    pid_t pid = -1;
    const bool searchPath = options.searchPath && program.find('/') == std::string::npos;
    // posix_spawn reports a program that cannot be run (and a failed file action) as its result, after
    // reaping the child that failed.
    const int error =
        searchPath
            ? posix_spawnp(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ)
            : posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
    if (error != 0) return {-1, error};
    return {pid, 0};
}

std::optional<int> WaitForChild(pid_t child) {
    int status = 0;
    pid_t result = 0;
    do result = waitpid(child, &status, 0);
    while (result < 0 && errno == EINTR);
    if (result != child) return std::nullopt;
    return status;
}

std::optional<int> WaitForChild(pid_t child, int waitMs) {
    if (waitMs < 0) return WaitForChild(child);
    if (child <= 0) return std::nullopt;
    const Deadline deadline(waitMs);
    UniqueFd pidfd = OpenPidfd(child);
    for (;;) {
        int status = 0;
        const pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child) return status;
        if (result < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        const int remainingMs = deadline.RemainingMs();
        if (remainingMs == 0) return std::nullopt;
        if (pidfd.Valid()) {
            pollfd entry{pidfd.Get(), POLLIN, 0};
            // Another error than an interruption: go on without the pidfd.
            if (poll(&entry, 1, remainingMs) < 0 && errno != EINTR) pidfd.Reset();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(remainingMs, kPollIntervalMs)));
        }
    }
}

void ReapInBackground(pid_t child) {
    if (child <= 0) return;
    try {
        std::thread([child] { WaitForChild(child); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: a zombie until this process ends is the lesser harm than failing here.
    }
}

std::optional<int> EndChild(pid_t child, int signal, int graceMs) {
    // Anything else than an unreaped child of ours may be a reused pid: never signalled.
    if (child <= 0 || !IsUnreapedChild(child)) return std::nullopt;
    const UniqueFd pidfd = OpenPidfd(child);
    const auto send = [&](int number) {
        if (pidfd.Valid())
            pidfd_send_signal(pidfd.Get(), number, nullptr, 0);
        else
            kill(child, number);  // no pidfds: safe, the pid stays ours until it is reaped
    };
    send(signal);
    if (std::optional<int> status = WaitForChild(child, graceMs)) return status;
    if (signal != SIGKILL) send(SIGKILL);
    if (std::optional<int> status = WaitForChild(child, kKillWaitMs)) return status;
    ReapInBackground(child);
    return std::nullopt;
}

std::optional<int> RunCollectingOutput(const std::string& program, const std::vector<std::string>& arguments,
                                       int timeoutMs, std::string* output, int* error) {
    const Deadline deadline(timeoutMs);
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (output != nullptr) {
        output->clear();
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            if (error != nullptr) *error = errno;
            return std::nullopt;
        }
        readEnd.Reset(ends[0]);
        writeEnd.Reset(ends[1]);
    }
    SpawnOptions options;
    options.nullStreams = true;
    options.outputFd = writeEnd.Get();
    const SpawnResult started = Spawn(program, arguments, options);
    writeEnd.Reset();  // the child's copy alone keeps the pipe open, so its end is seen
    if (!started) {
        if (error != nullptr) *error = started.error;
        return std::nullopt;
    }
    const pid_t child = started.pid;

    UniqueFd pidfd = OpenPidfd(child);
    std::optional<int> status;
    for (;;) {
        if (!status) {
            int waitStatus = 0;
            const pid_t result = waitpid(child, &waitStatus, WNOHANG);
            if (result == child) {
                status = waitStatus;
                pidfd.Reset();  // a pidfd of a reaped process stays readable
            } else if (result < 0 && errno != EINTR) {
                return std::nullopt;  // reaped elsewhere: nothing to report
            }
        }
        const int remainingMs = deadline.RemainingMs();
        if (status && (!readEnd.Valid() || remainingMs == 0)) return status;
        if (!status && remainingMs == 0) {
            EndChild(child, SIGKILL, 0);
            return std::nullopt;
        }

        pollfd entries[2];
        nfds_t count = 0;
        if (readEnd.Valid()) entries[count++] = {readEnd.Get(), POLLIN, 0};
        const bool pollingPidfd = !status && pidfd.Valid();
        if (pollingPidfd) entries[count++] = {pidfd.Get(), POLLIN, 0};
        // Once the child has ended only what is already in the pipe is read (a process it started may
        // hold the pipe open); without a pidfd the child's end is looked for at short intervals.
        int pollMs = remainingMs;
        if (status)
            pollMs = 0;
        else if (!pollingPidfd)
            pollMs = remainingMs < 0 ? kPollIntervalMs : std::min(remainingMs, kPollIntervalMs);
        const int ready = poll(entries, count, pollMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            if (!status) EndChild(child, SIGKILL, 0);
            return status;
        }
        if (ready == 0 && status) return status;
        if (readEnd.Valid() && entries[0].revents != 0) {
            char buffer[4096];
            const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
            if (got > 0) {
                const std::size_t room = kOutputBytesMax - std::min(kOutputBytesMax, output->size());
                output->append(buffer, std::min(room, static_cast<std::size_t>(got)));
            } else if (got == 0 || errno != EINTR) {
                readEnd.Reset();
            }
        }
    }
}

std::optional<uid_t> RealUserId(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (status == nullptr) return std::nullopt;
    std::optional<uid_t> uid;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Uid:", 4) != 0) continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(line + 4, &end, 10);
        if (end != line + 4 && errno == 0 && value <= static_cast<uid_t>(-1)) uid = static_cast<uid_t>(value);
        break;
    }
    std::fclose(status);
    return uid;
}

std::optional<FileIdentity> ExecutableIdentity(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    struct stat info {};
    if (stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::string ExecutablePath(pid_t pid) {
    if (pid <= 0) return {};
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length =
        readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

EndOutcome EndProcess(pid_t pid, int waitMs, const std::function<bool(pid_t)>& mayEnd) {
    if (pid <= 1 || pid == getpid()) return EndOutcome::NotAllowed;
    const UniqueFd pidfd = OpenPidfd(pid);
    if (!pidfd.Valid()) return errno == ESRCH ? EndOutcome::Ended : EndOutcome::Failed;
    // Inspected after the pidfd pins the process: the answer only counts while the pidfd says the
    // process still runs.
    const bool allowed = mayEnd && mayEnd(pid);
    if (WaitForEnd(pidfd.Get(), Deadline(0))) return EndOutcome::Ended;
    if (!allowed) return EndOutcome::NotAllowed;
    if (pidfd_send_signal(pidfd.Get(), SIGKILL, nullptr, 0) != 0) {
        if (errno == ESRCH) return EndOutcome::Ended;
        return errno == EPERM ? EndOutcome::NotAllowed : EndOutcome::Failed;
    }
    return WaitForEnd(pidfd.Get(), Deadline(waitMs)) ? EndOutcome::Ended : EndOutcome::StillRunning;
}

}  // namespace kestrel::process
