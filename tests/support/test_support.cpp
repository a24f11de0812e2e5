// The helpers themselves, where a fault would show up as puzzling failures elsewhere: the child's
// environment, output that outgrows a pipe, the end of a child that is still running, ScopedEnv.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "scoped_env.h"
#include "wait_for.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

ProgramResult Shell(const std::string& script, ChildOptions options = {}) {
    return RunProgram({"/bin/sh", "-c", script}, options.Out(Stream::Capture).Err(Stream::Capture));
}

// A variable set for the child replaces the test's own one instead of following it as a second entry,
// and an unset one is gone.
TEST(ChildProcess, EnvironmentReplacesAndRemovesVariables) {
    const ScopedEnv kept("KESTREL_SUPPORT_A", "test");
    const ScopedEnv dropped("KESTREL_SUPPORT_B", "test");
    const ProgramResult result =
        Shell("env | grep '^KESTREL_SUPPORT_' | sort",
              ChildOptions().Env({"KESTREL_SUPPORT_A=child"}).Unset("KESTREL_SUPPORT_B"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "KESTREL_SUPPORT_A=child\n");
}

// Both streams well beyond a pipe's capacity, read while waiting, lines in order.
TEST(ChildProcess, CapturesLargeOutputOnBothStreams) {
    const ProgramResult result =
        Shell("i=0; while [ $i -lt 20000 ]; do echo line$i; echo err$i >&2; i=$((i+1)); done; exit 3");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out.size(), result.err.size() + 20000);  // "line" against "err"
    EXPECT_EQ(result.out.rfind("line19999\n"), result.out.size() - 10);
    EXPECT_EQ(result.err.rfind("err19999\n"), result.err.size() - 9);

    ChildProcess child({"/bin/sh", "-c", "echo first; echo second; printf rest"},
                       ChildOptions().Out(Stream::Capture));
    EXPECT_EQ(child.ReadLine(1, 5s), "first");
    EXPECT_EQ(child.ReadRest(1, 5s), "second\nrest");
    EXPECT_EQ(ExitCode(child.WaitForExit(5s)), 0);
}

TEST(ChildProcess, RunningChildIsKilledAtTheEndAndAFailedStartReportsNothing) {
    pid_t pid = 0;
    {
        ChildProcess sleeper({"/bin/sleep", "30"});
        ASSERT_TRUE(sleeper.Started());
        pid = sleeper.Pid();
        EXPECT_FALSE(sleeper.WaitForExit(0ms));
    }
    EXPECT_NE(kill(pid, 0), 0) << "the child was reaped";

    ChildProcess missing({"/nonexistent/program"});
    EXPECT_FALSE(missing.Started());
    EXPECT_FALSE(missing.WaitForExit(100ms));
    EXPECT_EQ(RunProgram({"/nonexistent/program"}).exitCode, -1);
}

TEST(ScopedEnv, RestoresTheValueBeforeTheFirstChange) {
    const ScopedEnv outer("KESTREL_SUPPORT_C", "before");
    {
        ScopedEnv env;
        env.Set("KESTREL_SUPPORT_C", "one");
        env.Set("KESTREL_SUPPORT_C", std::nullopt);
        env.Keep("KESTREL_SUPPORT_D");
        setenv("KESTREL_SUPPORT_D", "left by the test", 1);
        EXPECT_EQ(std::getenv("KESTREL_SUPPORT_C"), nullptr);
    }
    EXPECT_STREQ(std::getenv("KESTREL_SUPPORT_C"), "before");
    EXPECT_EQ(std::getenv("KESTREL_SUPPORT_D"), nullptr);
}

TEST(WaitFor, HoldsOrTimesOut) {
    int calls = 0;
    EXPECT_TRUE(WaitFor([&] { return ++calls == 3; }, 5s));
    EXPECT_EQ(calls, 3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitFor([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace kestrel::test
