// The whole player printing to the system's default printer, under Xvfb: the test runs a print server of
// its own (cupsd with configuration, spool, logs and socket in the test's folder, CUPS_SERVER pointing the
// player at it) with one raw queue, made the default, whose backend copies each job into the test's
// folder. A person checks a channel, goes to the day's first picture and clicks Print; the job that
// arrives is Qt's PDF, and its page shows the picture (read through the time barcode) and the caption.
// When cupsd cannot start here, the program reports the test as skipped (exit code 77), never passed.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "barcode.h"
#include "child_process.h"
#include "generated_archive.h"
#include "temp_folder.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::RunProgram;
using kestrel::test::Stream;

constexpr int kSkippedExitCode = 77;  // the test's SKIP_RETURN_CODE
constexpr int kEightOClock = 8 * 3600;
constexpr int kPictureWidth = 352, kPictureHeight = 288;

bool WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A print server of the test's own. Its backend "capture" writes each job to jobs/job-<id> (through a
// partial file renamed at the end, so a file that exists is complete). The backend is mode 0700: cupsd
// started by root then runs it as root, so it can write into the test's private folder.
class PrivateCups {
public:
    explicit PrivateCups(const fs::path& root) : root_(root) {}
    ~PrivateCups() {
        if (!cupsd_ || !cupsd_->Started() || cupsd_->WaitForExit(0ms)) return;
        ::kill(cupsd_->Pid(), SIGTERM);
        cupsd_->WaitForExit(10s);
    }

    std::string Socket() const { return (root_ / "cups.sock").string(); }
    fs::path Jobs() const { return root_ / "jobs"; }
    std::string Log() const { return ReadFile(root_ / "log" / "error_log"); }

    // Writes the configuration and starts cupsd; false, with the reason, when it does not answer.
    bool Start(std::string* why) {
        std::error_code ec;
        for (const char* folder : {"root", "spool/tmp", "cache", "state", "log", "serverbin/backend", "jobs"})
            fs::create_directories(root_ / folder, ec);
        // The system's filters and helper programs, beside a backend folder of our own.
        fs::create_directory_symlink("/usr/lib/cups/filter", root_ / "serverbin" / "filter", ec);
        fs::create_directory_symlink("/usr/lib/cups/daemon", root_ / "serverbin" / "daemon", ec);
        const fs::path backend = root_ / "serverbin" / "backend" / "capture";
        WriteFile(backend,
                  "#!/bin/sh\n"
                  "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Test capture\"'; exit 0; fi\n"
                  "dest=${DEVICE_URI#capture:}\n"
                  "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dest/job-$1.part\" || exit 1\n"
                  "mv \"$dest/job-$1.part\" \"$dest/job-$1\"\n");
        ::chmod(backend.c_str(), 0700);
        const group* primary = ::getgrgid(::getgid());
        const std::string r = root_.string();
        WriteFile(root_ / "cups-files.conf",
                  "ServerRoot " + r + "/root\nServerBin " + r + "/serverbin\nDataDir /usr/share/cups\n" +
                      "RequestRoot " + r + "/spool\nTempDir " + r + "/spool/tmp\nCacheDir " + r + "/cache\n" +
                      "StateDir " + r + "/state\nAccessLog " + r + "/log/access_log\nErrorLog " + r +
                      "/log/error_log\nPageLog " + r + "/log/page_log\n" +
                      (primary ? "SystemGroup " + std::string(primary->gr_name) + "\n" : ""));
        WriteFile(root_ / "cupsd.conf", "LogLevel debug\nListen " + Socket() +
                                            "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                            "  </Limit>\n</Policy>\n");

        cupsd_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"cupsd", "-f", "-c", (root_ / "cupsd.conf").string(), "-s",
                                     (root_ / "cups-files.conf").string()},
            ChildOptions().SearchPath().Out(Stream::Discard).Err(Stream::Capture));
        if (!cupsd_->Started()) {
            *why = "cupsd could not be started";
            return false;
        }
        bool ended = false;
        const bool answering = kestrel::test::WaitFor(
            [&] {
                if (cupsd_->WaitForExit(0ms)) return ended = true;
                return Client({"lpstat", "-r"}).find("scheduler is running") != std::string::npos;
            },
            20s, 200ms);
        if (!answering) {
            *why = std::string(ended ? "cupsd ended at once: " : "cupsd did not answer: ") +
                   cupsd_->Errors() + Log();
            return false;
        }
        return true;
    }

    // Runs a CUPS client program against this server; its standard output, or "" when it failed.
    std::string Client(std::vector<std::string> argv) const {
        const auto result = RunProgram(std::move(argv),
                                       ChildOptions()
                                           .SearchPath()
                                           .Env({"CUPS_SERVER=" + Socket()})
                                           .Out(Stream::Capture)
                                           .Err(Stream::Capture),
                                       30s);
        return result.exitCode == 0 ? result.out + (result.out.empty() ? " " : "") : "";
    }

private:
    fs::path root_;
    std::unique_ptr<ChildProcess> cupsd_;
};

// The shipped English skin's keys, and where a person clicks its controls.
class Skin {
public:
    explicit Skin(const fs::path& programFolder) : folder_(programFolder) {
        std::ifstream in(programFolder / "skin.player" / "player_eng.skin");
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto equals = line.find('=');
            if (equals != std::string::npos) keys_.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    bool Valid() const { return keys_.count("btn_print_image") && keys_.count("search_btn_image"); }

    // The centre of the timeline's first channel button.
    std::pair<int, int> FirstChannelButton() const {
        const QImage row = Picture("search_btn_image");
        return {Int("search_x") + Int("search_btn_x") + Int("search_btn_cx") / 2,
                Int("search_y") + Int("search_btn_y") + row.height() / 2};
    }
    // The centre of a button placed by <prefix>_x, <prefix>_y and its picture.
    std::pair<int, int> Button(const std::string& prefix) const {
        const QImage picture = Picture(prefix + "_image");
        return {Int(prefix + "_x") + picture.width() / 2, Int(prefix + "_y") + picture.height() / 2};
    }

private:
    int Int(const std::string& key) const {
        const auto found = keys_.find(key);
        return found == keys_.end() ? 0 : std::atoi(found->second.c_str());
    }
    // The picture a key names ("#File|path|...", relative to the program folder).
    QImage Picture(const std::string& key) const {
        const auto found = keys_.find(key);
        if (found == keys_.end()) return {};
        const std::string& value = found->second;
        const auto first = value.find('|'), second = value.find('|', first + 1);
        if (first == std::string::npos || second == std::string::npos) return {};
        return QImage(
            QString::fromStdString((folder_ / value.substr(first + 1, second - first - 1)).string()));
    }

    fs::path folder_;
    std::map<std::string, std::string> keys_;
};

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string Tool(std::vector<std::string> argv) {
    const auto result = RunProgram(
        std::move(argv), ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Discard), 30s);
    return result.exitCode == 0 ? result.out : "";
}

bool Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return RunProgram(arguments, ChildOptions().SearchPath().Out(Stream::Discard).Err(Stream::Discard), 10s)
               .exitCode == 0;
}

// User plus system CPU ticks of a process.
std::optional<unsigned long long> CpuTicks(pid_t pid) {
    const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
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

// Waits until the process used no CPU for half a second (it sits in its event loop).
bool WaitUntilIdle(pid_t pid) {
    std::optional<unsigned long long> last;
    return kestrel::test::WaitFor(
        [&] {
            const auto now = CpuTicks(pid);
            const bool same = now && last && *now == *last;
            last = now;
            return same;
        },
        30s, 500ms);
}

bool Dark(const QImage& image, int x, int y) { return image.valid(x, y) && qGray(image.pixel(x, y)) < 128; }

class PrintToDefaultPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        // One connection for the whole test: the X server resets whenever its last client leaves.
        display_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(display_));
        ASSERT_TRUE(folders_.Valid() && root_.Valid());
        ASSERT_TRUE(skin_.Valid());
    }
    void TearDown() override {
        if (display_) xcb_disconnect(display_);
    }

    xcb_connection_t* display_ = nullptr;
    kestrel::test::TempFolder root_{"kestrel-print-cups"};
    kestrel::test::UserFolders folders_{"kestrel-print-user"};
    Skin skin_{std::getenv("KESTREL_BIN_DIR") ? std::getenv("KESTREL_BIN_DIR") : ""};
};

TEST_F(PrintToDefaultPrinter, ThePageShowsThePictureAndItsCaption) {
    kestrel::test::GeneratedArchive archive("kestrel-print-archive");
    ASSERT_TRUE(
        archive.Generate({"--channels", "1", "--day", Today(), "--size", "352x288", "--fps", "10", "--from",
                          "08:00:00", "--to", "08:00:03", "--file-seconds", "60", "--jobs", "1"}))
        << archive.Errors();

    PrivateCups cups(root_.Path() / "cups");
    std::string why;
    if (!cups.Start(&why)) GTEST_SKIP() << why;
    ASSERT_NE(cups.Client({"lpadmin", "-p", "capture", "-E", "-v", "capture:" + cups.Jobs().string()}), "")
        << cups.Log();
    ASSERT_NE(cups.Client({"lpadmin", "-d", "capture"}), "") << cups.Log();

    std::error_code ec;
    fs::create_directory(root_.Path() / "home", ec);
    std::vector<std::string> env = folders_.Environment();
    env.insert(env.end(), {"HOME=" + (root_.Path() / "home").string(), "CUPS_SERVER=" + cups.Socket(),
                           "QT_QPA_PLATFORM=xcb", "KESTREL_LANG=eng"});
    ChildProcess player({KESTREL_PROGRAM, "/lib", DISK_PLUGIN, "/par", archive.Path().string()},
                        ChildOptions().Env(env).Unset("KESTREL_PRINT_TO").Err(Stream::Capture));
    std::string window;
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] {
            window = Tool({"xdotool", "search", "--onlyvisible", "--classname", "kestrel"});
            return !window.empty();
        },
        30s, 200ms))
        << player.Errors();
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(WaitUntilIdle(player.Pid()));

    const auto click = [&](std::pair<int, int> at) {
        return Xdotool({"mousemove", "--window", window, std::to_string(at.first), std::to_string(at.second),
                        "click", "1"});
    };
    ASSERT_TRUE(click(skin_.FirstChannelButton()));   // one channel: the single view
    ASSERT_TRUE(click(skin_.Button("btn_p_first")));  // the day's first picture
    ASSERT_TRUE(WaitUntilIdle(player.Pid()));
    ASSERT_TRUE(click(skin_.Button("btn_print")));

    fs::path job;
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(cups.Jobs(), ec))
                if (entry.path().extension() != ".part") job = entry.path();
            return !job.empty();
        },
        60s, 200ms))
        << "no job arrived\n"
        << player.Errors() << cups.Log();
    EXPECT_EQ(ReadFile(job).substr(0, 5), "%PDF-");
    EXPECT_TRUE(fs::is_empty(folders_.Path() / "tmp", ec)) << "the player left a temporary file";

    const fs::path pdf = root_.Path() / "job.pdf";
    fs::copy_file(job, pdf, ec);
    const QString info = QString::fromStdString(Tool({"pdfinfo", pdf.string()}));
    EXPECT_TRUE(info.contains(QRegularExpression("Title: +xprint\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages: +1\n"))) << info.toStdString();

    // At 96 dpi one pixel is one page unit. The printable area starts inside the sheet's edge by the
    // printer's margins, so the picture is looked for near the corner, then checked where it was found.
    const fs::path prefix = root_.Path() / "page";
    Tool({"pdftoppm", "-r", "96", "-png", "-singlefile", pdf.string(), prefix.string()});
    const QImage page =
        QImage(QString::fromStdString(prefix.string() + ".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    std::optional<QPoint> origin;
    BarcodeReading reading;
    for (int y = 0; y < 150 && !origin; ++y) {
        for (int x = 0; x < 150 && !origin; ++x) {
            // Block 1 of the top strip is black with the page white above it.
            if (!Dark(page, x + kPictureWidth * 3 / 48, y) || Dark(page, x + kPictureWidth * 3 / 48, y - 1) ||
                !Dark(page, x, y + kPictureHeight / 2) || Dark(page, x - 1, y + kPictureHeight / 2))
                continue;
            reading = readBarcode(page.constScanLine(y) + 4 * x, kPictureWidth, kPictureHeight,
                                  int(page.bytesPerLine()), BarcodePixels::Bgrx32);
            if (reading.valid) origin = QPoint(x, y);
        }
    }
    ASSERT_TRUE(origin) << "no picture near the page's corner";
    EXPECT_EQ(reading.secondsOfDay, kEightOClock);
    EXPECT_EQ(reading.channel, 1);

    const QString text = QString::fromStdString(Tool({"pdftotext", "-bbox", pdf.string(), "-"}));
    const QRegularExpression first(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>\[CH01\]</word>)re");
    const auto caption = first.match(text);
    ASSERT_TRUE(caption.hasMatch()) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(">" + Today() + "</word>")));
    EXPECT_TRUE(text.contains(">08:00:00</word>"));
    const double left = caption.captured(1).toDouble() * 96 / 72,
                 top = caption.captured(2).toDouble() * 96 / 72;
    EXPECT_NEAR(left, origin->x(), 1.5);
    EXPECT_NEAR(top, origin->y() + kPictureHeight + 8, 1.5);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    // A print server that could not start makes the run "skipped" for CTest, never "passed".
    return result == 0 && unit.skipped_test_count() > 0 ? kSkippedExitCode : result;
}
