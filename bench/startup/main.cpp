// bench-startup: milliseconds from starting kestrel on a small generated archive until its tagged window
// is mapped, and until it is idle (no CPU used for half a second, the rule the whole-program tests wait
// for), beside the same two moments of a bare Qt window program (bench-startup-window) in the same run.
// Several runs each, alternating; the medians and their ratio. Goal: kestrel idle within 1.5 s.
// Not a test. Run it on an X server of its own:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/bin/bench-startup [--runs N]
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "generated_archive.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kestrel::test::ChildOptions;
using kestrel::test::ChildProcess;
using kestrel::test::Stream;

constexpr auto kIdleSpell = 500ms;
constexpr auto kGiveUp = 60s;
constexpr double kGoalMs = 1500;

// The X queries: a viewable top-level window of a process, optionally one carrying the player's tag.
class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool Ok() const { return !xcb_connection_has_error(connection_); }

    bool MapsWindow(pid_t pid, bool tagged) {
        const xcb_atom_t pidAtom = Atom("_NET_WM_PID"), tagAtom = Atom("_KESTREL_TAG");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (Cardinal(children[i], pidAtom) != static_cast<std::uint32_t>(pid)) continue;
            if (tagged && !Cardinal(children[i], tagAtom)) continue;
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection_,
                                                xcb_get_window_attributes(connection_, children[i]), nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
        }
        return false;
    }

private:
    xcb_atom_t Atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    std::optional<std::uint32_t> Cardinal(xcb_window_t window, xcb_atom_t property) {
        if (property == XCB_ATOM_NONE) return std::nullopt;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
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

// User plus system CPU ticks of a process, from /proc; nothing once it is gone.
std::optional<unsigned long long> CpuTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Start {
    double mappedMs = 0;  // the window is viewable
    double idleMs = 0;    // the last CPU use before a quiet spell of kIdleSpell
};

// Starts the program, waits for its window and its first quiet spell, then ends it with SIGTERM.
std::optional<Start> MeasureStart(Display& display, const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment, bool tagged) {
    const Clock::time_point begin = Clock::now();
    ChildProcess child(argv, ChildOptions().Env(environment).Out(Stream::Discard).Err(Stream::Capture));
    if (!child.Started()) return std::nullopt;
    Start start;
    std::optional<Clock::time_point> mapped;
    std::optional<unsigned long long> lastTicks;
    Clock::time_point lastChange = begin;
    while (Clock::now() - begin < kGiveUp) {
        const Clock::time_point now = Clock::now();
        const auto ticks = CpuTicks(child.Pid());
        if (!ticks) break;
        if (ticks != lastTicks) {
            lastTicks = ticks;
            lastChange = now;
        }
        if (!mapped && display.MapsWindow(child.Pid(), tagged)) mapped = now;
        if (mapped && now - lastChange >= kIdleSpell) {
            start.mappedMs = Ms(*mapped - begin);
            start.idleMs = Ms(std::max(lastChange, *mapped) - begin);
            kill(child.Pid(), SIGTERM);
            child.WaitForExit(30s);
            return start;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "bench-startup: %s did not come up: %s\n", argv.front().c_str(),
                 child.Errors().c_str());
    return std::nullopt;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench-startup [--runs N] (on an X server: xvfb-run -a)\n");
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench-startup: DISPLAY is not set; run it under xvfb-run -a\n");
        return 2;
    }
    Display display;
    if (!display.Ok()) {
        std::fprintf(stderr, "bench-startup: cannot open the display\n");
        return 1;
    }
    // kestrel-mkrec lies beside kestrel in the build's program folder.
    setenv("KESTREL_BIN_DIR", std::filesystem::path(KESTREL_PROGRAM).parent_path().c_str(), 0);
    kestrel::test::GeneratedArchive archive("bench-startup");
    if (!archive.Generate({"--channels", "4", "--size", "160x120", "--fps", "10", "--from", "08:00:00",
                           "--to", "08:00:10", "--file-seconds", "10", "--jobs", "2"})) {
        std::fprintf(stderr, "bench-startup: kestrel-mkrec failed: %s\n", archive.Errors().c_str());
        return 1;
    }
    // Private user folders (settings, cache, the single-instance slot), kept across the runs as a
    // reviewer's are; the first kestrel run is a warm-up that fills the index cache.
    kestrel::test::UserFolders folders("bench-startup-user");
    std::vector<std::string> environment = folders.Environment();
    environment.push_back("QT_QPA_PLATFORM=xcb");
    const std::vector<std::string> player = {KESTREL_PROGRAM, "/lib", DISK_PLUGIN, "/par",
                                             archive.Path().string()};
    const std::vector<std::string> window = {MINIMAL_WINDOW_PROGRAM};
    if (!MeasureStart(display, player, environment, true) ||
        !MeasureStart(display, window, environment, false))
        return 1;

    std::vector<double> playerMapped, playerIdle, windowMapped, windowIdle;
    for (int run = 0; run < runs; ++run) {
        const auto p = MeasureStart(display, player, environment, true);
        const auto w = MeasureStart(display, window, environment, false);
        if (!p || !w) return 1;
        playerMapped.push_back(p->mappedMs);
        playerIdle.push_back(p->idleMs);
        windowMapped.push_back(w->mappedMs);
        windowIdle.push_back(w->idleMs);
    }
    const double pm = Median(playerMapped), pi = Median(playerIdle), wm = Median(windowMapped),
                 wi = Median(windowIdle);
    std::printf(
        "bench-startup: %d runs each, medians; idle = no CPU used for %lld ms after the window mapped\n",
        runs, static_cast<long long>(kIdleSpell.count()));
    std::printf("  bare Qt window   mapped %7.1f ms   idle %7.1f ms\n", wm, wi);
    std::printf(
        "  kestrel          mapped %7.1f ms   idle %7.1f ms   (%.2f x the bare window; goal %.0f ms: %s)\n",
        pm, pi, wi > 0 ? pi / wi : 0.0, kGoalMs, pi <= kGoalMs ? "met" : "missed");
    std::printf(
        "RESULT window_mapped_ms=%.1f window_idle_ms=%.1f kestrel_mapped_ms=%.1f kestrel_idle_ms=%.1f "
        "idle_ratio=%.2f\n",
        wm, wi, pm, pi, wi > 0 ? pi / wi : 0.0);
    return 0;
}
