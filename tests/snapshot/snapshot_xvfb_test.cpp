// The whole player on a real X server (run under xvfb-run): a person checks a channel, goes to its first
// frame, opens it in the single view and clicks Snap. The snapshot lands in the default folder under the
// test's HOME with the picture that was on screen, and the shutter sound reaches ALSA's file device.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "barcode.h"
#include "child_process.h"
#include "generated_archive.h"
#include "temp_folder.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::Stream;
namespace fs = std::filesystem;

// Owns an xcb reply. xcb allocates replies with malloc, so they are released with std::free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The player's main window on the test's X server: the top-level window of the process that carries the
// player's tag.
std::optional<std::uint32_t> PlayerWindow(xcb_connection_t* connection, pid_t pid) {
    // Interns with only_if_exists set, so a name the server does not yet know gives XCB_ATOM_NONE
    // instead of creating the atom. A failed request also gives NONE.
    const auto atom = [&](const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    // Reads one 32-bit CARDINAL from a window's property. It gives nullopt when the property is
    // missing, has another format or holds fewer than 4 bytes.
    const auto cardinal = [&](xcb_window_t window, xcb_atom_t property) -> std::optional<std::uint32_t> {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        std::uint32_t value;
        std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
        return value;
    };
    const xcb_atom_t tag = atom("_KESTREL_TAG"), pidAtom = atom("_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    // Until the player has created its tag atom, this returns nothing, and the caller's WaitFor
    // polls again.
    if (!tree || tag == XCB_ATOM_NONE) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // Skips windows without the tag, or whose _NET_WM_PID is missing or belongs to another
        // process: nullopt never equals the pid.
        if (!cardinal(children[i], tag) || cardinal(children[i], pidAtom) != static_cast<std::uint32_t>(pid))
            continue;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]),
                                            nullptr),
            &std::free);
        // Only a mapped, viewable window counts. An unmapped one of the same process is passed
        // over and the search goes on.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return children[i];
    }
    return std::nullopt;
}

// The shipped English skin's keys, and the size of the PNG a picture key names.
class Skin {
public:
    // Reads key=value lines, dropping a trailing CR from CRLF files. It splits at the first '=',
    // so values may contain '=', and lines without one are ignored. map::emplace keeps the first
    // of duplicate keys. A missing file leaves no keys, which the test's ASSERT_GT catches.
    explicit Skin(const fs::path& programFolder) : folder_(programFolder) {
        std::ifstream in(programFolder / "skin.player" / "player_eng.skin");
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto equals = line.find('=');
            if (equals != std::string::npos) keys_.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    // A missing key gives 0, and so does a value atoi cannot read.
    int Int(const std::string& key) const {
        const auto found = keys_.find(key);
        return found == keys_.end() ? 0 : std::atoi(found->second.c_str());
    }
    // Width and height of the first picture of a "#File|path|..." key.
    std::pair<int, int> PictureSize(const std::string& key) const {
        const auto found = keys_.find(key);
        if (found == keys_.end()) return {0, 0};
        const std::string& value = found->second;
        // The path is the text between the first and second '|'.
        const auto first = value.find('|'), second = value.find('|', first + 1);
        std::ifstream png(folder_ / value.substr(first + 1, second - first - 1), std::ios::binary);
        unsigned char header[24] = {};
        // In a PNG, the IHDR width and height are big-endian 32-bit values at bytes 16 and 20,
        // after the 8-byte signature and the chunk's length and type. A missing or short file
        // gives {0, 0}.
        if (!png.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
        return {header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19],
                header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23]};
    }
    // The centre of a button of the main window.
    std::pair<int, int> Button(const std::string& prefix) const {
        // Button position plus half the picture, e.g. x 100 with a 40-wide picture gives 120.
        const auto [width, height] = PictureSize(prefix + "_image");
        return {Int(prefix + "_x") + width / 2, Int(prefix + "_y") + height / 2};
    }

private:
    fs::path folder_;
    std::map<std::string, std::string> keys_;
};

// Runs xdotool from PATH with its output thrown away and a 10 s limit. It is true only on exit
// code 0.
bool Xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return kestrel::test::RunProgram(
               arguments, ChildOptions().SearchPath().Out(Stream::Discard).Err(Stream::Discard), 10s)
               .exitCode == 0;
}

// Today's local date in `format`. The 16-byte buffer fits both formats used here, at 10 and 8
// characters.
std::string Today(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

TEST(SnapshotProgram, SnapSavesTheShownPictureUnderHomeAndPlaysTheSound) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    // With the variable unset, the path is empty and the skin is read relative to the working
    // directory.
    const fs::path bin = std::getenv("KESTREL_BIN_DIR") ? std::getenv("KESTREL_BIN_DIR") : "";
    const Skin skin(bin);
    ASSERT_GT(skin.Int("play_area_cx"), 0);

    // Today's date, because the snapshot's file name carries it. The 20 seconds from 08:00:00 make
    // 08:00:00 the first frame.
    kestrel::test::GeneratedArchive archive("snapshot-xvfb");
    ASSERT_TRUE(
        archive.Generate({"--channels", "1", "--day", Today("%Y-%m-%d"), "--size", "160x120", "--fps", "10",
                          "--from", "08:00:00", "--to", "08:00:20", "--file-seconds", "60", "--jobs", "1"}))
        << archive.Errors();
    // HOME points to a new empty folder, so the default snapshot folder can only come from the
    // player itself. ALSA's file device writes the sound to sound.raw.
    kestrel::test::UserFolders folders("snapshot-run");
    ASSERT_TRUE(folders.Valid());
    const fs::path home = folders.Path() / "home";
    fs::create_directories(home);
    const fs::path sound = folders.Path() / "sound.raw";
    std::vector<std::string> environment = folders.Environment();
    environment.insert(environment.end(), {"HOME=" + home.string(), "QT_QPA_PLATFORM=xcb", "KESTREL_LANG=eng",
                                           "KESTREL_ALSA_PCM=file:FILE=" + sound.string()});
    ChildProcess player({KESTREL_PROGRAM, "/lib", DISK_PLUGIN, "/par", archive.Path().string()},
                        ChildOptions().Env(environment).Err(Stream::Capture));

    std::optional<std::uint32_t> window;
    // Polls every 100 ms for up to 30 s. On failure the player's captured standard error is
    // printed.
    ASSERT_TRUE(kestrel::test::WaitFor(
        [&] { return (window = PlayerWindow(connection, player.Pid())).has_value(); }, 30s, 100ms))
        << player.Errors();
    const std::string id = std::to_string(*window);
    // Moves relative to the player's window and clicks button 1 `times` times, 120 ms apart; "2"
    // makes a double-click.
    const auto click = [&](std::pair<int, int> at, const char* times = "1") {
        return Xdotool({"mousemove", "--window", id, std::to_string(at.first), std::to_string(at.second),
                        "click", "--repeat", times, "--delay", "120", "1"});
    };
    std::this_thread::sleep_for(1s);
    // The first channel's button on the timeline, then its first frame (Home).
    const int row = skin.PictureSize("search_btn_image").second;
    ASSERT_TRUE(click({skin.Int("search_x") + skin.Int("search_btn_x") + skin.Int("search_btn_cx") / 2,
                       skin.Int("search_y") + skin.Int("search_btn_y") + row / 2}));
    // Waits until the window has focus, so Home reaches the player.
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(Xdotool({"key", "Home"}));
    std::this_thread::sleep_for(2s);
    // Into the single view: a double-click on the channel's pane (the top-left one).
    ASSERT_TRUE(click({skin.Int("play_area_x") + skin.Int("play_area_cx") / 4,
                       skin.Int("play_area_y") + skin.Int("play_area_cy") / 4},
                      "2"));
    std::this_thread::sleep_for(2s);

    const fs::path folder = home / "Pictures" / "VUVUzar";
    // Channel 1, today, 08:00:00: the first frame that Home went to.
    const fs::path expected = folder / ("CH01_" + Today("%Y%m%d") + "_080000.jpg");
    ASSERT_TRUE(fs::is_directory(folder)) << "the default folder is made at start-up";
    ASSERT_TRUE(click(skin.Button("btn_snapshot")));
    EXPECT_TRUE(kestrel::test::WaitFor([&] { return fs::exists(expected) && fs::file_size(expected) > 0; },
                                       20s, 100ms));
    // RGB32 keeps each pixel as 0xFFRRGGBB, which on a little-endian machine is the byte order B,
    // G, R, X that Bgrx32 reads.
    const QImage picture =
        QImage(QString::fromStdString(expected.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    EXPECT_TRUE(reading.valid);
    // 8 x 3600 = 28800 is 08:00:00; together with frame 0, this shows the saved picture is the
    // first frame that was on screen.
    EXPECT_EQ(reading.secondsOfDay, 8 * 3600);
    EXPECT_EQ(reading.frame, 0);
    EXPECT_TRUE(
        kestrel::test::WaitFor([&] { return fs::exists(sound) && fs::file_size(sound) > 0; }, 20s, 100ms))
        << "the shutter sound reached the device";

    ::kill(player.Pid(), SIGTERM);
    // The player has 20 s to exit after SIGTERM.
    EXPECT_TRUE(player.WaitForExit(20s));
    xcb_disconnect(connection);
}

}  // namespace
