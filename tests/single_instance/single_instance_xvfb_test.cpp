// Whole-program tests of the single-instance guard on a real X server (run under xvfb-run). Every test
// has its own runtime, config, data and temporary folders, so it never meets a developer's instance.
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
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The test window program with its standard output on a pipe to us.
class Child {
public:
    explicit Child(const std::vector<std::string>& extraEnv) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = SINGLE_INSTANCE_WINDOW;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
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
        std::string pattern = (std::filesystem::temp_directory_path() / "single-instance-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);  // 0700, as a runtime folder must be
        folder_ = pattern;
        for (const char* sub : {"config", "data", "cache", "tmp"})
            std::filesystem::create_directory(folder_ / sub);
        env_ = {"QT_QPA_PLATFORM=xcb",
                "XDG_RUNTIME_DIR=" + folder_.string(),
                "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                "XDG_DATA_HOME=" + (folder_ / "data").string(),
                "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                "TMPDIR=" + (folder_ / "tmp").string()};
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Starts an instance that becomes the owner and returns its window id once it is idle.
    std::pair<std::unique_ptr<Child>, std::uint32_t> startOwner() {
        auto child = std::make_unique<Child>(env_);
        const auto line = child->readLine(20s);
        if (!line || line->rfind("window 0x", 0) != 0) return {std::move(child), 0};
        return {std::move(child), static_cast<std::uint32_t>(std::stoul(line->substr(9), nullptr, 16))};
    }

    std::filesystem::path folder_;
    std::vector<std::string> env_;
};

int ExitCode(std::optional<int> status) { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

TEST_F(SingleInstanceProgram, SecondStartEndsWhileTheFirstStaysMapped) {
    auto [first, window] = startOwner();
    ASSERT_NE(window, 0u);
    Child second(env_);
    EXPECT_EQ(second.readLine(10s), "other");
    EXPECT_EQ(ExitCode(second.waitForExit(10s)), 0);
    EXPECT_EQ(first->readLine(5s), "front") << "the first instance was asked to the front";
    EXPECT_FALSE(first->waitForExit(0ms));
    EXPECT_TRUE(IsViewable(window));
}

TEST_F(SingleInstanceProgram, HungFirstInstanceIsKilledAndReplaced) {
    auto [first, window] = startOwner();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(kill(first->pid(), SIGSTOP), 0);
    const auto started = Clock::now();
    auto [second, secondWindow] = startOwner();
    EXPECT_NE(secondWindow, 0u) << "the new instance runs normally";
    EXPECT_GE(Clock::now() - started, 1000ms) << "the first instance had its second to answer";
    const auto status = first->waitForExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);

    Child third(env_);  // the replacement owns the slot now
    EXPECT_EQ(third.readLine(10s), "other");
    EXPECT_EQ(second->readLine(5s), "front");
}

TEST_F(SingleInstanceProgram, StaleSlotCountsAsNoInstance) {
    auto [first, window] = startOwner();
    ASSERT_NE(window, 0u);
    kill(first->pid(), SIGKILL);  // leaves its socket file behind
    first->waitForExit(5s);
    const auto started = Clock::now();
    auto [second, secondWindow] = startOwner();
    EXPECT_NE(secondWindow, 0u);
    EXPECT_LT(Clock::now() - started, 10s);
}

}  // namespace
