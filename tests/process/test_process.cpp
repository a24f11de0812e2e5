// The process unit: a program that cannot start is reported and leaves no child, a child inherits only
// its standard streams and a clean signal state, wait statuses come back, bounded waits end children
// that do not cooperate, and a process's identity is read from /proc.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace kestrel::process {
namespace {

using ::testing::HasSubstr;

// Whether this test program has any child left, reaped or not: ECHILD means none.
bool HasNoChildren() {
    // WNOWAIT leaves any exited child unreaped, so this check never takes a status that a later
    // WaitForChild expects, and WNOHANG keeps it from blocking. When children exist but none has
    // exited, waitid returns 0, so the result is false.
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Reads until end of file, which comes only once every copy of the pipe's write end is closed. An
// interrupted read is retried, and any other error returns the text gathered so far.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Starts the program with its standard output on a pipe and returns what it wrote until it closed it;
// the pid in *pid.
std::string SpawnAndRead(const std::string& program, const std::vector<std::string>& arguments,
                         SpawnOptions options, pid_t* pid, bool readToEnd = true) {
    int ends[2];
    // O_CLOEXEC keeps both ends from reaching the child through plain inheritance, so the write
    // end gets there only as options.outputFd.
    if (pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    options.outputFd = writeEnd.Get();
    const SpawnResult started = Spawn(program, arguments, options);
    // This process's copy of the write end must close right after the start. Otherwise the reads
    // below would never see end of file, because a writer would remain open here.
    writeEnd.Reset();
    // On failure *pid is left as the caller set it, so callers that preset -1 can assert on it.
    if (!started) return "not started";
    *pid = started.pid;
    // The line-only mode is for children that never close their output, such as the probe's
    // ignore-term loop. Reading one byte at a time stops at the first newline, so nothing after it
    // is consumed and the newline is dropped.
    if (!readToEnd) {
        std::string line;
        char c = 0;
        while (read(readEnd.Get(), &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    return ReadAll(readEnd.Get());
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "process-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the folder; the destructor removes it
        // with everything the test put into it.
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// ---- Spawning -----------------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // "@plain" is replaced at run time by the non-executable file the test creates in its scratch
    // folder.
    std::string program;
    bool searchPath;
    // -1 leaves the output as it is; 2 asks for output onto standard error, which must be refused
    // with EINVAL.
    int outputFd;
    // The errno value expected in SpawnResult::error.
    int error;
};

class SpawnRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SpawnRefusalTest, ReportsTheReasonAndLeavesNoChild) {
    ScratchFolder folder;
    const std::filesystem::path plainFile = folder.path() / "not-executable";
    // The file holds a working shell script, so EACCES can come only from the missing execute bit.
    std::ofstream(plainFile) << "#!/bin/sh\nexit 0\n";
    // permissions replaces the whole mode, leaving read and write for the owner and execute for
    // nobody.
    std::filesystem::permissions(plainFile,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const RefusalCase& c = GetParam();
    SpawnOptions options;
    options.searchPath = c.searchPath;
    options.outputFd = c.outputFd;
    const std::string program = c.program == "@plain" ? plainFile.string() : c.program;
    const SpawnResult result = Spawn(program, {"x"}, options);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, c.error) << std::strerror(result.error);
    // HasNoChildren also counts zombies, so a child that started and failed in exec would show
    // here even if Spawn had reaped nothing.
    EXPECT_TRUE(HasNoChildren()) << "a failed start leaves no child behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpawnRefusalTest,
    ::testing::Values(RefusalCase{"missing_program", "/nonexistent/kestrel-nothing", false, -1, ENOENT},
                      RefusalCase{"not_executable", "@plain", false, -1, EACCES},
                      RefusalCase{"a_folder", "/", false, -1, EACCES},
                      RefusalCase{"bare_name_not_searched", "sh", false, -1, ENOENT},
                      RefusalCase{"bare_name_not_in_path", "kestrel-no-such-program", true, -1, ENOENT},
                      RefusalCase{"empty_name", "", true, -1, ENOENT},
                      RefusalCase{"output_onto_a_standard_stream", "/bin/true", false, 2, EINVAL}),
    [](const auto& info) { return std::string(info.param.name); });

struct InheritanceCase {
    const char* name;
    bool newSession;
    bool nullStreams;
};

class SpawnInheritanceTest : public ::testing::TestWithParam<InheritanceCase> {};

TEST_P(SpawnInheritanceTest, ChildGetsOnlyItsStandardStreamsAndACleanSignalState) {
    const InheritanceCase& c = GetParam();
    // A descriptor without close-on-exec, a blocked and an ignored signal: none may reach the child.
    const UniqueFd leaked(open("/dev/null", O_RDONLY));
    // If a standard stream were closed, open could return 0, 1 or 2, and the leak would then look
    // like a standard stream in the report.
    ASSERT_GE(leaked.Get(), 3);
    sigset_t usr1;
    sigset_t previousMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // A blocked mask and ignored dispositions both survive fork and exec by default. A report of 0
    // for both therefore shows that Spawn reset them.
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &previousMask), 0);
    struct sigaction ignore {};
    struct sigaction previousAction {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previousAction), 0);

    SpawnOptions options;
    options.newSession = c.newSession;
    options.nullStreams = c.nullStreams;
    pid_t pid = -1;
    const std::string report = SpawnAndRead(PROCESS_PROBE, {"report"}, options, &pid);

    // Restored before any ASSERT can return early, so a failure never leaves SIGUSR1 blocked or
    // SIGUSR2 ignored for later tests in this process.
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGUSR2, &previousAction, nullptr);
    ASSERT_GT(pid, 0) << report;
    const std::optional<int> status = WaitForChild(pid);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << report;

    // Without nullStreams the child inherits descriptor 2 unchanged, so its stderr target must
    // equal this process's target.
    const std::string ourStderr = std::filesystem::read_symlink("/proc/self/fd/2").string();
    // For detached_on_dev_null the expected text ends "session-leader 1\nstderr /dev/null\n"; the
    // probe drops its own directory descriptor from the fds line.
    EXPECT_EQ(report, "fds 0 1 2\nusr1-blocked 0\nusr2-ignored 0\nsession-leader " +
                          std::to_string(c.newSession ? 1 : 0) + "\nstderr " +
                          (c.nullStreams ? std::string("/dev/null") : ourStderr) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, SpawnInheritanceTest,
                         ::testing::Values(InheritanceCase{"inherited_streams", false, false},
                                           InheritanceCase{"detached_on_dev_null", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Spawn, PassesTheArgumentsAsTheyAreAndSearchesPathWhenAsked) {
    SpawnOptions options;
    options.searchPath = true;
    pid_t pid = -1;
    // The word after the script becomes $0, and each later argument is printed in brackets.
    // "$HOME" and "*" come back unexpanded, and "" comes back as an empty argument, which shows
    // the arguments reach the program exactly as given.
    const std::string output = SpawnAndRead(
        "sh", {"-c", "for a; do echo \"[$a]\"; done", "sh", "a b", "", "$HOME", "*"}, options, &pid);
    ASSERT_GT(pid, 0) << output;
    EXPECT_TRUE(WaitForChild(pid));
    EXPECT_EQ(output, "[a b]\n[]\n[$HOME]\n[*]\n");
}

// ---- Waiting and ending children ----------------------------------------------------------------------

struct StatusCase {
    const char* name;
    const char* script;
    bool exited;
    int value;  // the exit code, or the signal that ended it
};

class WaitStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(WaitStatusTest, ReturnsTheChildsWaitStatus) {
    const StatusCase& c = GetParam();
    const SpawnResult started = Spawn("/bin/sh", {"-c", c.script});
    ASSERT_TRUE(started) << std::strerror(started.error);
    // The 10 s bound is a safety net; both scripts end at once.
    const std::optional<int> status = WaitForChild(started.pid, 10000);
    ASSERT_TRUE(status);
    if (c.exited) {
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.value);
    } else {
        ASSERT_TRUE(WIFSIGNALED(*status));
        EXPECT_EQ(WTERMSIG(*status), c.value);
    }
    // The first wait reaped the child, so a second wait on the same pid must return nothing.
    EXPECT_FALSE(WaitForChild(started.pid)) << "reaped once";
    EXPECT_TRUE(HasNoChildren());
}

INSTANTIATE_TEST_SUITE_P(Table, WaitStatusTest,
                         ::testing::Values(StatusCase{"exit_code", "exit 7", true, 7},
                                           StatusCase{"killed_by_a_signal", "kill -KILL $$", false, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaitForChild, ABoundedWaitLeavesARunningChildAlone) {
    const SpawnResult started = Spawn("/bin/sleep", {"30"});
    ASSERT_TRUE(started);
    // A 50 ms wait on a 30 s sleep must time out and return nothing without reaping. kill with
    // signal 0 only probes, and it succeeds while the pid is still this process's child.
    EXPECT_FALSE(WaitForChild(started.pid, 50));
    EXPECT_EQ(kill(started.pid, 0), 0) << "still running, not reaped";
    // sleep dies from SIGTERM well within the 10 s grace, so no escalation happens.
    const std::optional<int> status = EndChild(started.pid, SIGTERM, 10000);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGTERM) << "a child that takes the signal is not killed";
    EXPECT_TRUE(HasNoChildren());
}

TEST(EndChild, KillsAChildThatIgnoresTheSignalAfterTheGraceTime) {
    pid_t pid = -1;
    // The probe prints "ready" only after its signal() call, so SIGTERM is surely ignored by then.
    // readToEnd is false because the probe never closes its output.
    const std::string ready = SpawnAndRead(PROCESS_PROBE, {"ignore-term"}, {}, &pid, /*readToEnd=*/false);
    ASSERT_EQ(ready, "ready");
    // SIGTERM has no effect here, so the SIGKILL status shows EndChild escalated after the 100 ms
    // grace.
    const std::optional<int> status = EndChild(pid, SIGTERM, 100);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
    EXPECT_TRUE(HasNoChildren());
}

TEST(EndChild, NeverSignalsWhatIsNotAnUnreapedChild) {
    const SpawnResult started = Spawn("/bin/true", {});
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitForChild(started.pid));
    // The pid is free now and may name some other process at any time.
    EXPECT_FALSE(EndChild(started.pid, SIGKILL, 0));

    // A process started by a child is not ours: left alone.
    pid_t shell = -1;
    // $! is the pid of the backgrounded sleep. Its output goes to /dev/null, so it does not hold
    // the pipe open and the read can finish. The shell exits after echo, and the sleep then
    // belongs to another parent.
    const std::string printed = SpawnAndRead("/bin/sh", {"-c", "sleep 30 >/dev/null & echo $!"}, {}, &shell);
    ASSERT_TRUE(WaitForChild(shell));
    // atoi takes the leading digits and stops at the newline.
    const pid_t grandchild = static_cast<pid_t>(std::atoi(printed.c_str()));
    // Greater than 1 rules out 0 from a failed parse and also init.
    ASSERT_GT(grandchild, 1) << printed;
    EXPECT_FALSE(EndChild(grandchild, SIGKILL, 0));
    EXPECT_EQ(kill(grandchild, 0), 0) << "not signalled";
    // EndProcess is not limited to this process's children, so with a permissive rule it ends the
    // stray sleep as well.
    EXPECT_EQ(EndProcess(grandchild, 10000, [](pid_t) { return true; }), EndOutcome::Ended);
}

TEST(RunCollectingOutput, CollectsTheOutputOrKillsAtTheDeadline) {
    std::string output;
    int error = 0;
    std::optional<int> status =
        RunCollectingOutput("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, 10000, &output, &error);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    // Only standard output is collected, and the exit status 3 still comes back.
    EXPECT_EQ(output, "out\n") << "standard error goes to /dev/null";

    // Killed at the deadline: sleep would exit 0 on its own after 30 s.
    EXPECT_FALSE(RunCollectingOutput("/bin/sleep", {"30"}, 200, &output, &error));
    EXPECT_TRUE(HasNoChildren()) << "the killed child is reaped";

    // A program that cannot start yields no status, and its errno goes to *error.
    EXPECT_FALSE(RunCollectingOutput("/nonexistent/kestrel-nothing", {}, 1000, &output, &error));
    EXPECT_EQ(error, ENOENT);
}

// ---- Ending other processes ---------------------------------------------------------------------------

TEST(EndProcess, AsksTheRuleForThePinnedProcessAndKillsOnlyWhenAllowed) {
    const SpawnResult started = Spawn("/bin/sleep", {"30"});
    ASSERT_TRUE(started);
    pid_t asked = -1;
    // The rule is called with the target pid; returning false gives NotAllowed, and a zero-length
    // wait then finds the child still running.
    EXPECT_EQ(EndProcess(started.pid, 1000,
                         [&](pid_t pid) {
                             asked = pid;
                             return false;
                         }),
              EndOutcome::NotAllowed);
    EXPECT_EQ(asked, started.pid);
    EXPECT_FALSE(WaitForChild(started.pid, 0)) << "refused: still running";

    // The SIGKILL status shows that EndProcess sent SIGKILL. That WaitForChild still receives this
    // status shows that EndProcess left the reaping to the parent.
    EXPECT_EQ(EndProcess(started.pid, 10000, [](pid_t) { return true; }), EndOutcome::Ended);
    const std::optional<int> status = WaitForChild(started.pid);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

TEST(EndProcess, NeverEndsInitAGroupOrItself) {
    bool asked = false;
    const auto rule = [&](pid_t) {
        asked = true;
        return true;
    };
    // With kill, 0 and negative pids name process groups or every process, 1 is init, and getpid()
    // is this test itself. All must be refused before the rule is asked.
    for (const pid_t pid : {1, 0, -1, -4321, getpid()})
        EXPECT_EQ(EndProcess(pid, 100, rule), EndOutcome::NotAllowed) << pid;
    EXPECT_FALSE(asked);
}

// ---- Identity and descriptors -------------------------------------------------------------------------

TEST(ProcessIdentity, ReadsTheRealUserAndTheProgramFile) {
    EXPECT_EQ(RealUserId(getpid()), getuid());
    EXPECT_EQ(ExecutablePath(getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
    struct stat own {};
    ASSERT_EQ(stat("/proc/self/exe", &own), 0);
    // Identity is compared by device and inode, the same fields stat reports.
    EXPECT_EQ(ExecutableIdentity(getpid()), (FileIdentity{own.st_dev, own.st_ino}));

    // A child running another file: another identity, the probe's own (through any path to it).
    pid_t pid = -1;
    // Once "ready" arrives the exec is done, so /proc shows the probe's file and no longer this
    // test program.
    ASSERT_EQ(SpawnAndRead(PROCESS_PROBE, {"ignore-term"}, {}, &pid, /*readToEnd=*/false), "ready");
    struct stat probe {};
    ASSERT_EQ(stat(PROCESS_PROBE, &probe), 0);
    // Device and inode stay the same whatever path led to the file, so links or relative spellings
    // of PROCESS_PROBE still match.
    EXPECT_EQ(ExecutableIdentity(pid), (FileIdentity{probe.st_dev, probe.st_ino}));
    EXPECT_EQ(RealUserId(pid), getuid());
    // EndChild reaps the probe, so its /proc entry is gone afterwards.
    ASSERT_TRUE(EndChild(pid, SIGKILL, 10000));

    // Gone: nothing is read.
    EXPECT_FALSE(RealUserId(pid));
    EXPECT_FALSE(ExecutableIdentity(pid));
    EXPECT_EQ(ExecutablePath(pid), "");
    // No process has pid 0 in /proc, so nothing is read there either.
    EXPECT_FALSE(RealUserId(0));
}

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
    const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), raw);
    UniqueFd third;
    third = std::move(second);
    // F_GETFD still returns the flag after two moves, so the descriptor is open and neither move
    // closed it.
    EXPECT_EQ(fcntl(raw, F_GETFD), FD_CLOEXEC) << "moving never closes";
    third.Reset();
    // After Reset, fcntl fails with EBADF: the descriptor was closed exactly once, by the last
    // owner.
    EXPECT_EQ(fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);

    UniqueFd released(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int kept = released.Release();
    EXPECT_FALSE(released.Valid());
    // close returning 0 shows the descriptor was still open after Release, and the invalid object
    // will not close it again.
    EXPECT_EQ(close(kept), 0) << "a released descriptor stays open";
}

}  // namespace
}  // namespace kestrel::process
