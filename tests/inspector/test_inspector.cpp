// kestrel-ppi lists a generated archive through the disk plug-in and fails clearly on bad input; a host
// that exits with the plug-in bound ends cleanly. Built in the asan configuration, these runs also
// prove that no error path reads freed memory or leaks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

struct Captured {
    std::string out;
    std::string err;
    int exitCode = -1;
};

// Runs a command line of fixed, test-made arguments, keeping what it printed on stdout and stderr.
Captured RunCapturing(const std::string& commandLine, const std::filesystem::path& scratch) {
    const std::filesystem::path errFile = scratch / "stderr.txt";
    const Output out = [&] {
        Output o;
        FILE* pipe = popen((commandLine + " 2>" + errFile.string()).c_str(), "r");
        if (pipe == nullptr) return o;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.text.append(buffer, n);
        const int status = pclose(pipe);
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return o;
    }();
    std::ifstream in(errFile);
    std::stringstream err;
    err << in.rdbuf();
    return Captured{out.text, err.str(), out.exitCode};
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
        root_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                          ("kestrel-inspector-" + std::to_string(::getpid())));
        setenv("XDG_CACHE_HOME", (*root_ / "cache").c_str(), 1);
        const std::string bin = std::getenv("KESTREL_BIN_DIR");
        int status = -1;
        ASSERT_EQ(RunProcess(bin + "/kestrel-mkrec", {"--out",          (*root_ / "archive").string(),
                                                      "--channels",     "2",
                                                      "--day",          "2026-12-16",
                                                      "--from",         "23:59:56",
                                                      "--to",           "00:00:02",
                                                      "--file-seconds", "2",
                                                      "--gap-seconds",  "1",
                                                      "--size",         "96x64",
                                                      "--fps",          "5",
                                                      "--types",        "M,A",
                                                      "--quiet"},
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
    EXPECT_NE(month.text.find("\"days\":[16]}"), std::string::npos)
        << month.text;  // nothing begins on the 17th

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

// Every early end: one line naming its cause, the documented exit code (2 for usage and bad arguments,
// 1 when the plug-in or a recording fails), the plug-in unloaded first, no sanitizer report.
TEST_F(Inspector, EveryErrorExitSaysItsCauseOnceAndEndsCleanly) {
    const std::string bin = std::getenv("KESTREL_BIN_DIR");
    const std::string ppi = bin + "/kestrel-ppi";
    const std::string plugin = " --lib " + bin + "/libppiRecordDisk.so";
    const std::string archive = " --par " + (*root_ / "archive").string();
    const std::string recording = (*root_ / "archive/CH01/20261216/CH01_20261216_235956_M.mp4").string();
    const std::filesystem::path scratch = *root_ / "errors";
    std::filesystem::create_directories(scratch);
    const std::string fifo = (scratch / "CH01_20261216_080000.mp4").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notAFolder = (scratch / "file").string();
    std::ofstream(notAFolder) << "x";

    const struct {
        std::string arguments;
        int exitCode;
        std::string said;
    } cases[] = {
        {"", 2, "kestrel-ppi: usage: "},
        {plugin + archive + " unknown", 2, "kestrel-ppi: usage: "},
        {" --lib /nonexistent/libnone.so --par x channels", 1,
         "kestrel-ppi: cannot load the plug-in /nonexistent/libnone.so: "},
        {plugin + " --par /nonexistent channels", 1,
         "kestrel-ppi: the plug-in did not open its parameter: No such file or directory"},
        {plugin + " --par " + notAFolder + " channels", 1,
         "kestrel-ppi: the plug-in did not open its parameter: Not a directory"},
        {plugin + archive + " month 2026-13", 2, "kestrel-ppi: bad month 2026-13"},
        {plugin + archive + " day 1 2026-02-30", 2, "kestrel-ppi: bad day 2026-02-30"},
        {plugin + archive + " day x 2026-12-16", 2, "kestrel-ppi: bad channel x"},
        {plugin + archive + " frames 1 /nonexistent.mp4", 1,
         "kestrel-ppi: cannot open /nonexistent.mp4 on channel 1: No such file or directory"},
        {plugin + archive + " frames 1 " + fifo, 1,
         "kestrel-ppi: cannot open " + fifo + " on channel 1: it is not a regular file"},
        {plugin + archive + " frames 1 " + scratch.string(), 1,
         "kestrel-ppi: cannot open " + scratch.string() + " on channel 1: it is a folder"},
        {plugin + archive + " frames 1 " + recording + " --seek 25:00:00", 2,
         "kestrel-ppi: bad --seek 25:00:00"},
        {plugin + archive + " frames 1 " + recording + " --count -1", 2, "kestrel-ppi: bad count -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A FIFO opened for reading would wait for a writer: the timeout ends such a wait as a failure.
        const Captured run = RunCapturing("timeout 60 " + ppi + c.arguments, scratch);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
    }
}

// A day folder holding a FIFO and a folder named like recordings lists its one real recording, and a
// name that is not UTF-8 still makes valid JSON (the invalid byte becomes U+FFFD).
TEST_F(Inspector, DayBesideSpecialFilesListsTheRecordingAsValidJson) {
    const std::filesystem::path special = *root_ / "special-\xff";
    const std::filesystem::path day = special / "CH01/20261216";
    std::filesystem::create_directories(day / "CH01_20261216_090000.mp4");
    ASSERT_EQ(mkfifo((day / "CH01_20261216_100000.mp4").c_str(), 0600), 0);
    std::filesystem::copy_file(*root_ / "archive/CH01/20261216/CH01_20261216_235956_M.mp4",
                               day / "CH01_20261216_235956_M.mp4");

    const std::string bin = std::getenv("KESTREL_BIN_DIR");
    const auto started = std::chrono::steady_clock::now();
    const Captured run =
        RunCapturing("timeout 60 " + bin + "/kestrel-ppi --lib " + bin + "/libppiRecordDisk.so --par '" +
                         special.string() + "' day 1 2026-12-16",
                     *root_);
    // A wait on the FIFO would last until the timeout; the listing itself takes a fraction of a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
    EXPECT_TRUE(IsUtf8(run.out)) << run.out;
    EXPECT_NE(run.out.find("\"path\":\"" + (*root_).string() +
                           "/special-\\ufffd/CH01/20261216/CH01_20261216_235956_M.mp4\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"records\":1}"), std::string::npos) << run.out;
}

// Ending with the plug-in bound, through the loader's table or through dlopen alone, is clean: the
// plug-in's source outlives every static destructor that could still close it.
TEST_F(Inspector, HostExitingWithThePluginBoundEndsCleanly) {
    const std::string bin = std::getenv("KESTREL_BIN_DIR");
    const std::string host = std::getenv("KESTREL_EXIT_HOST");
    const std::string recording = (*root_ / "archive/CH01/20261216/CH01_20261216_235956_M.mp4").string();
    for (const char* way : {"table", "raw"}) {
        SCOPED_TRACE(way);
        const Captured run = RunCapturing(host + " " + way + " " + bin + "/libppiRecordDisk.so " +
                                              (*root_ / "archive").string() + " " + recording,
                                          *root_);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(HasSanitizerReport(run.err)) << run.err;
    }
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
