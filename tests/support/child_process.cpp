/*
 * Starts a program with posix_spawn under an environment derived from the test's own. Each
 * captured stream gets a pipe whose non-blocking read end the parent keeps as a Pipe, next to a
 * buffer of what has arrived. WaitForExit polls waitpid and drains both pipes every round, and
 * ReadLine cuts lines from one buffer. status_ is set once the child is reaped, and the destructor
 * kills and reaps any child without it. RunProgram strings these together for a single run.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace kestrel::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment without the unset names and the overridden ones, then the given entries.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    // Names given in options.environment are dropped from the inherited set too, so FOO=child
    // replaces the test's FOO=test instead of following it as a second FOO entry.
    std::vector<std::string> dropped = options.unset;
    for (const std::string& entry : options.environment) dropped.push_back(NameOf(entry));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (std::find(dropped.begin(), dropped.end(), NameOf(entry)) == dropped.end())
            env.push_back(std::move(entry));
    }
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    return env;
}

// The pointers point into `strings`, which must stay alive and unchanged until posix_spawn has
// used them; the trailing null ends the array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ChildOptions options) {
    if (argv.empty()) return;
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(env);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    bool ready = true;
    int writeEnds[3] = {-1, -1, -1};
    for (const auto& [target, stream] : {std::pair{1, options.out}, std::pair{2, options.err}}) {
        if (stream == Stream::Discard) {
            ready =
                ready && posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0) == 0;
        } else if (stream == Stream::Capture) {
            int fds[2];
            // O_CLOEXEC keeps both ends out of the child except through the dup2 action, which
            // leaves the target descriptor open across exec.
            if (pipe2(fds, O_CLOEXEC) != 0) {
                ready = false;
                continue;
            }
            fcntl(fds[0], F_SETFL, O_NONBLOCK);
            PipeOf(target).fd = fds[0];
            writeEnds[target] = fds[1];
            ready = ready && posix_spawn_file_actions_adddup2(&actions, fds[1], target) == 0;
        }
    }
    if (ready) {
        const int rc = options.searchPath
                           ? posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data())
                           : posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
        if (rc != 0) pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that the read end reaches end of stream once the child's
    // copies are closed.
    for (int fd : writeEnds)
        if (fd >= 0) close(fd);
}

ChildProcess::~ChildProcess() {
    // status_ is set only after waitpid has reaped the child, so a running or unreaped child is
    // killed here; SIGKILL cannot be caught, so the blocking wait returns.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (Pipe* pipe : {&out_, &err_})
        if (pipe->fd >= 0) close(pipe->fd);
}

// A read of 0 or an error other than EAGAIN ends the stream: fd becomes -1 and later calls return
// at once, while EAGAIN just means nothing more for now.
void ChildProcess::Drain(Pipe& pipe) {
    if (pipe.fd < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(pipe.fd, chunk, sizeof chunk);
        if (got > 0) {
            pipe.buffer.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            if (got == 0 || errno != EAGAIN) {  // the end of the stream
                close(pipe.fd);
                pipe.fd = -1;
            }
            return;
        }
    }
}

// With a 0 ms timeout the loop still runs once, so a child that has already ended is reported. It
// stops when the child is reaped, when waitpid fails with anything but EINTR, or at the deadline.
std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout,
                                             const std::function<void()>& during) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0 && !status_) {
        Drain(out_);
        Drain(err_);
        if (during) during();
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_)
            status_ = status;
        else if ((ended < 0 && errno != EINTR) || Clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Drain(out_);
    Drain(err_);
    return status_;
}

// A complete line already buffered, say by WaitForExit, is returned without touching the pipe;
// only otherwise does it poll the read end for the time left.
std::optional<std::string> ChildProcess::ReadLine(int fd, std::chrono::milliseconds timeout) {
    Pipe& pipe = PipeOf(fd);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto end = pipe.buffer.find('\n'); end != std::string::npos) {
            std::string line = pipe.buffer.substr(0, end);
            pipe.buffer.erase(0, end + 1);
            return line;
        }
        if (pipe.fd < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{pipe.fd, POLLIN, 0};
        // Both a poll time-out (0) and a poll error (-1) end the read with nothing.
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        Drain(pipe);
    }
}

// The timeout applies to each line. For "second\nrest", the lines give "second\n" and the
// unterminated "rest" is then moved out of the buffer.
std::string ChildProcess::ReadRest(int fd, std::chrono::milliseconds timeout) {
    std::string text;
    while (auto line = ReadLine(fd, timeout)) text += *line + "\n";
    return text + std::exchange(PipeOf(fd).buffer, {});
}

const std::string& ChildProcess::Captured(int fd) {
    Pipe& pipe = PipeOf(fd);
    Drain(pipe);
    return pipe.buffer;
}

// A child ended by a signal, or no status at all, gives -1; exit 3 gives 3.
int ExitCode(std::optional<int> status) { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

ProgramResult RunProgram(std::vector<std::string> argv, ChildOptions options,
                         std::chrono::milliseconds timeout) {
    ChildProcess child(std::move(argv), std::move(options));
    ProgramResult result;
    result.status = child.WaitForExit(timeout);
    result.exitCode = ExitCode(result.status);
    result.out = child.Output();
    result.err = child.Errors();
    return result;
}

}  // namespace kestrel::test
