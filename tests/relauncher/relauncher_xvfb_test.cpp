// Whole-program tests of the relauncher on a real X server (run under xvfb-run) with a Qt window of our
// own, so the window answers pings the way a real program does. Slow by nature: a hang takes 10 s.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "decoder_environment.h"
#include "temp_folder.h"
#include "wait_for.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::ExitCode;
using kestrel::test::Stream;

class RelauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_TRUE(scratch_.Valid());
        folder_ = scratch_.Path();
        // The program to start: records its arguments, written whole so a reader never sees half.
        program_ = folder_ / "program.sh";
        std::ofstream(program_) << "#!/bin/sh\nout='" << (folder_ / "args").string() << "'\n"
                                << "{ echo \"argc=$#\"; for a; do echo \"[$a]\"; done; } > \"$out.tmp\"\n"
                                << "mv \"$out.tmp\" \"$out\"\n";
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    }

    // Starts the test window and returns its X window id in hexadecimal ("0x...").
    std::string startWindow(std::vector<std::string> options) {
        options.insert(options.begin(), PING_WINDOW_PROGRAM);
        window_ = std::make_unique<ChildProcess>(
            options, ChildOptions().Env({"QT_QPA_PLATFORM=xcb"}).Out(Stream::Capture));
        const auto line = window_->ReadLine(1, 20s);
        if (!line || line->rfind("window ", 0) != 0) return {};
        return line->substr(7);
    }

    std::unique_ptr<ChildProcess> relaunch(const std::string& commandLine, bool withoutDisplay = false) {
        ChildOptions options;
        options.Err(Stream::Capture);
        if (withoutDisplay) options.Unset("DISPLAY");
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{kestrel::test::BinFile("relauncher"), commandLine}, options);
    }

    // What the started program received, once it has written it.
    std::optional<std::string> startedArguments(std::chrono::milliseconds timeout = 5s) {
        if (!kestrel::test::WaitFor([&] { return std::filesystem::exists(folder_ / "args"); }, timeout, 20ms))
            return std::nullopt;
        std::ifstream in(folder_ / "args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    kestrel::test::TempFolder scratch_{"relauncher-xvfb"};
    std::filesystem::path folder_;
    std::filesystem::path program_;
    std::unique_ptr<ChildProcess> window_;
};

struct ClosedCase {
    const char* name;
    std::string parametersAndEnd;  // what follows "ID|program"
    std::string arguments;         // what the program receives
};

class ClosedWindowTest : public RelauncherTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedWindowTest, StartsTheProgram) {
    const std::string id = startWindow({"--close-after-ms", "1500"});
    ASSERT_FALSE(id.empty());
    auto relauncher = relaunch(id + "|" + program_.string() + GetParam().parametersAndEnd);
    EXPECT_EQ(ExitCode(relauncher->WaitForExit(15s)), 1);
    EXPECT_NE(relauncher->ReadRest(2, 1s).find("is gone"), std::string::npos);
    EXPECT_EQ(startedArguments(), GetParam().arguments);
    EXPECT_EQ(ExitCode(window_->WaitForExit(5s)), 0) << "a window that closed is not killed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosedWindowTest,
    ::testing::Values(
        ClosedCase{"parameters_with_leading_blank", "| /lib \"/opt/my dvr/libppi.so\" /par \"a b\"|",
                   "argc=4\n[/lib]\n[/opt/my dvr/libppi.so]\n[/par]\n[a b]\n"},
        ClosedCase{"parameters_without_leading_blank", "|one 'two three'|", "argc=2\n[one]\n[two three]\n"},
        ClosedCase{"missing_final_separator_drops_parameters", "|one two", "argc=0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelauncherTest, HungWindowIsEndedAboutTenSecondsAfterItsLastAnswer) {
    // Answering for 12 s first shows that the answers arrive: without them the window would be ended
    // before it ever hangs.
    const std::string id = startWindow({"--hang-after-ms", "12000"});
    ASSERT_FALSE(id.empty());
    auto relauncher = relaunch(id + "|" + program_.string() + "|-x|");
    ASSERT_EQ(window_->ReadLine(1, 20s), "hanging");
    const auto hungAt = Clock::now();
    const auto windowStatus = window_->WaitForExit(20s);
    const auto endedAt = Clock::now();
    ASSERT_TRUE(windowStatus);
    ASSERT_TRUE(WIFSIGNALED(*windowStatus));
    EXPECT_EQ(WTERMSIG(*windowStatus), SIGKILL);
    // The last answer came at most one ping interval (3 s) before the hang.
    const auto seconds = std::chrono::duration<double>(endedAt - hungAt).count();
    EXPECT_GE(seconds, 6.5);
    EXPECT_LE(seconds, 12.0);
    EXPECT_EQ(ExitCode(relauncher->WaitForExit(10s)), 1);
    const std::string messages = relauncher->ReadRest(2, 1s);
    EXPECT_NE(messages.find("stopped answering"), std::string::npos) << messages;
    // The owner comes from the server's client ids, or from _NET_WM_PID where the server lacks them.
    const char* source = std::getenv("RELAUNCHER_OWNER_SOURCE");
    EXPECT_NE(messages.find(std::string("(") + (source ? source : "client id") + ") ended"),
              std::string::npos)
        << messages;
    EXPECT_EQ(startedArguments(), "argc=1\n[-x]\n");
}

TEST_F(RelauncherTest, WindowWithoutPingIsWatchedOnlyForExistence) {
    const std::string id = startWindow({"--no-ping", "--hang-after-ms", "500"});
    ASSERT_FALSE(id.empty());
    auto relauncher = relaunch(id + "|" + program_.string() + "|");
    const auto notice = relauncher->ReadLine(2, 5s);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("_NET_WM_PING"), std::string::npos) << *notice;
    // Well past the answer time-out, the silent window and its process are left alone.
    EXPECT_FALSE(window_->WaitForExit(12s));
    EXPECT_FALSE(relauncher->WaitForExit(0ms));
    // Its disappearance still counts.
    kill(window_->Pid(), SIGKILL);
    EXPECT_EQ(ExitCode(relauncher->WaitForExit(10s)), 1);
    EXPECT_EQ(startedArguments(), "argc=0\n");
}

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Given a window manager's frame, the relauncher watches the client inside it (the window with
// WM_STATE); the frame itself belongs to the window manager, here to this test, and outlives the client.
TEST_F(RelauncherTest, FrameIdWatchesTheClientWindowInside) {
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(nullptr, nullptr),
                                                                     xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(c.get()), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const xcb_window_t frame = xcb_generate_id(c.get());
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, frame, screen->root, 0, 0, 300, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::string id = startWindow({"--close-after-ms", "3000"});
    ASSERT_FALSE(id.empty());
    const auto client = static_cast<xcb_window_t>(std::stoul(id, nullptr, 16));
    xcb_reparent_window(c.get(), client, frame, 0, 20);
    const xcb_atom_t wmState = Intern(c.get(), "WM_STATE");
    const std::uint32_t normalState[2] = {1, XCB_WINDOW_NONE};
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, client, wmState, wmState, 32, 2, normalState);
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));

    char frameId[16];
    std::snprintf(frameId, sizeof frameId, "%X", frame);
    auto relauncher = relaunch(std::string(frameId) + "|" + program_.string() + "|");
    EXPECT_EQ(ExitCode(relauncher->WaitForExit(15s)), 1);
    const std::string messages = relauncher->ReadRest(2, 1s);
    char expected[64];
    std::snprintf(expected, sizeof expected, "window 0x%X is gone", client);
    EXPECT_NE(messages.find(expected), std::string::npos) << messages;
    EXPECT_EQ(startedArguments(), "argc=0\n");
}

std::optional<std::uint8_t> MapState(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!reply) return std::nullopt;
    const std::uint8_t state = reply->map_state;
    std::free(reply);
    return state;
}

// A window on another host (as far as its properties say) on a server without client ids has no owner
// the relauncher may end: the hung window is hidden and its process left alone. Runs on such a server.
TEST_F(RelauncherTest, HungWindowOfUnknownOwnerIsHidden) {
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(nullptr, nullptr),
                                                                     xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(c.get()), 0);
    const std::string id = startWindow({"--hang-after-ms", "1000", "--client-machine", "elsewhere.invalid"});
    ASSERT_FALSE(id.empty());
    const auto window = static_cast<xcb_window_t>(std::stoul(id, nullptr, 16));
    ASSERT_EQ(MapState(c.get(), window), XCB_MAP_STATE_VIEWABLE);
    auto relauncher = relaunch(id + "|" + program_.string() + "|");
    EXPECT_EQ(ExitCode(relauncher->WaitForExit(20s)), 1);
    const std::string messages = relauncher->ReadRest(2, 1s);
    EXPECT_NE(messages.find("owner process unknown, window hidden"), std::string::npos) << messages;
    EXPECT_EQ(MapState(c.get(), window), XCB_MAP_STATE_UNMAPPED);
    EXPECT_FALSE(window_->WaitForExit(0ms)) << "the process stays";
    EXPECT_EQ(startedArguments(), "argc=0\n");
}

TEST_F(RelauncherTest, WindowAlreadyGoneStartsTheProgramAtOnce) {
    const std::string id = startWindow({"--close-after-ms", "0"});
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(ExitCode(window_->WaitForExit(10s)), 0);
    auto relauncher = relaunch(id + "|" + program_.string() + "|a|");
    EXPECT_EQ(ExitCode(relauncher->WaitForExit(5s)), 1);
    EXPECT_NE(relauncher->ReadRest(2, 1s).find("already gone"), std::string::npos);
    EXPECT_EQ(startedArguments(), "argc=1\n[a]\n");
}

TEST_F(RelauncherTest, BadCommandLineOrNoDisplayStartsNothing) {
    const std::string program = program_.string();
    for (const auto& [commandLine, withoutDisplay] :
         std::vector<std::pair<std::string, bool>>{{"0|" + program + "|a|", false},
                                                   {"1A00003|" + program, false},
                                                   {"", false},
                                                   {"1A00003|" + program + "|a|", true}}) {
        auto relauncher = relaunch(commandLine, withoutDisplay);
        EXPECT_EQ(ExitCode(relauncher->WaitForExit(5s)), 0) << commandLine;
        const std::string messages = relauncher->ReadRest(2, 1s);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    }
    EXPECT_FALSE(startedArguments(200ms));
}

}  // namespace
