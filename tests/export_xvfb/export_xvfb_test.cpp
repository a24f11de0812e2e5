// Whole-program tests of clipexport on a real X server (run under xvfb-run), each with its own user
// folders: the early ends, a second start, and an export of a day driven with the keyboard.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "barcode.h"
#include "child_process.h"
#include "generated_archive.h"
#include "temp_folder.h"
#include "trailer_reader.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::RunProgram;
using kestrel::test::Stream;

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The visible windows of a process (xdotool looks them up by _NET_WM_PID).
std::vector<std::string> WindowsOf(pid_t pid) {
    return Lines(RunProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
                            ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Discard), 10s)
                     .out);
}

template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

void Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    RunProgram(arguments, ChildOptions().SearchPath().Out(Stream::Discard).Err(Stream::Discard), 10s);
}

class ExportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(users_.Valid());
        bin_ = users_.Path() / "fakebin";
        fs::create_directories(bin_);
        openLog_ = users_.Path() / "xdg-open.log";
        // The folder is opened through xdg-open: the fake one records its argument.
        std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << openLog_.string() << "'\n";
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    }

    ChildOptions Options() const {
        const char* path = std::getenv("PATH");
        return ChildOptions()
            .Env(users_.Environment())
            .Env({"HOME=" + users_.Path().string(),
                  "PATH=" + bin_.string() + ":" + (path ? path : "/usr/bin:/bin")})
            .Out(Stream::Capture)
            .Err(Stream::Capture);
    }

    kestrel::test::UserFolders users_{"kestrel-export-xvfb"};
    fs::path bin_;
    fs::path openLog_;
};

// No command line, a plug-in without an entry point, a record source that does not open: no window, a
// non-zero exit and exactly one line on stderr that never repeats the /par value.
TEST_F(ExportProgram, EarlyEndsLeaveNoWindow) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {"no command line", {}, 2},
        {"missing entry point", {"/lib", MISSING_PLUGIN, "/par", "secret-parameter"}, 1},
        {"failing open", {"/lib", "ppiRecordDisk.dll", "/par", "/no/such/secret-parameter"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{CLIPEXPORT_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess child(argv, Options());
        bool mapped = false;
        const auto status =
            child.WaitForExit(20s, [&] { mapped = mapped || !WindowsOf(child.Pid()).empty(); });
        ASSERT_TRUE(status);
        EXPECT_EQ(kestrel::test::ExitCode(status), c.exitCode);
        EXPECT_FALSE(mapped);
        const auto lines = Lines(child.ReadRest(2, 100ms));
        ASSERT_EQ(lines.size(), 1u) << child.Errors();
        EXPECT_EQ(lines[0].rfind("clipexport: ", 0), 0u);
        EXPECT_EQ(lines[0].find("secret-parameter"), std::string::npos);
    }
}

// Where a window lies on the screen and how large its client area is (xdotool's shell output).
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> GeometryOf(const std::string& window) {
    const auto lines =
        Lines(RunProgram({"xdotool", "getwindowgeometry", "--shell", window},
                         ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Discard), 10s)
                  .out);
    Geometry g;
    int found = 0;
    for (const std::string& line : lines) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") g.x = value, ++found;
        if (name == "Y") g.y = value, ++found;
        if (name == "WIDTH") g.width = value, ++found;
        if (name == "HEIGHT") g.height = value, ++found;
    }
    if (found != 4) return std::nullopt;
    return g;
}

// The time barcode read from a rectangle of the screen, grabbed by ffmpeg's X11 capture as B, G, R, x.
BarcodeReading ReadScreen(int x, int y, int width, int height) {
    const char* display = std::getenv("DISPLAY");
    const auto grab =
        RunProgram({"ffmpeg", "-v", "error", "-f", "x11grab", "-video_size",
                    std::to_string(width) + "x" + std::to_string(height), "-i",
                    std::string(display ? display : ":0") + "+" + std::to_string(x) + "," + std::to_string(y),
                    "-frames:v", "1", "-pix_fmt", "bgr0", "-f", "rawvideo", "-"},
                   ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Capture), 20s);
    if (grab.exitCode != 0 || grab.out.size() != std::size_t(width) * std::size_t(height) * 4) return {};
    return readBarcode(reinterpret_cast<const uint8_t*>(grab.out.data()), width, height, width * 4,
                       BarcodePixels::Bgrx32);
}

int Moment(const BarcodeReading& reading) { return reading.secondsOfDay * 32 + reading.frame; }

// A double-click on a result row maps the preview window; its video area shows the recording (the
// barcode read from the screen), moving on while playing and held after Pause.
TEST_F(ExportProgram, DoubleClickPreviewsARecording) {
    kestrel::test::GeneratedArchive archive("export-xvfb-preview");
    ASSERT_TRUE(
        archive.Generate({"--channels", "1", "--day", Today(), "--from", "08:00:00", "--to", "08:00:08",
                          "--file-seconds", "8", "--size", "160x120", "--fps", "10", "--jobs", "1"}))
        << archive.Errors();
    ChildProcess tool({CLIPEXPORT_PROGRAM, "/lib", "ppiRecordDisk.dll", "/par", archive.Path().string()},
                      Options());
    std::string window;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto windows = WindowsOf(tool.Pid());
            if (!windows.empty()) window = windows.front();
            return !windows.empty();
        },
        30s))
        << tool.Errors();
    // Search all channels, then double-click where the result list's first rows are (below the top
    // line and the list's header: the first row) until the preview shows; the first search also builds
    // the catalogue.
    std::string preview;
    for (int attempt = 0; attempt < 8 && preview.empty(); ++attempt) {
        Xdotool({"windowfocus", "--sync", window});
        Xdotool({"key", "End"});
        Xdotool({"key", "Return"});
        std::this_thread::sleep_for(1000ms);
        Xdotool({"mousemove", "--window", window, "80", std::to_string(62 + 3 * (attempt % 3))});
        Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        WaitUntil(
            [&] {
                for (const auto& w : WindowsOf(tool.Pid()))
                    if (w != window) preview = w;
                return !preview.empty();
            },
            2s);
    }
    ASSERT_FALSE(preview.empty()) << tool.Errors();
    std::optional<Geometry> g;
    ASSERT_TRUE(WaitUntil([&] { return (g = GeometryOf(preview)) && g->width > 0; }, 10s));
    const int videoHeight = g->height - 24;
    ASSERT_GT(videoHeight, 72);
    BarcodeReading first;
    ASSERT_TRUE(
        WaitUntil([&] { return (first = ReadScreen(g->x, g->y, g->width, videoHeight)).valid; }, 15s));
    EXPECT_EQ(first.secondsOfDay / 3600, 8);
    BarcodeReading later;
    EXPECT_TRUE(WaitUntil(
        [&] {
            later = ReadScreen(g->x, g->y, g->width, videoHeight);
            return later.valid && Moment(later) > Moment(first);
        },
        5s))
        << "the picture never moved on";

    // Pause (x 22, 16 x 16 below the video) holds the picture.
    Xdotool({"mousemove", "--window", preview, "30", std::to_string(videoHeight + 6 + 8)});
    Xdotool({"click", "1"});
    std::this_thread::sleep_for(500ms);
    const BarcodeReading paused = ReadScreen(g->x, g->y, g->width, videoHeight);
    ASSERT_TRUE(paused.valid);
    std::this_thread::sleep_for(1000ms);
    const BarcodeReading held = ReadScreen(g->x, g->y, g->width, videoHeight);
    ASSERT_TRUE(held.valid);
    EXPECT_EQ(Moment(held), Moment(paused));

    // Esc closes the preview; the tool stays and ends with its own Esc.
    Xdotool({"windowfocus", "--sync", preview});
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto windows = WindowsOf(tool.Pid());
            return std::find(windows.begin(), windows.end(), preview) == windows.end();
        },
        10s));
    Xdotool({"windowfocus", "--sync", window});
    Xdotool({"key", "Escape"});
    const auto status = tool.WaitForExit(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(kestrel::test::ExitCode(status), 0);
}

class ExportWithArchive : public ExportProgram {
protected:
    void SetUp() override {
        ExportProgram::SetUp();
        // Today's recordings, so the tool lists them without /date: 2 channels x 2 files of 3 s.
        ASSERT_TRUE(archive_.Generate({"--channels", "2", "--day", Today(), "--from", "08:00:00", "--to",
                                       "08:00:06", "--file-seconds", "3", "--size", "352x288", "--fps", "10",
                                       "--audio", "--jobs", "1"}))
            << archive_.Errors();
        for (const auto& entry : fs::recursive_directory_iterator(archive_.Path()))
            if (entry.is_regular_file() && entry.path().filename().string().rfind("CH", 0) == 0)
                recordings_.push_back(entry.path());
        ASSERT_EQ(recordings_.size(), 4u);
        for (const auto& recording : recordings_) ASSERT_GT(fs::file_size(recording), 4u * 1024) << recording;
    }

    std::vector<std::string> Command() const {
        return {CLIPEXPORT_PROGRAM, "/lib", "ppiRecordDisk.dll", "/par", archive_.Path().string()};
    }

    kestrel::test::GeneratedArchive archive_{"export-xvfb-archive"};
    std::vector<fs::path> recordings_;
};

TEST_F(ExportWithArchive, SecondStartEndsAndTheFirstStaysMapped) {
    ChildProcess first(Command(), Options());
    ASSERT_TRUE(WaitUntil([&] { return !WindowsOf(first.Pid()).empty(); }, 30s)) << first.Errors();
    const auto byClass =
        Lines(RunProgram({"xdotool", "search", "--onlyvisible", "--classname", "clipexport"},
                         ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Discard), 10s)
                  .out);
    EXPECT_FALSE(byClass.empty());  // WM_CLASS "clipexport"

    std::vector<std::string> second = Command();
    second.insert(second.begin() + 1, {"/date", "20051201"});
    const auto result = RunProgram(second, Options(), 30s);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(WindowsOf(first.Pid()).empty());
    EXPECT_FALSE(first.WaitForExit(200ms));
}

// ALL CHANNELS (End in the channel list), Search (Enter), select all (Ctrl+A), "==>" (Ctrl+Right), "Start
// Convert" (Ctrl+Return), Enter in the folder browser preset by clipexport.ini: one AVI per recording, whole
// and with a valid trailer.
TEST_F(ExportWithArchive, KeyboardExportOfADay) {
    const fs::path out = users_.Path() / "exported";
    fs::create_directories(out);
    fs::create_directories(users_.Path() / "config" / "kestrel");
    std::ofstream(users_.Path() / "config" / "kestrel" / "clipexport.ini")
        << "[ClipExport]\nAviPath=" << out.string() << "\n";

    ChildProcess tool(Command(), Options());
    std::string window;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto windows = WindowsOf(tool.Pid());
            if (!windows.empty()) window = windows.front();
            return !windows.empty();
        },
        30s))
        << tool.Errors();
    // The disk plug-in builds its catalogue during the first search: the keys are sent again (a search
    // and a move repeat harmlessly) until the folder browser shows.
    std::string browser;
    for (int attempt = 0; attempt < 4 && browser.empty(); ++attempt) {
        Xdotool({"windowfocus", "--sync", window});
        Xdotool({"key", "End"});  // the channel list's last entry: ALL CHANNELS
        Xdotool({"key", "Return"});
        std::this_thread::sleep_for(1500ms);
        for (const char* key : {"ctrl+a", "ctrl+Right", "ctrl+Return"}) {
            Xdotool({"key", key});
            std::this_thread::sleep_for(300ms);
        }
        WaitUntil(
            [&] {
                for (const auto& w : WindowsOf(tool.Pid()))
                    if (w != window) browser = w;
                return !browser.empty();
            },
            5s);
    }
    ASSERT_FALSE(browser.empty()) << tool.Errors();
    Xdotool({"windowfocus", "--sync", browser});
    Xdotool({"key", "Return"});

    ASSERT_TRUE(WaitUntil([&] { return fs::exists(openLog_); }, 90s)) << "the folder was never opened";
    std::ifstream log(openLog_);
    std::string opened;
    std::getline(log, opened);
    EXPECT_NE(opened.find(out.string()), std::string::npos) << opened;

    std::vector<std::string> avis;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".avi") avis.push_back(entry.path().string());
    ASSERT_EQ(avis.size(), recordings_.size());
    for (const auto& avi : avis) {
        SCOPED_TRACE(avi);
        const auto probe = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", avi},
                                      ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Capture));
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(std::atoi(probe.out.c_str()), 30);
        EXPECT_TRUE(kestrel::test::TrailerMatches(kestrel::test::ReadWholeFile(avi)));
    }
    std::vector<std::string> verify{CLIPEXPORT_PROGRAM, "--verify"};
    verify.insert(verify.end(), avis.begin(), avis.end());
    const auto verified = RunProgram(verify, ChildOptions().Out(Stream::Capture).Err(Stream::Capture));
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

    Xdotool({"windowfocus", "--sync", window});
    Xdotool({"key", "Escape"});
    const auto status = tool.WaitForExit(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(kestrel::test::ExitCode(status), 0);
}

}  // namespace
