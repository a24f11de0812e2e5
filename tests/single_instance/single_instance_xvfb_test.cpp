// Whole-program tests of the single-instance guard on a real X server (run under xvfb-run). Every test
// has its own runtime, config, data and temporary folders, so it never meets a developer's instance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::ExitCode;
using kestrel::test::Stream;

// The test window program with its standard output on a pipe to us.
class Child : public ChildProcess {
public:
    explicit Child(const std::vector<std::string>& env)
        : ChildProcess({SINGLE_INSTANCE_WINDOW}, ChildOptions().Env(env).Out(Stream::Capture)) {}
};

bool IsViewable(std::uint32_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    xcb_disconnect(connection);
    return viewable;
}

class SingleInstanceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_TRUE(folders_.Valid());
        env_ = folders_.Environment();
        env_.push_back("QT_QPA_PLATFORM=xcb");
    }

    // Starts an instance that becomes the owner and returns its window id once it is idle.
    std::pair<std::unique_ptr<Child>, std::uint32_t> startOwner() {
        auto child = std::make_unique<Child>(env_);
        const auto line = child->ReadLine(1, 20s);
        if (!line || line->rfind("window 0x", 0) != 0) return {std::move(child), 0};
        return {std::move(child), static_cast<std::uint32_t>(std::stoul(line->substr(9), nullptr, 16))};
    }

    kestrel::test::UserFolders folders_{"single-instance"};
    std::vector<std::string> env_;
};

TEST_F(SingleInstanceProgram, SecondStartEndsWhileTheFirstStaysMapped) {
    auto [first, window] = startOwner();
    ASSERT_NE(window, 0u);
    Child second(env_);
    EXPECT_EQ(second.ReadLine(1, 10s), "other");
    EXPECT_EQ(ExitCode(second.WaitForExit(10s)), 0);
    EXPECT_EQ(first->ReadLine(1, 5s), "front") << "the first instance was asked to the front";
    EXPECT_FALSE(first->WaitForExit(0ms));
    EXPECT_TRUE(IsViewable(window));
}

TEST_F(SingleInstanceProgram, HungFirstInstanceIsKilledAndReplaced) {
    auto [first, window] = startOwner();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(kill(first->Pid(), SIGSTOP), 0);
    const auto started = Clock::now();
    auto [second, secondWindow] = startOwner();
    EXPECT_NE(secondWindow, 0u) << "the new instance runs normally";
    EXPECT_GE(Clock::now() - started, 1000ms) << "the first instance had its second to answer";
    const auto status = first->WaitForExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);

    Child third(env_);  // the replacement owns the slot now
    EXPECT_EQ(third.ReadLine(1, 10s), "other");
    EXPECT_EQ(second->ReadLine(1, 5s), "front");
}

TEST_F(SingleInstanceProgram, StaleSlotCountsAsNoInstance) {
    auto [first, window] = startOwner();
    ASSERT_NE(window, 0u);
    kill(first->Pid(), SIGKILL);  // leaves its socket file behind
    first->WaitForExit(5s);
    const auto started = Clock::now();
    auto [second, secondWindow] = startOwner();
    EXPECT_NE(secondWindow, 0u);
    EXPECT_LT(Clock::now() - started, 10s);
}

}  // namespace
