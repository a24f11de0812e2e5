// kestrel-ppi lists a generated archive through the disk plug-in and fails clearly on bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "decoder_environment.h"
#include "generated_archive.h"

namespace kestrel {
namespace {

struct Output {
    std::string text;
    int exitCode = -1;
};

// Runs kestrel-ppi with the arguments and returns what it printed on stdout.
Output RunCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), test::BinFile("kestrel-ppi"));
    const test::ProgramResult result = test::RunProgram(
        std::move(arguments), test::ChildOptions().Out(test::Stream::Capture).Err(test::Stream::Discard));
    return {result.out, result.exitCode};
}

class Inspector : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        archive_ = new test::GeneratedArchive("kestrel-inspector");
        cache_ = new test::CacheHome(archive_->Root() / "cache");
        ASSERT_TRUE(archive_->Generate({"--channels", "2", "--day", "2026-12-16", "--from", "23:59:56",
                                        "--to", "00:00:02", "--file-seconds", "2", "--gap-seconds", "1",
                                        "--size", "96x64", "--fps", "5", "--types", "M,A"}))
            << archive_->Errors();
    }
    static void TearDownTestSuite() {
        delete cache_;
        delete archive_;
    }
    // kestrel-ppi on the archive with a command.
    static Output Ppi(const std::vector<std::string>& command) {
        std::vector<std::string> arguments{"--lib", test::DiskPluginPath(), "--par",
                                           archive_->Path().string()};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return RunCommand(arguments);
    }
    static test::GeneratedArchive* archive_;
    static test::CacheHome* cache_;
};

test::GeneratedArchive* Inspector::archive_ = nullptr;
test::CacheHome* Inspector::cache_ = nullptr;

TEST_F(Inspector, ListsChannelsMonthsAndDays) {
    const Output channels = Ppi({"channels"});
    EXPECT_EQ(channels.exitCode, 0);
    EXPECT_NE(channels.text.find("{\"channel\":1,\"button\":\"CH01\""), std::string::npos) << channels.text;
    EXPECT_NE(channels.text.find("{\"channels\":2}"), std::string::npos) << channels.text;

    const Output month = Ppi({"month", "2026-12"});
    EXPECT_EQ(month.exitCode, 0);
    EXPECT_NE(month.text.find("\"days\":[16]}"), std::string::npos) << month.text;  // nothing begins on the 17th

    // 23:59:56-58 (M), 23:59:59 across midnight (A), cut to the end of the day.
    const Output day = Ppi({"day", "1", "2026-12-16"});
    EXPECT_EQ(day.exitCode, 0);
    EXPECT_NE(day.text.find("\"type\":1,"), std::string::npos) << day.text;
    EXPECT_NE(day.text.find("\"begin\":\"2026-12-16 23:59:59\",\"end\":\"2026-12-16 23:59:59\""),
              std::string::npos)
        << day.text;
    EXPECT_NE(day.text.find("{\"records\":2}"), std::string::npos) << day.text;
}

TEST_F(Inspector, ListsFramesWithTheirWallClockTimes) {
    const std::string file = (archive_->Path() / "CH01/20261216/CH01_20261216_235956_M.mp4").string();
    ASSERT_TRUE(std::filesystem::exists(file));
    const Output frames = Ppi({"frames", "1", file, "--seek", "23:59:57", "--count", "2"});
    EXPECT_EQ(frames.exitCode, 0);
    EXPECT_EQ(frames.text.rfind("{\"type\":0,\"key\":true,\"codec\":\"H264\"", 0), 0u) << frames.text;
    EXPECT_NE(frames.text.find("\"time\":\"2026-12-16 23:59:57.000\""), std::string::npos) << frames.text;
    EXPECT_NE(frames.text.find("\"time\":\"2026-12-16 23:59:57.200\""), std::string::npos) << frames.text;
}

TEST_F(Inspector, FailsClearlyOnBadInput) {
    EXPECT_NE(RunCommand({"--lib", "/nonexistent/libnone.so", "--par", "x", "channels"}).exitCode, 0);
    EXPECT_NE(Ppi({"month", "2026-13"}).exitCode, 0);
    EXPECT_NE(Ppi({"frames", "1", "/nonexistent.mp4"}).exitCode, 0);
    EXPECT_NE(Ppi({"unknown"}).exitCode, 0);
}

}  // namespace
}  // namespace kestrel
