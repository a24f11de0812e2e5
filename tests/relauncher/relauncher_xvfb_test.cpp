// Whole-program tests of the relauncher on a real X server (run under xvfb-run) with a Qt window of our
// own, so the window answers pings the way a real program does. Slow by nature: a hang takes 10 s.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process with one of its output streams on a pipe to us.
class Child {
public:
    Child(const std::vector<std::string>& argv, int capturedFd, const std::vector<std::string>& extraEnv = {},
          bool withoutDisplay = false) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (withoutDisplay && entry.rfind("DISPLAY=", 0) == 0) continue;
            env.push_back(entry);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], capturedFd);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    pid_t pid() const { return pid_; }

    // The next line of the captured stream, or nothing after the timeout or at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd entry{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[256];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Everything left on the captured stream until it closes.
    std::string readRest(std::chrono::milliseconds timeout) {
        std::string text;
        while (auto line = readLine(timeout)) text += *line + "\n";
        return text + std::exchange(buffer_, {});
    }

    // The wait status once the process has ended, or nothing after the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else if (Clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

std::string ProgramPath(const char* name) {
    const char* binDir = std::getenv("KESTREL_BIN_DIR");
    return std::string(binDir ? binDir : ".") + "/" + name;
}

class RelauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        std::string pattern = (std::filesystem::temp_directory_path() / "relauncher-xvfb-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The program to start: records its arguments, written whole so a reader never sees half.
        program_ = folder_ / "program.sh";
        std::ofstream(program_) << "#!/bin/sh\nout='" << (folder_ / "args").string() << "'\n"
                                << "{ echo \"argc=$#\"; for a; do echo \"[$a]\"; done; } > \"$out.tmp\"\n"
                                << "mv \"$out.tmp\" \"$out\"\n";
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Starts the test window and returns its X window id in hexadecimal ("0x...").
    std::string startWindow(std::vector<std::string> options) {
        options.insert(options.begin(), PING_WINDOW_PROGRAM);
        window_ = std::make_unique<Child>(options, 1, std::vector<std::string>{"QT_QPA_PLATFORM=xcb"});
        const auto line = window_->readLine(20s);
        if (!line || line->rfind("window ", 0) != 0) return {};
        return line->substr(7);
    }

    std::unique_ptr<Child> relaunch(const std::string& commandLine, bool withoutDisplay = false) {
        return std::make_unique<Child>(std::vector<std::string>{ProgramPath("relauncher"), commandLine}, 2,
                                       std::vector<std::string>{}, withoutDisplay);
    }

    // What the started program received, once it has written it.
    std::optional<std::string> startedArguments(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = Clock::now() + timeout;
        while (!std::filesystem::exists(folder_ / "args")) {
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        std::ifstream in(folder_ / "args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    std::filesystem::path program_;
    std::unique_ptr<Child> window_;
};

int ExitCode(std::optional<int> status) { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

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
    EXPECT_EQ(ExitCode(relauncher->waitForExit(15s)), 1);
    EXPECT_NE(relauncher->readRest(1s).find("is gone"), std::string::npos);
    EXPECT_EQ(startedArguments(), GetParam().arguments);
    EXPECT_EQ(ExitCode(window_->waitForExit(5s)), 0) << "a window that closed is not killed";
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
    ASSERT_EQ(window_->readLine(20s), "hanging");
    const auto hungAt = Clock::now();
    const auto windowStatus = window_->waitForExit(20s);
    const auto endedAt = Clock::now();
    ASSERT_TRUE(windowStatus);
    ASSERT_TRUE(WIFSIGNALED(*windowStatus));
    EXPECT_EQ(WTERMSIG(*windowStatus), SIGKILL);
    // The last answer came at most one ping interval (3 s) before the hang.
    const auto seconds = std::chrono::duration<double>(endedAt - hungAt).count();
    EXPECT_GE(seconds, 6.5);
    EXPECT_LE(seconds, 12.0);
    EXPECT_EQ(ExitCode(relauncher->waitForExit(10s)), 1);
    const std::string messages = relauncher->readRest(1s);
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
    const auto notice = relauncher->readLine(5s);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("_NET_WM_PING"), std::string::npos) << *notice;
    // Well past the answer time-out, the silent window and its process are left alone.
    EXPECT_FALSE(window_->waitForExit(12s));
    EXPECT_FALSE(relauncher->waitForExit(0ms));
    // Its disappearance still counts.
    kill(window_->pid(), SIGKILL);
    EXPECT_EQ(ExitCode(relauncher->waitForExit(10s)), 1);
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
    EXPECT_EQ(ExitCode(relauncher->waitForExit(15s)), 1);
    const std::string messages = relauncher->readRest(1s);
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
    EXPECT_EQ(ExitCode(relauncher->waitForExit(20s)), 1);
    const std::string messages = relauncher->readRest(1s);
    EXPECT_NE(messages.find("owner process unknown, window hidden"), std::string::npos) << messages;
    EXPECT_EQ(MapState(c.get(), window), XCB_MAP_STATE_UNMAPPED);
    EXPECT_FALSE(window_->waitForExit(0ms)) << "the process stays";
    EXPECT_EQ(startedArguments(), "argc=0\n");
}

TEST_F(RelauncherTest, WindowAlreadyGoneStartsTheProgramAtOnce) {
    const std::string id = startWindow({"--close-after-ms", "0"});
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(ExitCode(window_->waitForExit(10s)), 0);
    auto relauncher = relaunch(id + "|" + program_.string() + "|a|");
    EXPECT_EQ(ExitCode(relauncher->waitForExit(5s)), 1);
    EXPECT_NE(relauncher->readRest(1s).find("already gone"), std::string::npos);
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
        EXPECT_EQ(ExitCode(relauncher->waitForExit(5s)), 0) << commandLine;
        const std::string messages = relauncher->readRest(1s);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    }
    EXPECT_FALSE(startedArguments(200ms));
}

}  // namespace
