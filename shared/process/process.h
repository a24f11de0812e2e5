// Processes on POSIX systems, in one place for every program: the owner of a file descriptor, starting
// a program from an argument vector without a shell, reading who runs a process and which file it runs,
// waiting for and reaping children, and ending processes through a pidfd. No Qt: the relauncher links
// this library and nothing else of the system.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::process {

// Owns one file descriptor and closes it on destruction. Move-only; -1 holds nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor (if any) and holds fd instead.
    void Reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

struct SpawnOptions {
    bool searchPath = false;   // a program name without '/' is looked up in PATH
    bool newSession = false;   // the child leads a session of its own
    bool nullStreams = false;  // descriptors 0, 1 and 2 of the child on /dev/null
    int outputFd = -1;         // when >= 0: the child's descriptor 1 is a copy of it (must be above 2)
};

struct SpawnResult {
    pid_t pid = -1;  // the child, when error is 0
    int error = 0;   // the errno value of the step that failed
    explicit operator bool() const { return error == 0; }
};

// Starts program with argv[0] = program and the arguments after it, in the caller's environment and
// current folder, without a shell. The child inherits only descriptors 0, 1 and 2 (as the options set
// them), starts with an empty signal mask and every signal at its default action. When any step of the
// set-up fails, nothing is started and the step's error is returned; a program that cannot be run
// (missing, not executable) is reported the same way and leaves no child behind.
SpawnResult Spawn(const std::string& program, const std::vector<std::string>& arguments,
                  const SpawnOptions& options = {});

// Waits without a limit for the child to end and reaps it (retrying on EINTR): its wait status, or
// nothing when it is not a child of this process (or was already reaped).
std::optional<int> WaitForChild(pid_t child);

// Waits at most waitMs for the child to end: its wait status once reaped, or nothing when it still runs
// (it is then not reaped) or is not a child of this process.
std::optional<int> WaitForChild(pid_t child, int waitMs);

// Reaps the child on a detached thread once it ends, for a caller that does not watch it, so that no
// zombie remains (without a second fork: fork in a threaded program is unsafe).
void ReapInBackground(pid_t child);

// Ends a child of this process that has not been reaped: sends `signal` (through a pidfd when the
// kernel has them; an unreaped child's pid cannot be reused, so kill() is safe otherwise), waits at most
// graceMs, then sends SIGKILL and waits again for a bounded time. Its wait status once reaped; nothing
// when it still runs then (it is handed to ReapInBackground, never left as a zombie).
std::optional<int> EndChild(pid_t child, int signal, int graceMs);

// Runs program with its standard input and error on /dev/null and its standard output collected into
// *output (on /dev/null when output is null), waiting at most timeoutMs from the start; at the deadline
// the child is ended with SIGKILL and reaped. Its wait status, or nothing when it could not start (the
// reason in *error when given) or was ended at the deadline.
std::optional<int> RunCollectingOutput(const std::string& program, const std::vector<std::string>& arguments,
                                       int timeoutMs, std::string* output, int* error = nullptr);

// The real user id of a running process (the first field of "Uid:" in /proc/<pid>/status).
std::optional<uid_t> RealUserId(pid_t pid);

// A file by device and inode: the same file whichever path or link leads to it, and a different one
// after the file at that path was replaced.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a process runs (/proc/<pid>/exe).
std::optional<FileIdentity> ExecutableIdentity(pid_t pid);

// The path of the file a process runs, as /proc/<pid>/exe names it; "" when it cannot be read.
std::string ExecutablePath(pid_t pid);

enum class EndOutcome {
    None = 0,
    Ended,         // killed and gone, or already gone
    NotAllowed,    // refused by the caller's rule or by the system
    StillRunning,  // killed, but still there after the wait
    Failed,        // the process could not be pinned or signalled
};

// Ends another process with SIGKILL and waits at most waitMs for it to disappear; it is not reaped
// (the caller reaps its own children). Never pid 1 or below (init, process groups) nor this process.
// The process is pinned by a pidfd first, then mayEnd(pid) inspects it (RealUserId, ExecutableIdentity);
// its answer counts only while the pidfd says the process still runs, since a pid that ended meanwhile
// may already name another process. Without pidfd support in the kernel nothing is signalled (Failed):
// a plain kill() could hit a reused pid.
EndOutcome EndProcess(pid_t pid, int waitMs, const std::function<bool(pid_t)>& mayEnd);

}  // namespace kestrel::process
