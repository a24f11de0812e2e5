// Whole-program tests of kestrel on a real X server (run under xvfb-run). Every test has its own runtime,
// config, data, cache and temporary folders, so it never meets a developer's running player.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "barcode.h"
#include "child_process.h"
#include "generated_archive.h"
#include "player_controller.h"
#include "temp_folder.h"
#include "timeline_geometry.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::ExitCode;
using kestrel::test::Stream;

constexpr std::uint32_t kPlayerTag = 0x7A767471;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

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

    std::pair<int, int> screenSize() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        return {screen->width_in_pixels, screen->height_in_pixels};
    }

    // Where the window's top-left corner lies on the screen.
    std::optional<std::pair<int, int>> screenPosition(std::uint32_t window) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        Reply<xcb_translate_coordinates_reply_t> reply(
            xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, window, root, 0, 0), nullptr),
            &std::free);
        if (!reply) return std::nullopt;
        return std::pair<int, int>{reply->dst_x, reply->dst_y};
    }

    // A rectangle of the screen as B, G, R, x pixels, row after row; empty when it cannot be read (a
    // screen of another depth than 24 or 32 bits).
    std::vector<std::uint8_t> grab(int x, int y, int width, int height) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        if (screen->root_depth != 24 && screen->root_depth != 32) return {};
        Reply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(
                connection_,
                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                              static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                nullptr),
            &std::free);
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != size) return {};
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        return std::vector<std::uint8_t>(data, data + size);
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
        archive_ = std::make_unique<kestrel::test::GeneratedArchive>("player-archive");
        ASSERT_TRUE(
            archive_->Generate({"--channels", "2", "--size", "160x120", "--fps", "10", "--from", "08:00:00",
                                "--to", "08:00:04", "--file-seconds", "4", "--jobs", "1"}))
            << archive_->Errors();
    }
    static void TearDownTestSuite() { archive_.reset(); }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_TRUE(display_.ok());
        ASSERT_TRUE(folders_.Valid());
        env_ = folders_.Environment();
        env_.push_back("QT_QPA_PLATFORM=xcb");
    }

    std::unique_ptr<ChildProcess> startPlayer(std::vector<std::string> arguments, ChildOptions options = {}) {
        arguments.insert(arguments.begin(), KESTREL_PROGRAM);
        // The test's own entries come first, so an entry of `options` replaces one of the same name.
        std::vector<std::string> environment = env_;
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        options.environment = std::move(environment);
        return std::make_unique<ChildProcess>(arguments, options.Err(Stream::Capture));
    }
    std::unique_ptr<ChildProcess> startOnArchive() {
        return startPlayer({"/lib", DISK_PLUGIN, "/par", archive_->Path().string()});
    }

    // The tagged window of `pid` once it is mapped, or nothing within the timeout.
    std::optional<Display::Tagged> waitForWindow(pid_t pid, std::chrono::milliseconds timeout = 30s) {
        std::optional<Display::Tagged> found;
        const bool mapped = kestrel::test::WaitFor(
            [&] {
                found = display_.windowOf(pid);
                return found && display_.isViewable(found->window);
            },
            timeout, 50ms);
        return mapped ? found : std::nullopt;
    }

    // Waits until the process used no CPU for half a second (it sits in its event loop).
    static bool waitUntilIdle(pid_t pid, std::chrono::milliseconds timeout = 30s) {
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
            timeout, 500ms);
        return settled && !gone;
    }

    static std::unique_ptr<kestrel::test::GeneratedArchive> archive_;
    kestrel::test::UserFolders folders_{"player-run"};
    std::vector<std::string> env_;
    // One connection for the whole run: the X server resets whenever its last client leaves, and a
    // connection attempt during that reset fails.
    static Display& display() {
        static Display connection;
        return connection;
    }
    Display& display_ = display();
};

std::unique_ptr<kestrel::test::GeneratedArchive> PlayerProgram::archive_;

// The early ends of start-up as docs/DECISIONS.md lists them: the cause, the line (its start when the
// rest names a path or the dynamic loader's reason) and the exit code.
struct FailingStart {
    const char* name;
    std::vector<std::string> arguments;
    ChildOptions options;
    std::string line;
    int exitCode;
};

const std::string kMissingLibrary = "/nonexistent/libppiNothing.so";

class PlayerStartFailure : public PlayerProgram, public ::testing::WithParamInterface<FailingStart> {};

// A start that cannot reach a display or its record source ends without a window and without an abort,
// with its exit code and one line saying why.
TEST_P(PlayerStartFailure, EndsQuietlyWithOneLine) {
    const FailingStart& start = GetParam();
    auto player = startPlayer(start.arguments, start.options);
    bool windowSeen = false;
    const auto status =
        player->WaitForExit(30s, [&] { windowSeen = windowSeen || display_.mapsAWindow(player->Pid()); });
    ASSERT_TRUE(status) << "the player did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(ExitCode(status), start.exitCode);
    EXPECT_FALSE(windowSeen);
    const std::string& errors = player->Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("kestrel: " + start.line, 0), 0u) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PlayerStartFailure,
    ::testing::Values(
        FailingStart{"NoDisplay",
                     {"/lib", DISK_PLUGIN, "/par", "x"},
                     ChildOptions().Unset("DISPLAY"),
                     "cannot open display (DISPLAY is not set): set DISPLAY or run under a desktop session\n",
                     1},
        FailingStart{"DisplayWithoutServer",
                     {"/lib", DISK_PLUGIN, "/par", "x"},
                     ChildOptions().Env({"DISPLAY=:4095"}),
                     "cannot open display :4095: set DISPLAY or run under a desktop session\n",
                     1},
        FailingStart{"NoCommandLine", {}, {}, "no record source: start with /lib PLUGIN /par PARAMETER\n", 2},
        FailingStart{"PluginPathTooLong",
                     {"/lib", std::string(256, 'p'), "/par", "x"},
                     {},
                     "the /lib path is longer than 255 bytes\n",
                     2},
        FailingStart{"ParameterTooLong",
                     {"/lib", DISK_PLUGIN, "/par", std::string(2400, 'x')},
                     {},
                     "the /par value is longer than 2399 bytes\n",
                     2},
        FailingStart{"PluginFileMissing",
                     {"/lib", kMissingLibrary, "/par", "x"},
                     {},
                     "cannot load the record source " + kMissingLibrary + ": " + kMissingLibrary,
                     1},
        FailingStart{
            "PluginWithFourteenEntryPoints",
            {"/lib", MISSING_PLUGIN, "/par", "x"},
            {},
            std::string("cannot load the record source ") + MISSING_PLUGIN + ": it has no entry point PPI_",
            1},
        FailingStart{
            "OpenFails", {"/lib", FULL_PLUGIN, "/par", "fail"}, {}, "the record source did not open", 1},
        FailingStart{"ArchiveMissing",
                     {"/lib", DISK_PLUGIN, "/par", "/nonexistent/archive"},
                     {},
                     "the record source did not open: No such file or directory\n",
                     1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerProgram, WindowAppearsWithItsTagAndSigtermEndsWithZero) {
    auto player = startOnArchive();
    const auto window = waitForWindow(player->Pid());
    ASSERT_TRUE(window) << player->Errors();
    EXPECT_EQ(window->tag, kPlayerTag);
    EXPECT_TRUE(display_.mapsAWindow(player->Pid()));  // what the failing starts are checked with
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    ASSERT_EQ(kill(player->Pid(), SIGTERM), 0);
    const auto status = player->WaitForExit(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the player";
    EXPECT_EQ(ExitCode(status), 0) << player->Errors();
}

TEST_F(PlayerProgram, SecondStartEndsWhileTheFirstStaysMapped) {
    auto first = startOnArchive();
    const auto window = waitForWindow(first->Pid());
    ASSERT_TRUE(window) << first->Errors();
    ASSERT_TRUE(waitUntilIdle(first->Pid()));

    auto second = startOnArchive();
    bool secondWindow = false;
    const auto status =
        second->WaitForExit(30s, [&] { secondWindow = secondWindow || display_.mapsAWindow(second->Pid()); });
    EXPECT_EQ(ExitCode(status), 0) << second->Errors();
    EXPECT_FALSE(secondWindow);
    EXPECT_FALSE(first->WaitForExit(0ms));
    EXPECT_TRUE(display_.isViewable(window->window));
}

TEST_F(PlayerProgram, HungFirstInstanceIsKilledAndReplaced) {
    auto first = startOnArchive();
    const auto window = waitForWindow(first->Pid());
    ASSERT_TRUE(window) << first->Errors();
    ASSERT_TRUE(waitUntilIdle(first->Pid()));
    ASSERT_EQ(kill(first->Pid(), SIGSTOP), 0);

    auto second = startOnArchive();
    const auto status = first->WaitForExit(30s);
    ASSERT_TRUE(status) << "the hung instance was not ended";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    const auto secondWindow = waitForWindow(second->Pid());
    ASSERT_TRUE(secondWindow) << second->Errors();
    EXPECT_EQ(secondWindow->tag, kPlayerTag);
    EXPECT_FALSE(second->WaitForExit(0ms));
}

// ---- Keys on a day of two recordings an hour apart, read back through the time barcode -----------------

// The player's shipped English skin: where a person clicks and where the panes lie, from its keys.
class Skin {
public:
    explicit Skin(const std::filesystem::path& programFolder)
        : folder_(programFolder), file_(programFolder / "skin.player" / "player_eng.skin") {
        std::ifstream in(file_);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto equals = line.find('=');
            if (equals != std::string::npos) keys_.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    bool Valid() const { return keys_.count("play_area_x") && keys_.count("search_btn_image"); }
    int Int(const std::string& key) const {
        const auto found = keys_.find(key);
        return found == keys_.end() ? 0 : std::atoi(found->second.c_str());
    }

    // The centre of timeline channel button `index` in the window (a row as high as the button picture).
    std::pair<int, int> ChannelButton(int index) const {
        const int row = PictureHeight("search_btn_image");
        return {Int("search_x") + Int("search_btn_x") + Int("search_btn_cx") / 2,
                Int("search_y") + Int("search_btn_y") + index * row + row / 2};
    }
    // The picture area of pane `index` (0 or 1) of the four-pane layout in the window: the play area's
    // top half, split in two, inside each pane's one-pixel frame.
    std::array<int, 4> TopPane(int index) const {
        const int width = Int("play_area_cx"), height = Int("play_area_cy");
        const int left = index == 0 ? 0 : width / 2, right = index == 0 ? width / 2 : width;
        return {Int("play_area_x") + left + 1, Int("play_area_y") + 1, right - left - 2, height / 2 - 2};
    }

    // The picture area of the single view's pane: the whole play area inside the pane's frame.
    std::array<int, 4> SinglePane() const {
        return {Int("play_area_x") + 1, Int("play_area_y") + 1, Int("play_area_cx") - 2,
                Int("play_area_cy") - 2};
    }
    // The centre of the button with this prefix in its window (the main window or its pop-up).
    std::pair<int, int> ButtonCentre(const std::string& prefix) const {
        const auto [width, height] = PictureSize(prefix + "_image");
        return {Int(prefix + "_x") + width / 2, Int(prefix + "_y") + height / 2};
    }
    // Where the adjustment pop-up stands on a screen of this size with the window at `origin`: at its
    // skin offset, moved inside the screen.
    std::pair<int, int> AdjustPopup(std::pair<int, int> origin, int screenWidth, int screenHeight) const {
        const auto [width, height] = PictureSize("magic_back_image");
        return {std::clamp(origin.first + Int("magic_x"), 0, std::max(0, screenWidth - width)),
                std::clamp(origin.second + Int("magic_y"), 0, std::max(0, screenHeight - height))};
    }
    // The same for the layout pop-up.
    std::pair<int, int> LayoutPopup(std::pair<int, int> origin, int screenWidth, int screenHeight) const {
        const auto [width, height] = PictureSize("dlg_wndmode_image");
        return {std::clamp(origin.first + Int("dlg_wndmode_x"), 0, std::max(0, screenWidth - width)),
                std::clamp(origin.second + Int("dlg_wndmode_y"), 0, std::max(0, screenHeight - height))};
    }

private:
    int PictureHeight(const std::string& key) const { return PictureSize(key).second; }
    // The size of the PNG named by a picture key ("#File|path|", relative to the program folder).
    std::pair<int, int> PictureSize(const std::string& key) const {
        const auto found = keys_.find(key);
        if (found == keys_.end()) return {0, 0};
        const std::string& value = found->second;
        const auto first = value.find('|'), second = value.find('|', first + 1);
        if (first == std::string::npos || second == std::string::npos) return {0, 0};
        std::ifstream png(folder_ / value.substr(first + 1, second - first - 1), std::ios::binary);
        unsigned char header[24] = {};
        if (!png.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
        const auto big = [&](int at) {
            return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
        };
        return {big(16), big(20)};
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::map<std::string, std::string> keys_;
};

// The local date as kestrel-mkrec's --day wants it: the player opens on today's records.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// xdotool (a test tool: pointer and keys through the X server's test extension) on the test's display.
bool Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    const auto result = kestrel::test::RunProgram(
        arguments, ChildOptions().SearchPath().Out(Stream::Discard).Err(Stream::Discard), 10s);
    return result.exitCode == 0;
}

constexpr int kEightOClock = 8 * 3600;
constexpr int kNineOClock = 9 * 3600;

class PlayerKeys : public PlayerProgram {
protected:
    // Two channels: 30 seconds from 08:00:00, and 10 seconds from 09:00:00.
    static void SetUpTestSuite() {
        day_ = std::make_unique<kestrel::test::GeneratedArchive>("player-keys");
        for (auto [from, to] : {std::pair{"08:00:00", "08:00:30"}, std::pair{"09:00:00", "09:00:10"}})
            ASSERT_TRUE(
                day_->Generate({"--channels", "2", "--day", Today(), "--size", "160x120", "--fps", "10",
                                "--from", from, "--to", to, "--file-seconds", "60", "--jobs", "1"}))
                << day_->Errors();
    }
    static void TearDownTestSuite() { day_.reset(); }

    void SetUp() override {
        PlayerProgram::SetUp();
        env_.push_back("KESTREL_LANG=eng");
        ASSERT_TRUE(skin_.Valid());
    }

    // The barcode seconds that panes 0 and 1 show on the screen (-1 where none reads).
    std::vector<int> ShownSeconds(std::pair<int, int> window) {
        std::vector<int> seconds;
        for (int pane = 0; pane < 2; ++pane) {
            const auto [x, y, width, height] = skin_.TopPane(pane);
            const std::vector<std::uint8_t> pixels =
                display_.grab(window.first + x, window.second + y, width, height);
            const BarcodeReading reading =
                pixels.empty() ? BarcodeReading{}
                               : readBarcode(pixels.data(), width, height, width * 4, BarcodePixels::Bgrx32);
            seconds.push_back(reading.valid ? reading.secondsOfDay : -1);
        }
        return seconds;
    }
    static std::string Describe(const std::vector<int>& seconds) {
        std::string text;
        for (int s : seconds) text += std::to_string(s) + " ";
        return text;
    }

    // Starts the player on `archive`, waits for its window to be mapped and idle, checks the first
    // `channels` channels and gives the window the keyboard.
    void StartOnChannels(const std::filesystem::path& archive, int channels,
                         std::unique_ptr<ChildProcess>& player, std::string& id,
                         std::pair<int, int>& origin) {
        player = startPlayer({"/lib", DISK_PLUGIN, "/par", archive.string()});
        const auto window = waitForWindow(player->Pid());
        ASSERT_TRUE(window) << player->Errors();
        ASSERT_TRUE(waitUntilIdle(player->Pid()));
        const auto position = display_.screenPosition(window->window);
        ASSERT_TRUE(position);
        origin = *position;
        id = std::to_string(window->window);
        for (int channel = 0; channel < channels; ++channel) {
            const auto [x, y] = skin_.ChannelButton(channel);
            ASSERT_TRUE(
                Xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"}));
        }
        ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id}));
    }

    static std::unique_ptr<kestrel::test::GeneratedArchive> day_;
    Skin skin_{std::getenv("KESTREL_BIN_DIR") ? std::getenv("KESTREL_BIN_DIR") : ""};
};

std::unique_ptr<kestrel::test::GeneratedArchive> PlayerKeys::day_;

// Home, then frame backward at the day's first frame keeps that frame in every pane and Play starts
// there; PageDown goes to the next hour and PageUp back to the previous one.
TEST_F(PlayerKeys, FrameBackwardAtTheFirstFrameAndTheHourKeys) {
    std::unique_ptr<ChildProcess> player;
    std::string id;
    std::pair<int, int> position;
    ASSERT_NO_FATAL_FAILURE(StartOnChannels(day_->Path(), 2, player, id, position));
    const auto origin = &position;
    const auto press = [&](const char* key) { return Xdotool({"key", key}); };
    const auto bothShow = [&](int second) {
        return kestrel::test::WaitFor(
            [&] {
                return ShownSeconds(*origin) == std::vector{second, second};
            },
            20s, 100ms);
    };

    ASSERT_TRUE(press("Home"));
    ASSERT_TRUE(bothShow(kEightOClock)) << Describe(ShownSeconds(*origin));

    ASSERT_TRUE(press("Left"));
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    EXPECT_EQ(ShownSeconds(*origin), (std::vector{kEightOClock, kEightOClock}))
        << "frame backward at the first frame";

    ASSERT_TRUE(press("space"));  // Play
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return ShownSeconds(*origin)[0] > kEightOClock; }, 20s, 100ms))
        << Describe(ShownSeconds(*origin));
    EXPECT_LT(ShownSeconds(*origin)[0], kEightOClock + 30) << "Play starts in the first recording";
    ASSERT_TRUE(press("space"));  // Stop
    ASSERT_TRUE(waitUntilIdle(player->Pid()));

    ASSERT_TRUE(press("Next"));  // PageDown: 09:00
    EXPECT_TRUE(bothShow(kNineOClock)) << Describe(ShownSeconds(*origin));
    ASSERT_TRUE(press("Prior"));  // PageUp: 08:00
    EXPECT_TRUE(bothShow(kEightOClock)) << Describe(ShownSeconds(*origin));
}

// The extended skin's adjustment pop-up on the real screen: Bright + changes the single pane's pixels
// and Default brings them back identical.
class PlayerAdjust : public PlayerKeys {};

TEST_F(PlayerAdjust, BrightPlusChangesThePaneAndDefaultBringsItBack) {
    auto player = startPlayer({"/lib", DISK_PLUGIN, "/par", day_->Path().string()});
    const auto window = waitForWindow(player->Pid());
    ASSERT_TRUE(window) << player->Errors();
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    const auto origin = display_.screenPosition(window->window);
    ASSERT_TRUE(origin);
    const std::string id = std::to_string(window->window);
    const auto click = [&](std::pair<int, int> at) {
        return Xdotool(
            {"mousemove", "--sync", std::to_string(at.first), std::to_string(at.second), "click", "1"});
    };
    const auto inWindow = [&](std::pair<int, int> at) {
        return std::pair{origin->first + at.first, origin->second + at.second};
    };
    const auto [areaX, areaY, areaWidth, areaHeight] = skin_.SinglePane();
    const auto area = [&, areaX = areaX, areaY = areaY, areaWidth = areaWidth, areaHeight = areaHeight] {
        return display_.grab(origin->first + areaX, origin->second + areaY, areaWidth, areaHeight);
    };
    // The picture inside the play area: the box of the pixels that differ from the area's corner.
    const auto pictureBox = [&](const std::vector<std::uint8_t>& pixels) {
        std::array<int, 4> box{areaWidth, areaHeight, -1, -1};
        if (pixels.empty()) return box;
        const auto at = [&](int px, int py) {
            return pixels.data() + (std::size_t(py) * areaWidth + px) * 4;
        };
        for (int py = 0; py < areaHeight; ++py)
            for (int px = 0; px < areaWidth; ++px)
                if (std::memcmp(at(px, py), at(0, 0), 3) != 0) {
                    box = {std::min(box[0], px), std::min(box[1], py), std::max(box[2], px),
                           std::max(box[3], py)};
                }
        return box;
    };

    ASSERT_TRUE(click(inWindow(skin_.ChannelButton(0))));  // one channel: the single view
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(Xdotool({"key", "Home"}));
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    std::array<int, 4> box{};
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] {
            box = pictureBox(area());
            if (box[2] < box[0] || box[3] < box[1]) return false;
            const std::vector<std::uint8_t> pixels =
                display_.grab(origin->first + areaX + box[0], origin->second + areaY + box[1],
                              box[2] - box[0] + 1, box[3] - box[1] + 1);
            const BarcodeReading reading =
                pixels.empty() ? BarcodeReading{}
                               : readBarcode(pixels.data(), box[2] - box[0] + 1, box[3] - box[1] + 1,
                                             (box[2] - box[0] + 1) * 4, BarcodePixels::Bgrx32);
            return reading.valid && reading.secondsOfDay == kEightOClock;
        },
        20s, 200ms));
    const auto pane = [&] {
        return display_.grab(origin->first + areaX + box[0], origin->second + areaY + box[1],
                             box[2] - box[0] + 1, box[3] - box[1] + 1);
    };
    const std::vector<std::uint8_t> before = pane();
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(click(inWindow(skin_.ButtonCentre("btn_ext_magic"))));  // the adjustment pop-up
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    const auto [screenWidth, screenHeight] = display_.screenSize();
    const auto popup = skin_.AdjustPopup(*origin, screenWidth, screenHeight);
    const auto inPopup = [&](const char* prefix) {
        const auto [bx, by] = skin_.ButtonCentre(prefix);
        return std::pair{popup.first + bx, popup.second + by};
    };

    ASSERT_TRUE(click(inPopup("magic_btn_brightadd")));
    EXPECT_TRUE(kestrel::test::WaitFor([&] { return pane() != before; }, 20s, 100ms))
        << "Bright + changed nothing";
    ASSERT_TRUE(click(inPopup("magic_btn_default")));
    EXPECT_TRUE(kestrel::test::WaitFor([&] { return pane() == before; }, 20s, 100ms))
        << "Default did not bring the picture back";
}

// ---- The timeline zoomed with Ctrl+wheel, then clicked ---------------------------------------------------

class PlayerTimelineZoom : public PlayerKeys {};

// Ten notches of Ctrl+wheel over the timeline's bar area zoom around the pointer (from the whole day to
// about 25 minutes); a click then seeks both panes to the second under the pointer. Where that second lies
// comes from the control's own arithmetic, replayed here for the same pointer and notches.
TEST_F(PlayerTimelineZoom, CtrlWheelThenAClickSeeksTheSecondUnderThePointer) {
    auto player = startPlayer({"/lib", DISK_PLUGIN, "/par", day_->Path().string()});
    const auto window = waitForWindow(player->Pid());
    ASSERT_TRUE(window) << player->Errors();
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    const auto origin = display_.screenPosition(window->window);
    ASSERT_TRUE(origin);
    const std::string id = std::to_string(window->window);
    const auto at = [&](int x, int y) {
        return std::vector<std::string>{"mousemove", "--window", id, std::to_string(x), std::to_string(y)};
    };
    for (int channel = 0; channel < 2; ++channel) {
        const auto [x, y] = skin_.ChannelButton(channel);
        ASSERT_TRUE(Xdotool(at(x, y)) && Xdotool({"click", "1"}));
    }
    ASSERT_TRUE(waitUntilIdle(player->Pid()));

    // The bar area in the window, and where 08:00:15 lies in the fitted day.
    const int mainX = skin_.Int("search_x") + skin_.Int("search_main_x");
    const int mainY = skin_.Int("search_y") + skin_.Int("search_main_y") + 5;
    const int width = skin_.Int("search_main_cx");
    ASSERT_GT(width, 100);
    constexpr int kTarget = kEightOClock + 15;
    const int pointer = static_cast<int>(std::int64_t(kTarget) * width / 86400);
    constexpr int kNotches = 10;
    ASSERT_TRUE(Xdotool(at(mainX + pointer, mainY)));
    ASSERT_TRUE(Xdotool({"keydown", "ctrl"}));
    ASSERT_TRUE(Xdotool({"click", "--repeat", std::to_string(kNotches), "--delay", "30", "4"}));
    ASSERT_TRUE(Xdotool({"keyup", "ctrl"}));
    ASSERT_TRUE(waitUntilIdle(player->Pid()));

    kestrel::ZoomView view{width, 0};
    for (int notch = 0; notch < kNotches; ++notch)
        view = kestrel::WheelZoom(view.contentWidth, view.scrollX, width, pointer, 120);
    const int x = kestrel::XOfSecond(kTarget, view.contentWidth) - view.scrollX;
    ASSERT_TRUE(x >= 0 && x < width) << x;
    const int expected = kestrel::SecondAtClick(x, view.scrollX, view.contentWidth);
    ASSERT_TRUE(expected > kEightOClock && expected < kEightOClock + 30) << expected;  // in the recordings
    ASSERT_TRUE(Xdotool(at(mainX + x, mainY)) && Xdotool({"click", "1"}));
    EXPECT_TRUE(kestrel::test::WaitFor(
        [&] {
            return ShownSeconds(*origin) == std::vector{expected, expected};
        },
        20s, 100ms))
        << Describe(ShownSeconds(*origin)) << "for " << expected;
}

// ---- Exact frame steps on four panes ---------------------------------------------------------------------

class PlayerSteps : public PlayerKeys {
protected:
    // Four channels, 08:00:00 - 08:00:06 at 10 frames a second, a key frame every 2 seconds.
    static void SetUpTestSuite() {
        steps_ = std::make_unique<kestrel::test::GeneratedArchive>("player-steps");
        ASSERT_TRUE(steps_->Generate({"--channels", "4", "--day", Today(), "--size", "160x120", "--fps", "10",
                                      "--gop-seconds", "2", "--from", "08:00:00", "--to", "08:00:06",
                                      "--file-seconds", "60", "--jobs", "1"}))
            << steps_->Errors();
    }
    static void TearDownTestSuite() { steps_.reset(); }

    // The frame (seconds of the day * 10 + frame) that each pane of the four-pane layout shows, -1 where
    // no barcode reads.
    std::vector<int> ShownFrames(std::pair<int, int> origin) {
        // The four-pane layout splits the play area in quarters; each picture lies inside a one-pixel frame.
        const int width = skin_.Int("play_area_cx"), height = skin_.Int("play_area_cy");
        std::vector<int> frames;
        for (int pane = 0; pane < 4; ++pane) {
            const int left = pane % 2 == 0 ? 0 : width / 2, right = pane % 2 == 0 ? width / 2 : width;
            const int top = pane < 2 ? 0 : height / 2, bottom = pane < 2 ? height / 2 : height;
            const int x = skin_.Int("play_area_x") + left + 1, y = skin_.Int("play_area_y") + top + 1;
            const int w = right - left - 2, h = bottom - top - 2;
            const std::vector<std::uint8_t> pixels = display_.grab(origin.first + x, origin.second + y, w, h);
            const BarcodeReading reading =
                pixels.empty() ? BarcodeReading{}
                               : readBarcode(pixels.data(), w, h, w * 4, BarcodePixels::Bgrx32);
            frames.push_back(reading.valid ? reading.secondsOfDay * 10 + reading.frame : -1);
        }
        return frames;
    }

    static std::unique_ptr<kestrel::test::GeneratedArchive> steps_;
};

std::unique_ptr<kestrel::test::GeneratedArchive> PlayerSteps::steps_;

// `.` thirteen times from the first frame, then `,` five times: every pane shows the frame five earlier,
// in the group before the key frame it passed.
TEST_F(PlayerSteps, CommaFiveTimesOnFourPanesShowsTheFrameFiveEarlier) {
    std::unique_ptr<ChildProcess> player;
    std::string id;
    std::pair<int, int> position;
    ASSERT_NO_FATAL_FAILURE(StartOnChannels(steps_->Path(), 4, player, id, position));
    const auto origin = &position;
    const auto allShow = [&](int frame) {
        return kestrel::test::WaitFor(
            [&] {
                return ShownFrames(*origin) == std::vector{frame, frame, frame, frame};
            },
            20s, 100ms);
    };
    const auto describe = [&] {
        std::string text;
        for (int f : ShownFrames(*origin)) text += std::to_string(f) + " ";
        return text;
    };
    const int first = kEightOClock * 10;
    ASSERT_TRUE(Xdotool({"key", "Home"}));
    ASSERT_TRUE(allShow(first)) << describe();
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(Xdotool({"key", "period"}));
    ASSERT_TRUE(allShow(first + 13)) << describe();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Xdotool({"key", "comma"}));
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    EXPECT_EQ(ShownFrames(*origin), (std::vector{first + 8, first + 8, first + 8, first + 8})) << describe();
}

// ---- The reviewer's desk: the position kept to the frame, one picture back, "No recording" ------------

class PlayerDesk : public PlayerSteps {
protected:
    // The frame that the pane in the window rectangle (x, y, width, height; inside its frame) shows, -1
    // where no barcode reads.
    int FrameIn(std::pair<int, int> origin, const std::array<int, 4>& box) {
        const auto [x, y, w, h] = box;
        const std::vector<std::uint8_t> pixels = display_.grab(origin.first + x, origin.second + y, w, h);
        const BarcodeReading reading = pixels.empty()
                                           ? BarcodeReading{}
                                           : readBarcode(pixels.data(), w, h, w * 4, BarcodePixels::Bgrx32);
        return reading.valid ? reading.secondsOfDay * 10 + reading.frame : -1;
    }
    // The single view's pane at the default size, inside its frame.
    std::array<int, 4> SingleLayoutPane() const {
        const kestrel::LayoutTable table =
            kestrel::ComputeLayoutTable(skin_.Int("play_area_cx"), skin_.Int("play_area_cy"),
                                        skin_.Int("play_area_x"), skin_.Int("play_area_y"));
        const kestrel::PaneRect r = table[kestrel::LayoutId::SingleLarger].rects[0];
        return {r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2};
    }
    // Pixels of the "No recording" line's colour (or another grey level) in the rectangle.
    int NoticePixels(std::pair<int, int> origin, const std::array<int, 4>& box, int level = 230) {
        const auto [x, y, w, h] = box;
        const std::vector<std::uint8_t> pixels = display_.grab(origin.first + x, origin.second + y, w, h);
        int count = 0;
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i] == level && pixels[i + 1] == level && pixels[i + 2] == level) ++count;
        return count;
    }
};

// Four panes stepped into the middle of a group: the layout button 1 shows the same frame in the single
// view and 4 in all four panes again (not the key frame of the timeline's minute); Left then steps back
// one picture on every pane; in the next hour, where nothing was recorded, every pane says "No
// recording" instead of showing the old frame.
TEST_F(PlayerDesk, LayoutsKeepTheFrameLeftStepsOneBackAndAGapSaysNoRecording) {
    std::unique_ptr<ChildProcess> player;
    std::string id;
    std::pair<int, int> position;
    ASSERT_NO_FATAL_FAILURE(StartOnChannels(steps_->Path(), 4, player, id, position));
    const auto origin = &position;
    const auto allShow = [&](int frame) {
        return kestrel::test::WaitFor(
            [&] {
                return ShownFrames(*origin) == std::vector{frame, frame, frame, frame};
            },
            20s, 100ms);
    };
    const auto describe = [&] {
        std::string text;
        for (int f : ShownFrames(*origin)) text += std::to_string(f) + " ";
        return text;
    };
    const auto [screenWidth, screenHeight] = display_.screenSize();
    const auto popup = skin_.LayoutPopup(*origin, screenWidth, screenHeight);
    const int first = kEightOClock * 10;
    ASSERT_TRUE(Xdotool({"key", "Home"}));
    ASSERT_TRUE(allShow(first)) << describe();
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(Xdotool({"key", "period"}));
    ASSERT_TRUE(allShow(first + 13)) << describe();

    // The single view of the first channel, then the four panes again.
    const auto [openX, openY] = skin_.ButtonCentre("btn_ext_wndmode");
    const auto clickAt = [&](int x, int y) {
        return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    };
    // Opens the layout pop-up and clicks a layout button in it once the pop-up is on the screen (the
    // pixels under the button change).
    const auto chooseLayout = [&](const std::string& prefix) {
        const auto [x, y] = skin_.ButtonCentre(prefix);
        const auto under = [&, x = x, y = y] {
            return display_.grab(popup.first + x - 4, popup.second + y - 4, 8, 8);
        };
        const std::vector<std::uint8_t> before = under();
        return clickAt(origin->first + openX, origin->second + openY) &&
               kestrel::test::WaitFor([&] { return under() != before; }, 10s, 50ms) &&
               clickAt(popup.first + x, popup.second + y);
    };
    // Past the deferred seek (300 ms) before the panes are read: a pane that kept its file shows its old
    // picture until then.
    const auto settle = [&] { return Xdotool({"sleep", "1"}) && waitUntilIdle(player->Pid()); };
    ASSERT_TRUE(chooseLayout("btn_chn_1"));
    ASSERT_TRUE(settle());
    const std::array<int, 4> single = SingleLayoutPane();
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return FrameIn(*origin, single) == first + 13; }, 20s, 100ms))
        << FrameIn(*origin, single);

    ASSERT_TRUE(chooseLayout("btn_chn_4"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(allShow(first + 13)) << describe();

    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(Xdotool({"key", "Left"}));
    ASSERT_TRUE(allShow(first + 12)) << "Left: one picture back; " << describe();
    ASSERT_TRUE(Xdotool({"key", "Left"}));
    ASSERT_TRUE(allShow(first + 11)) << describe();
    ASSERT_TRUE(Xdotool({"key", "shift+Left"}));
    ASSERT_TRUE(allShow(first)) << "Shift+Left: the key frame before; " << describe();

    // 09:00, where no channel recorded: the old frame goes and every pane says so.
    ASSERT_TRUE(Xdotool({"key", "Next"}));
    const int width = skin_.Int("play_area_cx"), height = skin_.Int("play_area_cy");
    const std::array<int, 4> topLeft{skin_.Int("play_area_x") + 1, skin_.Int("play_area_y") + 1,
                                     width / 2 - 2, height / 2 - 2};
    const std::array<int, 4> bottomRight{skin_.Int("play_area_x") + width / 2 + 1,
                                         skin_.Int("play_area_y") + height / 2 + 1, width - width / 2 - 2,
                                         height - height / 2 - 2};
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] {
            return ShownFrames(*origin) == std::vector{-1, -1, -1, -1} &&
                   NoticePixels(*origin, topLeft) > 20 && NoticePixels(*origin, bottomRight) > 20;
        },
        20s, 100ms))
        << describe() << NoticePixels(*origin, topLeft);

    // Play there: nothing to play from 09:00 on, and the window says so in a line that fades.
    const std::array<int, 4> playArea{skin_.Int("play_area_x"), skin_.Int("play_area_y"), width, height};
    ASSERT_EQ(NoticePixels(*origin, playArea, 240), 0);
    ASSERT_TRUE(Xdotool({"key", "space"}));
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return NoticePixels(*origin, playArea, 240) > 20; }, 20s, 50ms));
    EXPECT_TRUE(kestrel::test::WaitFor([&] { return NoticePixels(*origin, playArea, 240) == 0; }, 20s, 100ms))
        << "the line fades";
}

// ---- Smart search in the shipped extended skin ----------------------------------------------------------

constexpr int kSquareAppears = 8 * 3600 + 30 * 60 + 37;

class PlayerSearch : public PlayerKeys {
protected:
    // One channel, 08:30:00 - 08:32:00, the square from 08:30:37 on.
    static void SetUpTestSuite() {
        square_ = std::make_unique<kestrel::test::GeneratedArchive>("player-search");
        ASSERT_TRUE(square_->Generate({"--channels", "1", "--day", Today(), "--size", "160x120", "--fps", "2",
                                       "--from", "08:30:00", "--to", "08:32:00", "--file-seconds", "60",
                                       "--motion", "08:30:37", "--jobs", "1"}))
            << square_->Errors();
    }
    static void TearDownTestSuite() { square_.reset(); }

    // The barcode second the screen shows in a rectangle of the window (-1 when none reads).
    int SecondIn(std::pair<int, int> origin, int x, int y, int width, int height) {
        const std::vector<std::uint8_t> pixels =
            display_.grab(origin.first + x, origin.second + y, width, height);
        const BarcodeReading reading =
            pixels.empty() ? BarcodeReading{}
                           : readBarcode(pixels.data(), width, height, width * 4, BarcodePixels::Bgrx32);
        return reading.valid ? reading.secondsOfDay : -1;
    }
    static bool SearchDialogShown() {
        return Xdotool({"search", "--onlyvisible", "--name", "^Smart Search$"});
    }

    static std::unique_ptr<kestrel::test::GeneratedArchive> square_;
};

std::unique_ptr<kestrel::test::GeneratedArchive> PlayerSearch::square_;

// Check a channel (the single view shows it), go to its first recording, drag a rectangle over the picture's
// centre with the right button, press the smart-search button, accept the range with Enter, wait for the wait
// dialog to go: the pane shows the second before the square appears.
TEST_F(PlayerSearch, FindsTheSecondBeforeTheSquareAppears) {
    auto player = startPlayer({"/lib", DISK_PLUGIN, "/par", square_->Path().string()});
    const auto window = waitForWindow(player->Pid());
    ASSERT_TRUE(window) << player->Errors();
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    const auto origin = display_.screenPosition(window->window);
    ASSERT_TRUE(origin);
    const std::string id = std::to_string(window->window);
    const auto at = [&](int x, int y) {
        return std::vector<std::string>{"mousemove", "--window", id, std::to_string(x), std::to_string(y)};
    };
    const auto [channelX, channelY] = skin_.ChannelButton(0);
    ASSERT_TRUE(Xdotool(at(channelX, channelY)) && Xdotool({"click", "1"}));
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(Xdotool({"key", "Home"}));

    // One checked channel shows the single view: the pane of the larger single layout, inside its frame.
    const kestrel::PaneRect single =
        kestrel::ComputeLayoutTable(skin_.Int("play_area_cx"), skin_.Int("play_area_cy"),
                                    skin_.Int("play_area_x"),
                                    skin_.Int("play_area_y"))[kestrel::LayoutId::SingleLarger]
            .rects[0];
    const int x = single.left + 1, y = single.top + 1;
    const int width = single.right - single.left - 2, height = single.bottom - single.top - 2;
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] { return SecondIn(*origin, x, y, width, height) == 8 * 3600 + 30 * 60; }, 20s, 100ms));

    // A rectangle of a tenth of the picture around its centre, where the square always is.
    const int centreX = x + width / 2, centreY = y + height / 2;
    ASSERT_TRUE(Xdotool(at(centreX - width / 20, centreY - height / 20)) && Xdotool({"mousedown", "3"}));
    ASSERT_TRUE(Xdotool(at(centreX, centreY)) && Xdotool(at(centreX + width / 20, centreY + height / 20)));
    ASSERT_TRUE(Xdotool({"mouseup", "3"}));
    ASSERT_TRUE(waitUntilIdle(player->Pid()));

    ASSERT_TRUE(Xdotool(at(skin_.Int("btn_smartsearch_x") + 8, skin_.Int("btn_smartsearch_y") + 8)) &&
                Xdotool({"click", "1"}));
    ASSERT_TRUE(kestrel::test::WaitFor([] { return SearchDialogShown(); }, 20s, 100ms)) << "no range dialog";
    ASSERT_TRUE(
        Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Smart Search$", "windowfocus", "--sync"}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(kestrel::test::WaitFor([] { return !SearchDialogShown(); }, 30s, 100ms)) << "still searching";
    ASSERT_TRUE(waitUntilIdle(player->Pid()));

    // A right click without a drag unzooms, so the whole picture and its barcode show again.
    ASSERT_TRUE(Xdotool(at(centreX, centreY)) && Xdotool({"click", "3"}));
    EXPECT_TRUE(kestrel::test::WaitFor(
        [&] { return SecondIn(*origin, x, y, width, height) == kSquareAppears - 1; }, 20s, 100ms))
        << SecondIn(*origin, x, y, width, height);
}

// The video area's view commands on a server of its own: the wheel over a pane zooms around the pointer
// and 0 returns to the whole picture; F11 shows the layout full screen, where the keys work, and Escape
// brings it back into the window.
class PlayerDeskView : public PlayerKeys {
protected:
    // The white run of the top strip's first block (sync, always white) along one row of the picture in a
    // grab of width x height: from the left edge of the picture between the pane's bars, in pixels.
    static int SyncBlockWidth(const std::vector<std::uint8_t>& pixels, int width, int height) {
        if (pixels.empty()) return -1;
        const auto grey = [&](int x, int y) {
            const std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
            return (p[0] + p[1] + p[2]) / 3;
        };
        const int row = height / 32;  // inside the top strip (height / 8) at any zoom up to 4 times
        int left = 0;
        while (left < width && grey(left, row) < 128) ++left;  // the bar, as dark as the pane
        int right = left;
        while (right < width && grey(right, row) >= 128) ++right;
        return left < width ? right - left : -1;
    }

    // Starts the player on the day, checks two channels and goes Home: both top panes show 08:00:00.
    void StartOnTwoChannelsAtEight(std::unique_ptr<ChildProcess>& player, std::string& id,
                                   std::pair<int, int>& origin) {
        ASSERT_NO_FATAL_FAILURE(StartOnChannels(day_->Path(), 2, player, id, origin));
        ASSERT_TRUE(Xdotool({"key", "Home"}));
        ASSERT_TRUE(kestrel::test::WaitFor(
            [&] {
                return ShownSeconds(origin) == std::vector{kEightOClock, kEightOClock};
            },
            20s, 100ms))
            << Describe(ShownSeconds(origin));
        ASSERT_TRUE(waitUntilIdle(player->Pid()));
    }
};

TEST_F(PlayerDeskView, WheelZoomsAroundThePointerAndZeroReturns) {
    std::unique_ptr<ChildProcess> player;
    std::string id;
    std::pair<int, int> position;
    StartOnTwoChannelsAtEight(player, id, position);
    if (HasFatalFailure()) return;
    const auto origin = &position;

    const auto [x, y, width, height] = skin_.TopPane(0);
    const auto block = [&, x = x, y = y, width = width, height = height] {
        return SyncBlockWidth(display_.grab(origin->first + x, origin->second + y, width, height), width,
                              height);
    };
    const int whole = block();
    ASSERT_GT(whole, 4) << "the first block of the top strip";
    // The pointer at the picture's top-left corner (inside the bar on either side, the picture is centred).
    const std::vector<std::uint8_t> pane =
        display_.grab(origin->first + x, origin->second + y, width, height);
    int pictureLeft = 0;
    while (pictureLeft < width && (pane[std::size_t(height / 32 * width + pictureLeft) * 4 + 1]) < 128)
        ++pictureLeft;
    const int pointerX = origin->first + x + pictureLeft + 2, pointerY = origin->second + y + 2;
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(pointerX), std::to_string(pointerY)}));
    ASSERT_TRUE(Xdotool({"click", "--repeat", "3", "--delay", "50", "4"}));  // three notches in: 1.95 times
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return block() >= whole * 17 / 10; }, 10s, 100ms))
        << "before " << whole << ", zoomed " << block();
    // Around the pointer: the first block still starts at the picture's left edge, the other pane is
    // untouched.
    EXPECT_EQ(ShownSeconds(*origin)[1], kEightOClock);

    ASSERT_TRUE(Xdotool({"key", "0"}));
    EXPECT_TRUE(kestrel::test::WaitFor([&] { return std::abs(block() - whole) <= 1; }, 10s, 100ms))
        << "before " << whole << ", after 0: " << block();
    EXPECT_EQ(ShownSeconds(*origin), (std::vector{kEightOClock, kEightOClock}));
}

TEST_F(PlayerDeskView, F11ShowsTheLayoutFullScreenWithItsKeysAndEscapeReturns) {
    std::unique_ptr<ChildProcess> player;
    std::string id;
    std::pair<int, int> position;
    StartOnTwoChannelsAtEight(player, id, position);
    if (HasFatalFailure()) return;
    const auto origin = &position;

    // Full screen, the play area stretched to the screen: the four-pane layout's top panes are the
    // screen's top quarters.
    const auto [screenWidth, screenHeight] = display_.screenSize();
    const auto fullScreenSeconds = [&, screenWidth = screenWidth, screenHeight = screenHeight] {
        std::vector<int> seconds;
        for (int pane = 0; pane < 2; ++pane) {
            const int left = pane * screenWidth / 2 + 2, width = screenWidth / 2 - 4,
                      height = screenHeight / 2 - 4;
            const std::vector<std::uint8_t> pixels = display_.grab(left, 2, width, height);
            const BarcodeReading reading =
                pixels.empty() ? BarcodeReading{}
                               : readBarcode(pixels.data(), width, height, width * 4, BarcodePixels::Bgrx32);
            seconds.push_back(reading.valid ? reading.secondsOfDay : -1);
        }
        return seconds;
    };
    ASSERT_TRUE(Xdotool({"key", "F11"}));
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] {
            return fullScreenSeconds() == std::vector{kEightOClock, kEightOClock};
        },
        10s, 100ms))
        << Describe(fullScreenSeconds());

    // The playback keys work full screen: PageDown goes to the next hour.
    ASSERT_TRUE(Xdotool({"key", "Next"}));
    EXPECT_TRUE(kestrel::test::WaitFor(
        [&] {
            return fullScreenSeconds() == std::vector{kNineOClock, kNineOClock};
        },
        20s, 100ms))
        << Describe(fullScreenSeconds());

    // Escape returns: the panes are back in the window, where they were, showing the new hour.
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(kestrel::test::WaitFor(
        [&] {
            return ShownSeconds(*origin) == std::vector{kNineOClock, kNineOClock};
        },
        10s, 100ms))
        << Describe(ShownSeconds(*origin));
    EXPECT_EQ(display_.screenPosition(static_cast<std::uint32_t>(std::stoul(id))), std::optional(position));

    // F11 goes both ways.
    ASSERT_TRUE(Xdotool({"key", "F11"}));
    EXPECT_TRUE(kestrel::test::WaitFor(
        [&] {
            return fullScreenSeconds() == std::vector{kNineOClock, kNineOClock};
        },
        10s, 100ms))
        << Describe(fullScreenSeconds());
    ASSERT_TRUE(Xdotool({"key", "F11"}));
    EXPECT_TRUE(kestrel::test::WaitFor(
        [&] {
            return ShownSeconds(*origin) == std::vector{kNineOClock, kNineOClock};
        },
        10s, 100ms))
        << Describe(ShownSeconds(*origin));
}

}  // namespace

// The keys of the daily work in the whole program: Space stops reverse play where it stands (it used to
// switch to forward play), and F1 opens the key help.
class PlayerDeskKeys : public PlayerKeys {};

TEST_F(PlayerDeskKeys, SpaceStopsReversePlayAndF1OpensTheKeyHelp) {
    std::unique_ptr<ChildProcess> player;
    std::string id;
    std::pair<int, int> position;
    ASSERT_NO_FATAL_FAILURE(StartOnChannels(day_->Path(), 2, player, id, position));
    const auto origin = &position;
    const auto press = [&](const char* key) { return Xdotool({"key", key}); };
    const auto first = [&] { return ShownSeconds(*origin)[0]; };

    ASSERT_TRUE(press("Home"));
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return first() == kEightOClock; }, 20s, 100ms));
    ASSERT_TRUE(press("space"));  // Play
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return first() >= kEightOClock + 6; }, 30s, 100ms))
        << Describe(ShownSeconds(*origin));

    // Reverse play (the skip-backward button), until the picture has gone back a second.
    const auto [bx, by] = skin_.ButtonCentre("btn_p_skipback");
    ASSERT_TRUE(Xdotool({"mousemove", "--window", id, std::to_string(bx), std::to_string(by), "click", "1"}));
    const int before = first();
    ASSERT_TRUE(kestrel::test::WaitFor([&] { return first() >= 0 && first() < before; }, 20s, 50ms))
        << "reverse play " << Describe(ShownSeconds(*origin));
    ASSERT_TRUE(press("space"));
    ASSERT_TRUE(waitUntilIdle(player->Pid()));
    const int stopped = first();
    ASSERT_GE(stopped, kEightOClock);
    ASSERT_TRUE(waitUntilIdle(player->Pid()));  // a second idle spell: nothing plays either way
    EXPECT_EQ(first(), stopped) << "Space stopped reverse play";

    ASSERT_TRUE(press("F1"));
    EXPECT_TRUE(kestrel::test::WaitFor(
        [&] {
            return Xdotool({"search", "--onlyvisible", "--name", "^Keys$"});
        },
        20s, 200ms))
        << "the key help window";
}

// ---- Damaged input: a skin folder and an archive ---------------------------------------------------------

namespace {

// Peak resident memory of a running process in KiB (VmHWM of /proc), -1 when it cannot be read.
long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void PutLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void PutBigEndian(std::string& bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 24-bit BMP whose header declares width x height pixels, followed by a body of 16 bytes.
std::string BmpDeclaring(std::uint32_t width, std::uint32_t height) {
    std::string bytes = "BM";
    PutLittleEndian(bytes, 54 + 16, 4);  // file size
    PutLittleEndian(bytes, 0, 4);        // reserved
    PutLittleEndian(bytes, 54, 4);       // offset of the pixels
    PutLittleEndian(bytes, 40, 4);       // BITMAPINFOHEADER
    PutLittleEndian(bytes, width, 4);
    PutLittleEndian(bytes, height, 4);
    PutLittleEndian(bytes, 1, 2);   // planes
    PutLittleEndian(bytes, 24, 2);  // bits per pixel
    for (int i = 0; i < 6; ++i) PutLittleEndian(bytes, 0, 4);
    bytes.append(16, '\x55');
    return bytes;
}

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header chunk declares width x height RGB pixels, with a few bytes of picture data.
std::string PngDeclaring(std::uint32_t width, std::uint32_t height) {
    const auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
        out += type + data;
        PutBigEndian(out, Crc32(type + data));
        return out;
    };
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", "");
}

// A program folder of its own: kestrel (copied, so that the program folder is this one: the skins are read
// beside the program) with links to everything else of the build's program folder, and a skin.player
// folder that a test damages.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::filesystem::path& binDir) : root_("player-skin") {
        namespace fs = std::filesystem;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(binDir, error)) {
            const std::string name = entry.path().filename().string();
            if (name == "kestrel" || name == "skin.player") continue;
            fs::create_symlink(entry.path(), Folder() / name, error);
        }
        fs::copy_file(KESTREL_PROGRAM, Program(), error);
        if (!error) fs::copy(binDir / "skin.player", SkinFolder(), fs::copy_options::recursive, error);
        ok_ = !error;
    }
    bool Valid() const { return root_.Valid() && ok_; }
    std::filesystem::path Folder() const { return root_.Path(); }
    std::filesystem::path Program() const { return Folder() / "kestrel"; }
    std::filesystem::path SkinFolder() const { return Folder() / "skin.player"; }
    std::filesystem::path SkinFile() const { return SkinFolder() / "player_eng.skin"; }

private:
    kestrel::test::TempFolder root_;
    bool ok_ = false;
};

// The keys of a skin file replaced (values of existing keys) or added at the end of its section.
bool RewriteSkinKeys(const std::filesystem::path& file, const std::map<std::string, std::string>& values) {
    std::ifstream in(file);
    std::string line, text;
    std::map<std::string, std::string> left = values;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        const auto found = equals == std::string::npos ? left.end() : left.find(line.substr(0, equals));
        if (found != left.end()) {
            line = found->first + "=" + found->second + (line.back() == '\r' ? "\r" : "");
            left.erase(found);
        }
        text += line + "\n";
    }
    for (const auto& [key, value] : left) text += key + "=" + value + "\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that no reader makes sense of, with the characters a skin file's syntax uses among them.
std::string Garbage(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const char symbols[] = "[]=\n\r;#|\\UI";
        bytes.push_back(seed % 5 == 0 ? symbols[(seed >> 8) % (sizeof symbols - 1)]
                                      : static_cast<char>(seed >> 24));
    }
    return bytes;
}

// How a damaged skin folder is made from a copy of the shipped one.
struct DamagedSkin {
    const char* name;
    std::function<void(const ProgramCopy&)> damage;
};

// Pictures a skin may name that are not pictures, or pictures that would not fit in memory.
void WriteBadPictures(const std::filesystem::path& folder) {
    WriteFile(folder / "zero.png", "");
    WriteFile(folder / "text.bmp", "this is not a picture\n");
    WriteFile(folder / "huge.bmp", BmpDeclaring(100000, 100000));
    WriteFile(folder / "huge.png", PngDeclaring(100000, 100000));
    WriteFile(folder / "truncated.png", PngDeclaring(64, 64).substr(0, 30));
}

const std::vector<DamagedSkin> kDamagedSkins = {
    {"GarbageSkinFile", [](const ProgramCopy& copy) { WriteFile(copy.SkinFile(), Garbage(8192, 7)); }},
    {"ZeroByteSkinFile", [](const ProgramCopy& copy) { WriteFile(copy.SkinFile(), ""); }},
    {"MissingSkinFile", [](const ProgramCopy& copy) { std::filesystem::remove(copy.SkinFile()); }},
    {"HugeNumbers",
     [](const ProgramCopy& copy) {
         RewriteSkinKeys(copy.SkinFile(), {{"dlg_cx", "2147483647"},
                                           {"dlg_cy", "99999999999999999999"},
                                           {"play_area_x", "-2147483648"},
                                           {"play_area_cx", "100000"},
                                           {"play_area_cy", "100000"},
                                           {"info_hour_font_height", "1000000000"},
                                           {"info_minute_font_width", "2147483647"},
                                           {"info_speed_cx", "100000"},
                                           {"info_speed_cy", "100000"},
                                           {"search_btn_cx", "100000"},
                                           {"calendar_day_font_height", "-2147483648"},
                                           {"btn_p_play_x", "0x7fffffff"}});
     }},
    {"BrokenAndHugePictures",
     [](const ProgramCopy& copy) {
         WriteBadPictures(copy.SkinFolder());
         RewriteSkinKeys(copy.SkinFile(),
                         {{"dlg_back", "#File|skin.player\\huge.bmp|"},
                          {"play_back_image", "#File|skin.player/huge.png|"},
                          {"logo1_img", "#File|skin.player/zero.png|"},
                          {"logo2_img", "#File|skin.player/text.bmp|"},
                          {"logo3_img", "#File|skin.player/missing.bmp|"},
                          {"logo4_img", "#File|skin.player/truncated.png|"},
                          {"btn_p_play_image",
                           "#File|skin.player/huge.png|skin.player/zero.png|skin.player/text.bmp|"
                           "skin.player/missing.bmp|skin.player/huge.bmp|"},
                          {"search_back", "#File|skin.player/huge.bmp|"},
                          {"calendar_back_image", "#File|skin.player/huge.png|"}});
     }},
};

}  // namespace

class PlayerDamagedSkin : public PlayerProgram, public ::testing::WithParamInterface<DamagedSkin> {};

// A damaged skin folder never stops the player: it opens its window with what it can use of the skin
// (the catalogue's defaults where the file says nothing usable), stays responsive, never holds memory
// anywhere near what a declared picture size or window size would take, and ends with 0 on SIGTERM.
TEST_P(PlayerDamagedSkin, WindowComesUpWithSmallMemory) {
    const char* binDir = std::getenv("KESTREL_BIN_DIR");
    ASSERT_NE(binDir, nullptr);
    ProgramCopy copy{binDir};
    ASSERT_TRUE(copy.Valid());
    GetParam().damage(copy);
    auto player = std::make_unique<ChildProcess>(
        std::vector<std::string>{copy.Program().string(), "/lib", DISK_PLUGIN, "/par",
                                 archive_->Path().string()},
        ChildOptions()
            .Env(env_)
            .Env({"KESTREL_LANG=eng", std::string("LD_LIBRARY_PATH=") + binDir})
            .Err(Stream::Capture));
    const auto window = waitForWindow(player->Pid());
    ASSERT_TRUE(window) << "no window; " << player->Errors();
    ASSERT_TRUE(waitUntilIdle(player->Pid())) << player->Errors();
    const long peak = PeakResidentKiB(player->Pid());
    EXPECT_GT(peak, 0);
    // 100000 x 100000 pixels take 40 GB; the player itself needs a few hundred MB at most (more under the
    // sanitizers' bookkeeping).
    EXPECT_LT(peak, 1024L * 1024L) << "peak resident KiB";
    ASSERT_EQ(kill(player->Pid(), SIGTERM), 0);
    const auto status = player->WaitForExit(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the player";
    EXPECT_EQ(ExitCode(status), 0) << player->Errors();
}

INSTANTIATE_TEST_SUITE_P(Skins, PlayerDamagedSkin, ::testing::ValuesIn(kDamagedSkins),
                         [](const auto& info) { return std::string(info.param.name); });

// A day of four channels in three files each, the middle file of every channel damaged in its own way, played
// on four panes: truncated (channel 1), bits flipped in the video payload (2), a change of resolution
// half-way (3), its timestamps out of order (4). The first and last files are intact.
class PlayerDamagedArchive : public PlayerSteps {
protected:
    // How long the day plays: a minute, shorter under the sanitizers (set by the test's entry).
    static int PlaySeconds() {
        const char* text = std::getenv("KESTREL_DAMAGED_PLAY_SECONDS");
        const int seconds = text ? std::atoi(text) : 0;
        return seconds >= 6 ? seconds - seconds % 3 : 60;
    }
    static int FileSeconds() { return PlaySeconds() / 3; }

    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        damaged_ = std::make_unique<kestrel::test::GeneratedArchive>("player-damaged");
        const std::string to = kestrel::ClockText(kEightOClock + PlaySeconds()).toStdString();
        const std::vector<std::string> common = {
            "--day",       Today(),    "--fps",  "10", "--gop-seconds",  "1",
            "--from",      "08:00:00", "--to",   to,   "--file-seconds", std::to_string(FileSeconds()),
            "--container", "ts",       "--jobs", "2"};
        std::vector<std::string> small = {"--channels", "4", "--size", "160x120"};
        small.insert(small.end(), common.begin(), common.end());
        ASSERT_TRUE(damaged_->Generate(small)) << damaged_->Errors();
        // The same recordings of channel 3 at twice the size, for the second half of its middle file.
        kestrel::test::TempFolder larger("player-damaged-larger");
        std::vector<std::string> large = {"--channels", "3", "--size", "320x240"};
        large.insert(large.end(), common.begin(), common.end());
        ASSERT_TRUE(kestrel::test::MakeRecordings(larger.Path(), large).exitCode == 0);

        const fs::path one = MiddleFile(damaged_->Path(), 1), two = MiddleFile(damaged_->Path(), 2),
                       three = MiddleFile(damaged_->Path(), 3), four = MiddleFile(damaged_->Path(), 4);
        const fs::path threeLarge = MiddleFile(larger.Path(), 3);
        ASSERT_FALSE(one.empty() || two.empty() || three.empty() || four.empty() || threeLarge.empty());

        std::string bytes = Read(one);
        WriteFile(one, bytes.substr(0, bytes.size() * 2 / 5 + 77));

        bytes = Read(two);
        for (std::size_t at = bytes.size() / 10; at < bytes.size() * 9 / 10; at += 1499)
            if (at % kTsPacket >= 8) bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
        WriteFile(two, bytes);

        bytes = Read(three);
        const std::string largeBytes = Read(threeLarge);
        WriteFile(three, bytes.substr(0, Packets(bytes.size() / 2)) +
                             largeBytes.substr(Packets(largeBytes.size() / 2)));

        bytes = Read(four);
        const std::size_t quarter = Packets(bytes.size() / 4);
        WriteFile(four, bytes.substr(0, quarter) + bytes.substr(2 * quarter, quarter) +
                            bytes.substr(quarter, quarter) + bytes.substr(3 * quarter));
    }
    static void TearDownTestSuite() { damaged_.reset(); }

    static constexpr std::size_t kTsPacket = 188;
    static std::size_t Packets(std::size_t bytes) { return bytes - bytes % kTsPacket; }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The second of the channel's three recording files, by name (names sort by time).
    static std::filesystem::path MiddleFile(const std::filesystem::path& archive, int channel) {
        std::vector<std::filesystem::path> files;
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "CH%02d_", channel);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(archive))
            if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0)
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files.size() == 3 ? files[1] : std::filesystem::path();
    }

    static std::unique_ptr<kestrel::test::GeneratedArchive> damaged_;
};

std::unique_ptr<kestrel::test::GeneratedArchive> PlayerDamagedArchive::damaged_;

// The damaged day plays through on four panes: the player neither ends nor stalls (the panes' pictures
// move on until the day's end), every pane shows seconds of its intact first and last files and of its
// middle file before the damage, channels 3 and 4 also what follows their damage, and SIGTERM still ends
// it with 0.
TEST_F(PlayerDamagedArchive, PlaysThroughOnFourPanesAndShowsTheIntactParts) {
    std::unique_ptr<ChildProcess> player;
    std::string id;
    std::pair<int, int> position;
    ASSERT_NO_FATAL_FAILURE(StartOnChannels(damaged_->Path(), 4, player, id, position));
    const auto origin = &position;
    ASSERT_TRUE(Xdotool({"key", "Home"}));
    const int first = kEightOClock * 10;
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] {
            return ShownFrames(*origin) == std::vector{first, first, first, first};
        },
        20s, 100ms));
    ASSERT_TRUE(Xdotool({"key", "space"}));

    const int end = kEightOClock + PlaySeconds(), file = FileSeconds();
    // The seconds (from 08:00:00) that each pane showed.
    std::array<std::set<int>, 4> shown;
    int furthest = kEightOClock;
    const auto playing = std::chrono::steady_clock::now();
    auto progressed = playing;
    while (std::chrono::steady_clock::now() - playing < std::chrono::seconds(PlaySeconds() + 5)) {
        ASSERT_FALSE(player->WaitForExit(0ms)) << "the player ended while playing; " << player->Errors();
        const std::vector<int> frames = ShownFrames(*origin);
        for (std::size_t pane = 0; pane < 4; ++pane) {
            const int second = frames[pane] / 10;
            if (frames[pane] < 0 || second < kEightOClock || second >= end) continue;
            shown[pane].insert(second - kEightOClock);
            if (second > furthest) {
                furthest = second;
                progressed = std::chrono::steady_clock::now();
            }
        }
        // A watchdog: the shown pictures move on until the day's last second.
        if (furthest < end - 1) {
            ASSERT_LT(std::chrono::steady_clock::now() - progressed, 15s)
                << "playback stalled at second " << furthest - kEightOClock;
        }
        std::this_thread::sleep_for(250ms);
    }
    const auto describe = [&](std::size_t pane) {
        std::ostringstream text;
        text << "pane " << pane << " showed";
        for (int second : shown[pane]) text << ' ' << second;
        return text.str();
    };
    const auto showedAny = [&](std::size_t pane, int from, int to) {
        const auto it = shown[pane].lower_bound(from);
        return it != shown[pane].end() && *it < to;
    };
    for (std::size_t pane = 0; pane < 4; ++pane) {
        EXPECT_TRUE(showedAny(pane, 0, file)) << describe(pane) << " (its first file)";
        EXPECT_TRUE(showedAny(pane, 2 * file, 3 * file)) << describe(pane) << " (its last file)";
        // Every middle file is intact before its damage.
        EXPECT_TRUE(showedAny(pane, file, file + file / 4 + 1))
            << describe(pane) << " (its middle file's start)";
    }
    // Past the damage that leaves whole pictures behind it: the larger pictures after the change of
    // resolution, and the swapped quarters after the jumps of their timestamps.
    EXPECT_TRUE(showedAny(2, file + file / 2 + 1, 2 * file)) << describe(2) << " (the larger pictures)";
    EXPECT_TRUE(showedAny(3, file + file / 4 + 1, 2 * file)) << describe(3) << " (the swapped quarters)";
    ASSERT_EQ(kill(player->Pid(), SIGTERM), 0);
    const auto status = player->WaitForExit(30s);
    ASSERT_TRUE(status) << "SIGTERM did not end the player";
    EXPECT_EQ(ExitCode(status), 0) << player->Errors();
}
