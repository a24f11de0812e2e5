// kestrel closes its record source exactly once however it ends: a start that fails, the exit path after
// its window appeared, and a second start that hands over to the running player. The test plug-in
// appends every call to a log named by KESTREL_TEST_PLUGIN_LOG, which outlives the program. Run under
// xvfb-run.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::ExitCode;
using kestrel::test::Stream;

// Whether a viewable top-level window of the X server belongs to `pid` (_NET_WM_PID).
bool MapsAWindow(xcb_connection_t* connection, pid_t pid) {
    const char name[] = "_NET_WM_PID";
    // The atom is interned with only_if_exists set, so if no client has created _NET_WM_PID yet
    // the reply holds XCB_ATOM_NONE; sizeof name - 1 leaves the terminating zero out of the
    // length.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr),
        &std::free);
    // If no window can carry a pid yet, the player's window is not there either, so this is a
    // plain false rather than a failure.
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    // Only the direct children of the first screen's root window are searched.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // The property is read as at most one 32-bit CARDINAL from offset 0.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
            xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, children[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        // A child without the property, or with another format or fewer than four bytes of value,
        // cannot be matched to a pid and is skipped.
        if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
            continue;
        std::uint32_t owner = 0;
        // The value is copied out of the reply buffer rather than read through a cast pointer, so
        // nothing depends on the buffer's alignment.
        std::memcpy(&owner, xcb_get_property_value(property.get()), sizeof owner);
        if (owner != static_cast<std::uint32_t>(pid)) continue;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]),
                                            nullptr),
            &std::free);
        // Only the viewable map state counts (the window and all its ancestors mapped), so a
        // created but unmapped window of the pid does not count as shown.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
    }
    return false;
}

// Each test gets its own user folders and one X connection, opened when the fixture is built and
// closed in TearDown.
class PlayerShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection was already attempted when the member was built; these checks stop the
        // test with a readable message when DISPLAY is unset or the connection failed.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_FALSE(xcb_connection_has_error(connection_));
        ASSERT_TRUE(folders_.Valid());
    }
    void TearDown() override { xcb_disconnect(connection_); }

    // The player on `plugin`, logging the plug-in's calls to its own file `log`.
    std::unique_ptr<ChildProcess> Start(const std::string& plugin, const std::string& parameter,
                                        const std::string& log) {
        // The folders' environment comes first and the platform and log path are appended, so the
        // player draws on this X server and each run writes its plug-in calls to its own file in
        // the test's folder.
        std::vector<std::string> env = folders_.Environment();
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("KESTREL_TEST_PLUGIN_LOG=" + LogPath(log));
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{KESTREL_PROGRAM, "/lib", plugin, "/par", parameter},
            ChildOptions().Env(env).Err(Stream::Capture));
    }
    std::string LogPath(const std::string& log) const { return (folders_.Path() / log).string(); }
    // The plug-in calls of one run, one "<plug-in> <entry point>" a line.
    std::vector<std::string> Calls(const std::string& log) const {
        // A log that was never written gives an empty list, which the checks read as no calls at
        // all.
        std::ifstream in(LogPath(log));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static long Count(const std::vector<std::string>& calls, const std::string& call) {
        // Whole lines are compared, so "full PPI_Close" and "missing PPI_Close" are counted apart.
        return std::count(calls.begin(), calls.end(), call);
    }
    bool WaitForWindow(const ChildProcess& player) {
        // Polls every 50 ms for up to 30 s; false means no viewable window of that pid appeared in
        // time.
        return kestrel::test::WaitFor([&] { return MapsAWindow(connection_, player.Pid()); }, 30s, 50ms);
    }

    kestrel::test::UserFolders folders_{"player-shutdown"};
    xcb_connection_t* connection_ = xcb_connect(nullptr, nullptr);
};

// One failing start: the plug-in library and /par value that make it fail, and the name used for
// the test.
struct FailedStart {
    const char* name;
    const char* plugin;
    const char* parameter;
    const char* closeCall;  // the log line of its PPI_Close
};

class PlayerShutdownAfterAFailedStart : public PlayerShutdown,
                                        public ::testing::WithParamInterface<FailedStart> {};

// The plug-in's PPI_Close runs once, also when it was refused for a missing entry point.
TEST_P(PlayerShutdownAfterAFailedStart, ClosesTheRecordSourceOnce) {
    const FailedStart& c = GetParam();
    auto player = Start(c.plugin, c.parameter, "calls.log");
    const auto status = player->WaitForExit(30s);
    ASSERT_TRUE(status) << "the player did not end";
    // Exit code 1 is the failed start's code; the captured error output is printed when it
    // differs.
    EXPECT_EQ(ExitCode(status), 1) << player->Errors();
    const std::vector<std::string> calls = Calls("calls.log");
    // The close must be logged exactly once and as the last call, so nothing of the plug-in runs
    // after it.
    EXPECT_EQ(Count(calls, c.closeCall), 1) << ::testing::PrintToString(calls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.closeCall);
}

// OpenRefused hands "fail" to the full plug-in; EntryPointMissing loads the plug-in that lacks an
// entry point but still gets its close called.
INSTANTIATE_TEST_SUITE_P(Starts, PlayerShutdownAfterAFailedStart,
                         ::testing::Values(FailedStart{"OpenRefused", FULL_PLUGIN, "fail", "full PPI_Close"},
                                           FailedStart{"EntryPointMissing", MISSING_PLUGIN, "archive",
                                                       "missing PPI_Close"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerShutdown, TheExitPathClosesTheRecordSourceOnce) {
    auto player = Start(FULL_PLUGIN, "archive", "calls.log");
    // Waiting for the mapped window makes SIGTERM arrive after start-up has finished.
    ASSERT_TRUE(WaitForWindow(*player)) << player->Errors();
    ASSERT_EQ(kill(player->Pid(), SIGTERM), 0);  // the exit button's path
    const auto status = player->WaitForExit(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the player";
    EXPECT_EQ(ExitCode(status), 0) << player->Errors();
    const std::vector<std::string> calls = Calls("calls.log");
    // Open and close each appear once, with the close as the final logged call.
    EXPECT_EQ(Count(calls, "full PPI_Open"), 1) << ::testing::PrintToString(calls);
    EXPECT_EQ(Count(calls, "full PPI_Close"), 1) << ::testing::PrintToString(calls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "full PPI_Close");
}

TEST_F(PlayerShutdown, ASecondStartHandingOverClosesItsRecordSourceOnce) {
    auto first = Start(FULL_PLUGIN, "archive", "first.log");
    ASSERT_TRUE(WaitForWindow(*first)) << first->Errors();
    // The second start logs to its own file, so its calls are counted apart from the running first
    // player's.
    auto second = Start(FULL_PLUGIN, "archive", "second.log");
    const auto status = second->WaitForExit(30s);
    ASSERT_TRUE(status) << "the second start did not end";
    EXPECT_EQ(ExitCode(status), 0) << second->Errors();
    const std::vector<std::string> calls = Calls("second.log");
    EXPECT_EQ(Count(calls, "full PPI_Close"), 1) << ::testing::PrintToString(calls);
    EXPECT_EQ(Count(Calls("first.log"), "full PPI_Close"), 0);  // the first one still runs
    // Ending the first player afterwards shows that it closes its source only at its own exit, and
    // only once.
    ASSERT_EQ(kill(first->Pid(), SIGTERM), 0);
    ASSERT_TRUE(first->WaitForExit(30s));
    EXPECT_EQ(Count(Calls("first.log"), "full PPI_Close"), 1);
}

}  // namespace
