// Whole-program tests of kestrel on a real X server (run under xvfb-run). Every test has its own runtime,
// config, data, cache and temporary folders, so it never meets a developer's running player.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kPlayerTag = 0x7A767471;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A started program with its standard error on a pipe to us.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
        int errFds[2];
        if (pipe2(errFds, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
        if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(errFds[1]);
        err_ = errFds[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }

    pid_t pid() const { return pid_; }

    // Waits for the end; `during` is called on every poll (e.g. to look for a window meanwhile).
    template <typename F>
    std::optional<int> waitForExit(std::chrono::milliseconds timeout, F during) {
        const auto deadline = Clock::now() + timeout;
        while (!status_) {
            drainErrors();
            during();
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else if (Clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(20ms);
        }
        drainErrors();
        return status_;
    }
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        return waitForExit(timeout, [] {});
    }

    const std::string& errors() {
        drainErrors();
        return errors_;
    }

private:
    void drainErrors() {
        char chunk[512];
        ssize_t got;
        while ((got = read(err_, chunk, sizeof chunk)) > 0)
            errors_.append(chunk, static_cast<std::size_t>(got));
    }

    pid_t pid_ = -1;
    int err_ = -1;
    std::string errors_;
    std::optional<int> status_;
};

int ExitCode(std::optional<int> status) { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

// A connection to the test's X server and the queries the tests need.
class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return !xcb_connection_has_error(connection_); }

    // The top-level windows that carry the player's tag property (any value), with the owner's pid.
    struct Tagged {
        std::uint32_t window;
        std::uint32_t tag;
        std::uint32_t pid;
    };
    std::vector<Tagged> taggedWindows() {
        std::vector<Tagged> found;
        const xcb_atom_t tagAtom = atom("_KESTREL_TAG");
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        if (tagAtom == XCB_ATOM_NONE) return found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (const auto tag = cardinal(children[i], tagAtom))
                found.push_back({children[i], *tag, cardinal(children[i], pidAtom).value_or(0)});
        }
        return found;
    }

    // Whether any top-level window of `pid` is mapped, tagged or not.
    bool mapsAWindow(pid_t pid) {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (cardinal(children[i], pidAtom) == static_cast<std::uint32_t>(pid) && isViewable(children[i]))
                return true;
        }
        return false;
    }

    std::optional<Tagged> windowOf(pid_t pid) {
        for (const Tagged& t : taggedWindows())
            if (t.pid == static_cast<std::uint32_t>(pid)) return t;
        return std::nullopt;
    }

    bool isViewable(std::uint32_t window) {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                            nullptr),
            &std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

private:
    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property) {
        if (property == XCB_ATOM_NONE) return std::nullopt;
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
            xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        std::uint32_t value;
        std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
        return value;
    }

    xcb_connection_t* connection_;
};

// User plus system CPU ticks of a process, from /proc.
std::optional<unsigned long long> CpuTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return utime + stime;
}

class PlayerProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "player-archive-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        archive_ = pattern;
        Child mkrec(
            {MKREC_PROGRAM, "--out", archive_.string(), "--channels", "2", "--size", "160x120", "--fps", "10",
             "--from", "08:00:00", "--to", "08:00:04", "--file-seconds", "4", "--jobs", "1", "--quiet"},
            {});
        ASSERT_EQ(ExitCode(mkrec.waitForExit(60s)), 0) << mkrec.errors();
    }
    static void TearDownTestSuite() { fs::remove_all(archive_); }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_TRUE(display_.ok());
        std::string pattern = (fs::temp_directory_path() / "player-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);  // 0700, as a runtime folder must be
        folder_ = pattern;
        for (const char* sub : {"config", "data", "cache", "tmp"}) fs::create_directory(folder_ / sub);
        env_ = {"QT_QPA_PLATFORM=xcb",
                "XDG_RUNTIME_DIR=" + folder_.string(),
                "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                "XDG_DATA_HOME=" + (folder_ / "data").string(),
                "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                "TMPDIR=" + (folder_ / "tmp").string()};
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::unique_ptr<Child> startPlayer(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KESTREL_PROGRAM);
        return std::make_unique<Child>(arguments, env_);
    }
    std::unique_ptr<Child> startOnArchive() {
        return startPlayer({"/lib", DISK_PLUGIN, "/par", archive_.string()});
    }

    // The tagged window of `pid` once it is mapped, or nothing within the timeout.
    std::optional<Display::Tagged> waitForWindow(pid_t pid, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (const auto found = display_.windowOf(pid); found && display_.isViewable(found->window))
                return found;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Waits until the process used no CPU for half a second (it sits in its event loop).
    static bool waitUntilIdle(pid_t pid, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = Clock::now() + timeout;
        auto last = CpuTicks(pid);
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(500ms);
            const auto now = CpuTicks(pid);
            if (!now) return false;
            if (now == last) return true;
            last = now;
        }
        return false;
    }

    static fs::path archive_;
    fs::path folder_;
    std::vector<std::string> env_;
    // One connection for the whole run: the X server resets whenever its last client leaves, and a
    // connection attempt during that reset fails.
    static Display& display() {
        static Display connection;
        return connection;
    }
    Display& display_ = display();
};

fs::path PlayerProgram::archive_;

struct FailingStart {
    const char* name;
    std::vector<std::string> arguments;
};

class PlayerStartFailure : public PlayerProgram, public ::testing::WithParamInterface<FailingStart> {};

// A start that cannot reach its record source ends without a window, non-zero, with one line saying why.
TEST_P(PlayerStartFailure, EndsQuietlyWithOneLine) {
    auto player = startPlayer(GetParam().arguments);
    bool windowSeen = false;
    const auto status =
        player->waitForExit(30s, [&] { windowSeen = windowSeen || display_.mapsAWindow(player->pid()); });
    ASSERT_TRUE(status) << "the player did not end";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_NE(ExitCode(status), 0);
    EXPECT_FALSE(windowSeen);
    const std::string& errors = player->errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("kestrel: ", 0), 0u) << errors;
}

INSTANTIATE_TEST_SUITE_P(Starts, PlayerStartFailure,
                         ::testing::Values(FailingStart{"NoCommandLine", {}},
                                           FailingStart{"PluginWithFourteenEntryPoints",
                                                        {"/lib", MISSING_PLUGIN, "/par", "x"}},
                                           FailingStart{"OpenFails", {"/lib", FULL_PLUGIN, "/par", "fail"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerProgram, WindowAppearsWithItsTagAndSigtermEndsWithZero) {
    auto player = startOnArchive();
    const auto window = waitForWindow(player->pid());
    ASSERT_TRUE(window) << player->errors();
    EXPECT_EQ(window->tag, kPlayerTag);
    EXPECT_TRUE(display_.mapsAWindow(player->pid()));  // what the failing starts are checked with
    ASSERT_TRUE(waitUntilIdle(player->pid()));
    ASSERT_EQ(kill(player->pid(), SIGTERM), 0);
    const auto status = player->waitForExit(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the player";
    EXPECT_EQ(ExitCode(status), 0) << player->errors();
}

TEST_F(PlayerProgram, SecondStartEndsWhileTheFirstStaysMapped) {
    auto first = startOnArchive();
    const auto window = waitForWindow(first->pid());
    ASSERT_TRUE(window) << first->errors();
    ASSERT_TRUE(waitUntilIdle(first->pid()));

    auto second = startOnArchive();
    bool secondWindow = false;
    const auto status =
        second->waitForExit(30s, [&] { secondWindow = secondWindow || display_.mapsAWindow(second->pid()); });
    EXPECT_EQ(ExitCode(status), 0) << second->errors();
    EXPECT_FALSE(secondWindow);
    EXPECT_FALSE(first->waitForExit(0ms));
    EXPECT_TRUE(display_.isViewable(window->window));
}

TEST_F(PlayerProgram, HungFirstInstanceIsKilledAndReplaced) {
    auto first = startOnArchive();
    const auto window = waitForWindow(first->pid());
    ASSERT_TRUE(window) << first->errors();
    ASSERT_TRUE(waitUntilIdle(first->pid()));
    ASSERT_EQ(kill(first->pid(), SIGSTOP), 0);

    auto second = startOnArchive();
    const auto status = first->waitForExit(30s);
    ASSERT_TRUE(status) << "the hung instance was not ended";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    const auto secondWindow = waitForWindow(second->pid());
    ASSERT_TRUE(secondWindow) << second->errors();
    EXPECT_EQ(secondWindow->tag, kPlayerTag);
    EXPECT_FALSE(second->waitForExit(0ms));
}

}  // namespace
