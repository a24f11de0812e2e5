// kestrel-ppi lists a generated archive through the disk plug-in and fails clearly on bad input; a host
// that exits with the plug-in bound ends cleanly. Built in the asan configuration, these runs also
// prove that no error path reads freed memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Runs a program with the arguments, keeping what it printed on stdout and stderr. A program that waits
// (on a FIFO opened for reading, say) is killed after a minute and fails.
test::ProgramResult RunCapturing(std::vector<std::string> arguments) {
    return test::RunProgram(std::move(arguments),
                            test::ChildOptions().Out(test::Stream::Capture).Err(test::Stream::Capture),
                            std::chrono::seconds(60));
}

// What a sanitizer prints when it finds a fault; nothing of it may appear.
bool HasSanitizerReport(const std::string& err) {
    return err.find("AddressSanitizer") != std::string::npos ||
           err.find("LeakSanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// True when every byte sequence of text is well-formed UTF-8.
bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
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
    EXPECT_NE(month.text.find("\"days\":[16]}"), std::string::npos)
        << month.text;  // nothing begins on the 17th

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

// Every early end: one line naming its cause, the documented exit code (2 for usage and bad arguments,
// 1 when the plug-in or a recording fails), the plug-in unloaded first, no sanitizer report.
TEST_F(Inspector, EveryErrorExitSaysItsCauseOnceAndEndsCleanly) {
    const std::vector<std::string> plugin{"--lib", test::DiskPluginPath()};
    const std::vector<std::string> archive{"--lib", test::DiskPluginPath(), "--par",
                                           archive_->Path().string()};
    const std::string recording = (archive_->Path() / "CH01/20261216/CH01_20261216_235956_M.mp4").string();
    const std::filesystem::path scratch = archive_->Root() / "errors";
    std::filesystem::create_directories(scratch);
    const std::string fifo = (scratch / "CH01_20261216_080000.mp4").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notAFolder = (scratch / "file").string();
    std::ofstream(notAFolder) << "x";

    const auto with = [](std::vector<std::string> first, std::vector<std::string> rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;
    } cases[] = {
        {{}, 2, "kestrel-ppi: usage: "},
        {with(archive, {"unknown"}), 2, "kestrel-ppi: usage: "},
        {{"--lib", "/nonexistent/libnone.so", "--par", "x", "channels"},
         1,
         "kestrel-ppi: cannot load the plug-in /nonexistent/libnone.so: "},
        {with(plugin, {"--par", "/nonexistent", "channels"}), 1,
         "kestrel-ppi: the plug-in did not open its parameter: No such file or directory"},
        {with(plugin, {"--par", notAFolder, "channels"}), 1,
         "kestrel-ppi: the plug-in did not open its parameter: Not a directory"},
        {with(archive, {"month", "2026-13"}), 2, "kestrel-ppi: bad month 2026-13"},
        {with(archive, {"day", "1", "2026-02-30"}), 2, "kestrel-ppi: bad day 2026-02-30"},
        {with(archive, {"day", "x", "2026-12-16"}), 2, "kestrel-ppi: bad channel x"},
        {with(archive, {"frames", "1", "/nonexistent.mp4"}), 1,
         "kestrel-ppi: cannot open /nonexistent.mp4 on channel 1: No such file or directory"},
        {with(archive, {"frames", "1", fifo}), 1,
         "kestrel-ppi: cannot open " + fifo + " on channel 1: it is not a regular file"},
        {with(archive, {"frames", "1", scratch.string()}), 1,
         "kestrel-ppi: cannot open " + scratch.string() + " on channel 1: it is a folder"},
        {with(archive, {"frames", "1", recording, "--seek", "25:00:00"}), 2,
         "kestrel-ppi: bad --seek 25:00:00"},
        {with(archive, {"frames", "1", recording, "--count", "-1"}), 2, "kestrel-ppi: bad count -1"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += " " + a;
        SCOPED_TRACE(shown);
        const test::ProgramResult run = RunCapturing(with({test::BinFile("kestrel-ppi")}, c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
    }
}

// A day folder holding a FIFO and a folder named like recordings lists its one real recording, and a
// name that is not UTF-8 still makes valid JSON (the invalid byte becomes U+FFFD).
TEST_F(Inspector, DayBesideSpecialFilesListsTheRecordingAsValidJson) {
    const std::filesystem::path special = archive_->Root() / "special-\xff";
    const std::filesystem::path day = special / "CH01/20261216";
    std::filesystem::create_directories(day / "CH01_20261216_090000.mp4");
    ASSERT_EQ(mkfifo((day / "CH01_20261216_100000.mp4").c_str(), 0600), 0);
    std::filesystem::copy_file(archive_->Path() / "CH01/20261216/CH01_20261216_235956_M.mp4",
                               day / "CH01_20261216_235956_M.mp4");

    const auto started = std::chrono::steady_clock::now();
    const test::ProgramResult run =
        RunCapturing({test::BinFile("kestrel-ppi"), "--lib", test::DiskPluginPath(), "--par",
                      special.string(), "day", "1", "2026-12-16"});
    // A wait on the FIFO would last until the timeout; the listing itself takes a fraction of a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
    EXPECT_TRUE(IsUtf8(run.out)) << run.out;
    EXPECT_NE(run.out.find("\"path\":\"" + archive_->Root().string() +
                           "/special-\\ufffd/CH01/20261216/CH01_20261216_235956_M.mp4\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"records\":1}"), std::string::npos) << run.out;
}

// Ending with the plug-in bound, through the loader's table or through dlopen alone, is clean: the
// plug-in's source outlives every static destructor that could still close it.
TEST_F(Inspector, HostExitingWithThePluginBoundEndsCleanly) {
    const std::string host = std::getenv("KESTREL_EXIT_HOST");
    const std::string recording = (archive_->Path() / "CH01/20261216/CH01_20261216_235956_M.mp4").string();
    for (const char* way : {"table", "raw"}) {
        SCOPED_TRACE(way);
        const test::ProgramResult run =
            RunCapturing({host, way, test::DiskPluginPath(), archive_->Path().string(), recording});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
    }
}

TEST_F(Inspector, FailsClearlyOnBadInput) {
    EXPECT_NE(RunCommand({"--lib", "/nonexistent/libnone.so", "--par", "x", "channels"}).exitCode, 0);
    EXPECT_NE(Ppi({"month", "2026-13"}).exitCode, 0);
    EXPECT_NE(Ppi({"frames", "1", "/nonexistent.mp4"}).exitCode, 0);
    EXPECT_NE(Ppi({"unknown"}).exitCode, 0);
}

}  // namespace
}  // namespace kestrel
