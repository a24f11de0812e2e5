// A program started by a test: its own environment, its standard output and error captured, discarded
// or shared with the test, waits with a deadline, and killed at the end if it is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::test {

enum class Stream { Inherit, Discard, Capture };

struct ChildOptions {
    // NAME=value entries over the test's own environment; each replaces a variable of the same name.
    std::vector<std::string> environment;
    // Variables the child does not get.
    std::vector<std::string> unset;
    Stream out = Stream::Inherit;
    Stream err = Stream::Inherit;
    // The program is looked up in PATH (else argv[0] is a path).
    bool searchPath = false;

    ChildOptions& Env(std::vector<std::string> entries) {
        environment.insert(environment.end(), entries.begin(), entries.end());
        return *this;
    }
    ChildOptions& Unset(std::string name) {
        unset.push_back(std::move(name));
        return *this;
    }
    ChildOptions& Out(Stream stream) {
        out = stream;
        return *this;
    }
    ChildOptions& Err(Stream stream) {
        err = stream;
        return *this;
    }
    ChildOptions& SearchPath() {
        searchPath = true;
        return *this;
    }
};

class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, ChildOptions options = {});
    // A child still running is killed (SIGKILL) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The wait status once the child has ended, or nothing when it still runs after `timeout`.
    // `during` runs on every poll (to look for a window meanwhile, say). Captured output is collected
    // while waiting, so a child that writes much never blocks on a full pipe.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout,
                                   const std::function<void()>& during = {});

    // The next line of captured stream `fd` (1 or 2) without its newline; nothing after `timeout` or at
    // the stream's end.
    std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout);
    // Everything left on captured stream `fd`: lines until none comes within `timeout`, then the rest.
    std::string ReadRest(int fd, std::chrono::milliseconds timeout);
    // What captured stream `fd` delivered so far and no ReadLine took.
    const std::string& Captured(int fd);
    const std::string& Output() { return Captured(1); }
    const std::string& Errors() { return Captured(2); }

private:
    struct Pipe {
        int fd = -1;
        std::string buffer;
    };
    Pipe& PipeOf(int fd) { return fd == 2 ? err_ : out_; }
    // Reads what is there without blocking; closes the pipe at its end.
    static void Drain(Pipe& pipe);

    pid_t pid_ = -1;
    Pipe out_;
    Pipe err_;
    std::optional<int> status_;
};

// The exit code of a wait status; -1 for none, or for a child ended by a signal.
int ExitCode(std::optional<int> status);

struct ProgramResult {
    std::optional<int> status;  // wait status; nothing when the program did not start or end in time
    int exitCode = -1;
    std::string out;  // what it wrote to a captured stream
    std::string err;
};

// Runs a program to its end (killed after `timeout`).
ProgramResult RunProgram(std::vector<std::string> argv, ChildOptions options = {},
                         std::chrono::milliseconds timeout = std::chrono::minutes(5));

}  // namespace kestrel::test
