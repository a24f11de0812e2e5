// The login loop against the login test plug-in, which answers -1, -2, 1 and then 0, with a prompt that
// enters credentials a given number of times and then cancels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "login.h"
#include "ppi_table.h"
#include "scoped_env.h"

namespace {

// A kind of "login" without KESTREL_TEST_PLUGIN_DIR gives "./libtestppi_login.so".
std::string PluginPath(const std::string& kind) {
    const char* dir = std::getenv("KESTREL_TEST_PLUGIN_DIR");
    return std::string(dir ? dir : ".") + "/libtestppi_" + kind + ".so";
}

// Counts lines equal to `line` as a whole; a missing log gives 0.
int CountLines(const std::filesystem::path& path, const std::string& line) {
    std::ifstream in(path);
    int count = 0;
    for (std::string text; std::getline(in, text);) count += text == line;
    return count;
}

// prompts is how many times the prompt is called, and errors holds the message ids reported, in
// order.
struct LoginCase {
    const char* name;
    const char* plugin;
    int entries;  // credentials entered before the prompt cancels
    bool loggedIn;
    int prompts;
    std::vector<int> errors;
};

class LoginLoop : public ::testing::TestWithParam<LoginCase> {
protected:
    void SetUp() override {
        // The process id and case name in the log path keep parallel runs and cases apart;
        // removing any old log makes the counts start at zero.
        log_ = std::filesystem::temp_directory_path() /
               ("app-login-" + std::to_string(::getpid()) + "-" + GetParam().name + ".log");
        std::filesystem::remove(log_);
        env_.Set("KESTREL_TEST_PLUGIN_LOG", log_.string());
    }
    void TearDown() override {
        env_.Restore();
        std::filesystem::remove(log_);
    }
    std::filesystem::path log_;
    kestrel::test::ScopedEnv env_;
};

TEST_P(LoginLoop, FollowsTheAnswers) {
    const LoginCase& c = GetParam();
    kestrel::PpiTable table;  // loaded afresh, so the plug-in's answers start again at -1
    ASSERT_EQ(table.Load(PluginPath(c.plugin).c_str()), 1);

    int prompts = 0;
    std::vector<int> errors;
    const bool loggedIn = kestrel::RunLoginLoop(
        table,
        [&]() -> std::optional<kestrel::Credentials> {
            // The call numbered `entries` (counting from 0) cancels: entries 2 gives credentials
            // twice and cancels on the third call.
            if (prompts++ == c.entries) return std::nullopt;
            return kestrel::Credentials{"user", "secret"};
        },
        [&](int id) { errors.push_back(id); });

    EXPECT_EQ(loggedIn, c.loggedIn);
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_EQ(errors, c.errors);
    // Cancel never reaches the plug-in: one login call per entry.
    EXPECT_EQ(CountLines(log_, std::string(c.plugin) + " PPI_Login"), std::min(c.entries, c.prompts));
}

// The login plug-in's -1 reports id 4 and -2 reports id 5; its answer 1 prompts again with no
// message; and 0 logs in on the fourth entry. The full plug-in needs no login, so its prompt is
// never called.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginLoop,
    ::testing::Values(LoginCase{"no_login_needed", "full", 0, true, 0, {}},
                      LoginCase{"cancel_at_once", "login", 0, false, 1, {}},
                      LoginCase{"invalid_then_cancel", "login", 1, false, 2, {4}},
                      LoginCase{"no_authority_then_cancel", "login", 2, false, 3, {4, 5}},
                      LoginCase{"other_answer_prompts_without_message", "login", 3, false, 4, {4, 5}},
                      LoginCase{"accepted_on_fourth_attempt", "login", 4, true, 4, {4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
