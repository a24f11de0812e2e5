// kestrel-ppi lists a generated archive through the disk plug-in and fails clearly on bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "utilities.h"

namespace kestrel {
namespace {

struct Output {
    std::string text;
    int exitCode = -1;
};

// Runs a command line of fixed, test-made arguments and returns what it printed on stdout.
Output RunCommand(const std::string& commandLine) {
    Output out;
    FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    const int status = pclose(pipe);
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class Inspector : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                          ("kestrel-inspector-" + std::to_string(::getpid())));
        setenv("XDG_CACHE_HOME", (*root_ / "cache").c_str(), 1);
        const std::string bin = std::getenv("KESTREL_BIN_DIR");
        int status = -1;
        ASSERT_EQ(RunProcess(bin + "/kestrel-mkrec",
                             {"--out", (*root_ / "archive").string(), "--channels", "2", "--day", "2026-12-16",
                              "--from", "23:59:56", "--to", "00:00:02", "--file-seconds", "2", "--gap-seconds",
                              "1", "--size", "96x64", "--fps", "5", "--types", "M,A", "--quiet"},
                             true, &status),
                  1);
        ASSERT_EQ(status, 0);
        ppi_ = new std::string(bin + "/kestrel-ppi --lib " + bin + "/libppiRecordDisk.so --par " +
                               (*root_ / "archive").string());
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*root_);
        delete root_;
        delete ppi_;
    }
    static std::filesystem::path* root_;
    static std::string* ppi_;
};

std::filesystem::path* Inspector::root_ = nullptr;
std::string* Inspector::ppi_ = nullptr;

TEST_F(Inspector, ListsChannelsMonthsAndDays) {
    const Output channels = RunCommand(*ppi_ + " channels");
    EXPECT_EQ(channels.exitCode, 0);
    EXPECT_NE(channels.text.find("{\"channel\":1,\"button\":\"CH01\""), std::string::npos) << channels.text;
    EXPECT_NE(channels.text.find("{\"channels\":2}"), std::string::npos) << channels.text;

    const Output month = RunCommand(*ppi_ + " month 2026-12");
    EXPECT_EQ(month.exitCode, 0);
    EXPECT_NE(month.text.find("\"days\":[16]}"), std::string::npos) << month.text;  // nothing begins on the 17th

    // 23:59:56-58 (M), 23:59:59 across midnight (A), cut to the end of the day.
    const Output day = RunCommand(*ppi_ + " day 1 2026-12-16");
    EXPECT_EQ(day.exitCode, 0);
    EXPECT_NE(day.text.find("\"type\":1,"), std::string::npos) << day.text;
    EXPECT_NE(day.text.find("\"begin\":\"2026-12-16 23:59:59\",\"end\":\"2026-12-16 23:59:59\""),
              std::string::npos)
        << day.text;
    EXPECT_NE(day.text.find("{\"records\":2}"), std::string::npos) << day.text;
}

TEST_F(Inspector, ListsFramesWithTheirWallClockTimes) {
    const std::string file = (*root_ / "archive/CH01/20261216/CH01_20261216_235956_M.mp4").string();
    ASSERT_TRUE(std::filesystem::exists(file));
    const Output frames = RunCommand(*ppi_ + " frames 1 " + file + " --seek 23:59:57 --count 2");
    EXPECT_EQ(frames.exitCode, 0);
    EXPECT_EQ(frames.text.rfind("{\"type\":0,\"key\":true,\"codec\":\"H264\"", 0), 0u) << frames.text;
    EXPECT_NE(frames.text.find("\"time\":\"2026-12-16 23:59:57.000\""), std::string::npos) << frames.text;
    EXPECT_NE(frames.text.find("\"time\":\"2026-12-16 23:59:57.200\""), std::string::npos) << frames.text;
}

TEST_F(Inspector, FailsClearlyOnBadInput) {
    const std::string bin = std::getenv("KESTREL_BIN_DIR");
    EXPECT_NE(RunCommand(bin + "/kestrel-ppi --lib /nonexistent/libnone.so --par x channels").exitCode, 0);
    EXPECT_NE(RunCommand(*ppi_ + " month 2026-13").exitCode, 0);
    EXPECT_NE(RunCommand(*ppi_ + " frames 1 /nonexistent.mp4").exitCode, 0);
    EXPECT_NE(RunCommand(*ppi_ + " unknown").exitCode, 0);
}

}  // namespace
}  // namespace kestrel
