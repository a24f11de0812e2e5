// Backup in the whole player on a real X server (run under xvfb-run): the program started is
// <program folder>/clipexport with /date, today's day and the player's own arguments, in a session of
// its own, and it outlives the player. The program folder is a copy whose clipexport is a small script
// that notes its pid and waits, so the test reads the started program's /proc/<pid>/cmdline; a second case
// starts the real export tool, whose window maps once however often Backup is pressed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "temp_folder.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::Stream;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The mapped top-level window of a process (by _NET_WM_PID) and where it lies on the screen.
class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool ok() const { return !xcb_connection_has_error(connection_); }

    std::optional<xcb_window_t> mappedWindowOf(pid_t pid) {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
        if (!tree || pidAtom == XCB_ATOM_NONE) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Reply<xcb_get_property_reply_t> property(
                xcb_get_property_reply(
                    connection_,
                    xcb_get_property(connection_, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &std::free);
            if (!property || xcb_get_property_value_length(property.get()) != 4) continue;
            if (*static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) !=
                static_cast<std::uint32_t>(pid))
                continue;
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(connection_,
                                                xcb_get_window_attributes(connection_, children[i]), nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return children[i];
        }
        return std::nullopt;
    }

private:
    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 1, std::strlen(name), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    xcb_connection_t* connection_;
};

// The centre of a button of the shipped English skin in the window: its place from the skin's keys,
// its size from its first picture (a PNG, relative to the program folder).
std::optional<std::pair<int, int>> ButtonCentre(const fs::path& programFolder, const std::string& prefix) {
    std::ifstream in(programFolder / "skin.player" / "player_eng.skin");
    std::map<std::string, std::string> keys;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        if (equals != std::string::npos) keys.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    const auto x = keys.find(prefix + "_x"), y = keys.find(prefix + "_y"),
               image = keys.find(prefix + "_image");
    if (x == keys.end() || y == keys.end() || image == keys.end()) return std::nullopt;
    const std::string& value = image->second;
    const auto first = value.find('|'), second = value.find('|', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    std::ifstream png(programFolder / value.substr(first + 1, second - first - 1), std::ios::binary);
    unsigned char header[24] = {};
    if (!png.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    const int width = header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19];
    const int height = header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23];
    return std::pair{std::atoi(x->second.c_str()) + width / 2, std::atoi(y->second.c_str()) + height / 2};
}

std::string Today(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::vector<std::string> CommandLineOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

// The session id of a process (field 6 of /proc/<pid>/stat); -1 when it is gone.
long SessionOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long parent = 0, group = 0, session = -1;
    rest >> state >> parent >> group >> session;
    return session;
}

// Processor ticks (user + system) a process has used; nothing when it is gone.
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

// Waits until the process used no processor time for half a second (it sits in its event loop, the
// window dressed), so that one click is enough.
bool WaitUntilIdle(pid_t pid) {
    std::optional<unsigned long long> last;
    bool gone = false;
    const bool settled = kestrel::test::WaitFor(
        [&] {
            const auto now = CpuTicks(pid);
            gone = !now;
            if (gone || (last && now == last)) return true;
            last = now;
            return false;
        },
        30s, 500ms);
    return settled && !gone;
}

bool Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return kestrel::test::RunProgram(
               arguments, ChildOptions().SearchPath().Out(Stream::Discard).Err(Stream::Discard), 10s)
               .exitCode == 0;
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_TRUE(display_.ok());
        ASSERT_TRUE(folders_.Valid() && program_.Valid() && archive_.Valid());
        ASSERT_TRUE(archive_.Generate({"--channels", "1", "--day", Today("%Y-%m-%d"), "--size", "160x120",
                                       "--fps", "10", "--from", "08:00:00", "--to", "08:00:02",
                                       "--file-seconds", "2", "--jobs", "1"}))
            << archive_.Errors();
        // The program itself is copied (its folder is where it runs from); the rest are links to this build.
        const fs::path bin = kestrel::test::BinDir();
        for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
            const std::string name = entry.path().filename().string();
            if (name == "kestrel") {
                fs::copy_file(entry.path(), program_.Path() / name);
            } else if (name != "clipexport") {
                fs::create_symlink(entry.path(), program_.Path() / name);
            }
        }
        std::ofstream script(program_.Path() / "clipexport");
        script << "#!/bin/sh\necho $$ > \"$0.pid\"\nwhile :; do sleep 1; done\n";
        script.close();
        fs::permissions(program_.Path() / "clipexport", fs::perms::owner_all);
    }

    void TearDown() override {
        if (exportTool_ > 0) ::kill(-exportTool_, SIGKILL);  // the script and its sleep: a group of their own
    }

    Display display_;
    kestrel::test::UserFolders folders_{"backup-run"};
    kestrel::test::TempFolder program_{"backup-program"};
    kestrel::test::GeneratedArchive archive_{"backup-archive"};
    pid_t exportTool_ = -1;
};

TEST_F(Backup, StartsTheExportToolWithTheDayAndThePlayersArgumentsInItsOwnSession) {
    const std::vector<std::string> playerArguments{"/lib", kestrel::test::DiskPluginPath(), "/par",
                                                   archive_.Path().string()};
    std::vector<std::string> argv{(program_.Path() / "kestrel").string()};
    argv.insert(argv.end(), playerArguments.begin(), playerArguments.end());
    std::vector<std::string> environment = folders_.Environment();
    environment.insert(environment.end(), {"QT_QPA_PLATFORM=xcb", "KESTREL_LANG=eng"});
    auto player = std::make_unique<ChildProcess>(argv, ChildOptions().Env(environment).Err(Stream::Capture));

    std::optional<xcb_window_t> window;
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] { return (window = display_.mappedWindowOf(player->Pid())).has_value(); }, 30s, 50ms))
        << player->Errors();
    const auto backup = ButtonCentre(program_.Path(), "btn_backup");
    ASSERT_TRUE(backup);
    const fs::path pidFile = program_.Path() / "clipexport.pid";
    ASSERT_TRUE(WaitUntilIdle(player->Pid()));
    ASSERT_TRUE(Xdotool({"mousemove", "--window", std::to_string(*window), std::to_string(backup->first),
                         std::to_string(backup->second), "click", "1"}));
    ASSERT_TRUE(
        kestrel::test::WaitFor([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 30s, 50ms));
    std::ifstream(pidFile) >> exportTool_;
    ASSERT_GT(exportTool_, 0);

    // The interpreter of the script comes first; then exactly the program path and the vector.
    std::vector<std::string> expected{"/bin/sh", (program_.Path() / "clipexport").string(), "/date",
                                      Today("%Y%m%d")};
    expected.insert(expected.end(), playerArguments.begin(), playerArguments.end());
    EXPECT_EQ(CommandLineOf(exportTool_), expected);
    EXPECT_EQ(SessionOf(exportTool_), exportTool_);
    EXPECT_NE(SessionOf(exportTool_), SessionOf(player->Pid()));

    // The player ends; the export tool goes on.
    ::kill(player->Pid(), SIGTERM);
    const auto status = player->WaitForExit(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << player->Errors();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(::kill(exportTool_, 0), 0);
}

// The processes whose program is `program` (by /proc/<pid>/exe).
std::vector<pid_t> ProcessesOf(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == program) found.push_back(std::stoi(name));
    }
    return found;
}

// With the real export tool in the program folder: Backup starts exactly one clipexport with the vector,
// its window maps, and a second Backup only brings that one to the front.
TEST_F(Backup, StartsTheRealExportToolOnceAndItsWindowMaps) {
    const fs::path bin = kestrel::test::BinDir();
    const fs::path exportTool = fs::canonical(bin / "clipexport");
    const std::vector<std::string> playerArguments{"/lib", kestrel::test::DiskPluginPath(), "/par",
                                                   archive_.Path().string()};
    std::vector<std::string> argv{(bin / "kestrel").string()};
    argv.insert(argv.end(), playerArguments.begin(), playerArguments.end());
    std::vector<std::string> environment = folders_.Environment();
    environment.insert(environment.end(), {"QT_QPA_PLATFORM=xcb", "KESTREL_LANG=eng"});
    auto player = std::make_unique<ChildProcess>(argv, ChildOptions().Env(environment).Err(Stream::Capture));

    std::optional<xcb_window_t> window;
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] { return (window = display_.mappedWindowOf(player->Pid())).has_value(); }, 30s, 50ms))
        << player->Errors();
    const auto backup = ButtonCentre(bin, "btn_backup");
    ASSERT_TRUE(backup);
    const auto pressBackup = [&] {
        return WaitUntilIdle(player->Pid()) &&
               Xdotool({"mousemove", "--window", std::to_string(*window), std::to_string(backup->first),
                        std::to_string(backup->second), "click", "1"});
    };
    const std::vector<pid_t> before = ProcessesOf(exportTool);
    const auto started = [&] {
        std::vector<pid_t> now = ProcessesOf(exportTool);
        std::erase_if(
            now, [&](pid_t pid) { return std::find(before.begin(), before.end(), pid) != before.end(); });
        return now;
    };
    ASSERT_TRUE(pressBackup());
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return started().size() == 1; }, 30s, 50ms));
    exportTool_ = started().front();

    std::vector<std::string> expected{exportTool.string(), "/date", Today("%Y%m%d")};
    expected.insert(expected.end(), playerArguments.begin(), playerArguments.end());
    std::vector<std::string> commandLine = CommandLineOf(exportTool_);
    if (!commandLine.empty()) commandLine.front() = fs::weakly_canonical(commandLine.front()).string();
    EXPECT_EQ(commandLine, expected);
    EXPECT_TRUE(
        kestrel::test::WaitFor([&] { return display_.mappedWindowOf(exportTool_).has_value(); }, 30s, 50ms));

    // A second Backup starts a second instance, which hands over to the first and ends.
    ASSERT_TRUE(pressBackup());
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(kestrel::test::WaitFor([&] { return started().size() == 1; }, 30s, 100ms));
    EXPECT_EQ(started(), std::vector<pid_t>{exportTool_});
    EXPECT_TRUE(display_.mappedWindowOf(exportTool_).has_value());

    ::kill(player->Pid(), SIGTERM);
    ASSERT_TRUE(player->WaitForExit(30s));
}

}  // namespace
