// Soak: the real main window in-process on a generated archive of 25 channels over three days, driven by
// a seeded random sequence of the user's commands (transport, frame steps, fast play, hour and minute
// steps, speed, layouts, channel checks, double-clicks, Only One, zoom, Set Play Position, snapshots, the
// adjustment buttons, day changes) for a given time. Resident memory is sampled every 10 seconds, beside
// the allocator's bytes in use, mapped on their own and kept free and the panes' step caches (what tells a
// leak or a cache from the allocator's keeping). A watchdog thread fails the run when the user-interface
// thread does not answer for 5 seconds (a command that takes that long, a deadlock); the driver fails it
// when a command returns after more than 5 seconds or when the play clock stands still for 5 seconds
// while the window plays. A failure prints the seed and the last commands, so the run can be repeated.
//
//   tst_soak [--seconds N] [--seed S] [--warm-up N] [--max-growth PERCENT]
// or the variables KESTREL_SOAK_SECONDS, KESTREL_SOAK_SEED. With a run longer than the warm-up plus ten
// minutes, resident memory at the end may exceed the sample taken at the end of the warm-up by at most
// --max-growth percent (default 5).
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adjust_panel.h"
#include "control_table.h"
#include "play_area.h"
#include "player_dialog.h"
#include "player_window_fixture.h"
#include "popups.h"
#include "qt_wait_for.h"
#include "record_rules.h"
#include "skin_button.h"
#include "timeline_calendar_wrappers.h"
#include "window_message.h"

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kCommandLimit = std::chrono::seconds(5);
constexpr auto kSampleEvery = std::chrono::seconds(10);
constexpr int kHistory = 25;  // commands printed with a failure

struct Options {
    int seconds = 120;
    uint64_t seed = 0;
    int warmUp = 300;
    double maxGrowth = 5.0;
};

Options ReadOptions(int argc, char** argv) {
    Options options;
    options.seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007u;
    if (const char* value = std::getenv("KESTREL_SOAK_SECONDS")) options.seconds = std::atoi(value);
    if (const char* value = std::getenv("KESTREL_SOAK_SEED"))
        options.seed = std::strtoull(value, nullptr, 10);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds")
            options.seconds = std::atoi(value);
        else if (name == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else if (name == "--warm-up")
            options.warmUp = std::atoi(value);
        else if (name == "--max-growth")
            options.maxGrowth = std::atof(value);
    }
    return options;
}

// Resident memory in KiB (/proc/self/statm counts pages).
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the allocator holds, in KiB: the bytes in use by the program and the bytes it keeps free in its
// arenas (freed, not yet returned to the system). Resident memory rising while the bytes in use stay flat
// is the allocator's keeping, not the program's.
// Blocks the allocator maps on their own (large buffers) count with their whole size, touched or not.
struct HeapKiB {
    long inUse = 0, mapped = 0, keptFree = 0;
};
HeapKiB Heap() {
    const struct mallinfo2 info = mallinfo2();
    return {long(info.uordblks / 1024), long(info.hblkhd / 1024), long(info.fordblks / 1024)};
}

// What the failure report prints: the seed, the command running and the ones before it. Written by the
// user-interface thread, read by the watchdog.
class Journal {
public:
    explicit Journal(uint64_t seed) : seed_(seed) {}
    void Begin(const std::string& command) {
        std::lock_guard lock(mutex_);
        history_.push_back(command);
        if (history_.size() > kHistory) history_.pop_front();
        ++count_;
    }
    // What the command did, added to its line.
    void Finish(const std::string& result) {
        std::lock_guard lock(mutex_);
        if (!history_.empty()) history_.back() += ": " + result;
    }
    uint64_t Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    [[noreturn]] void Fail(const std::string& why) const {
        Report(why);
        std::_Exit(1);
    }
    // The failure report alone (the watchdog adds the threads' stacks before it ends the run).
    void Report(const std::string& why) const {
        {
            std::lock_guard lock(mutex_);
            std::fprintf(stderr,
                         "SOAK FAILED: %s\n  seed %" PRIu64 " (repeat with --seed %" PRIu64
                         "), after %" PRIu64 " commands; the last ones, oldest first:\n",
                         why.c_str(), seed_, seed_, count_);
            for (const std::string& command : history_) std::fprintf(stderr, "    %s\n", command.c_str());
        }
        std::fflush(stderr);
    }

private:
    const uint64_t seed_;
    mutable std::mutex mutex_;
    std::deque<std::string> history_;
    uint64_t count_ = 0;
};

// Fails the run when the user-interface thread's heartbeat stops for longer than kCommandLimit.
class Watchdog {
public:
    explicit Watchdog(const Journal& journal) : journal_(journal) {
        Beat();
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const auto now = Clock::now().time_since_epoch();
                if (now - Clock::duration(lastBeat_.load()) > kCommandLimit)
                    Stalled("the user-interface thread did not answer for 5 s");
                // A command that opens a window of its own keeps the event loop (and the beat) going.
                const Clock::rep began = commandBegan_.load();
                if (began != 0 && now - Clock::duration(began) > kCommandLimit)
                    Stalled("a command did not return within 5 s");
            }
        });
    }
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }
    void Beat() { lastBeat_ = Clock::now().time_since_epoch().count(); }
    // Reports the stall with every thread's stack (gdb, when there is one), then watches for another
    // 30 s whether the user-interface thread answers again: a slow or starved thread does, a deadlocked
    // one does not.
    [[noreturn]] void Stalled(const std::string& why) {
        journal_.Report(why);
        const std::string command = "gdb -p " + std::to_string(getpid()) +
                                    " -batch -nx -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
        if (std::getenv("KESTREL_SOAK_NO_STACKS") == nullptr && std::system(command.c_str()) != 0)
            std::fprintf(stderr, "  (no stacks: gdb could not attach)\n");
        const Clock::rep stalledSince = lastBeat_.load();
        for (int i = 0; i < 300 && lastBeat_.load() == stalledSince; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::fprintf(stderr, lastBeat_.load() == stalledSince
                                 ? "  its heartbeat did not come back within 30 s (stuck)\n"
                                 : "  its heartbeat came back within 30 s (slow, or a nested event loop)\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    void CommandBegins() { commandBegan_ = Clock::now().time_since_epoch().count(); }
    void CommandEnds() { commandBegan_ = 0; }

private:
    const Journal& journal_;
    std::atomic<Clock::rep> lastBeat_{0};
    std::atomic<Clock::rep> commandBegan_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SoakDriver {
public:
    SoakDriver(test::PlayerWindowFixture& fixture, const Options& options)
        : fixture_(fixture), options_(options), random_(options.seed), journal_(options.seed) {}

    int Run();

private:
    PlayerDialog& Dialog() { return fixture_.Dialog(); }
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // A click on the control's button where the user could click it: present and enabled.
    std::string Click(int id);
    std::string ClickAdjust(int id);
    std::string NextCommand();
    void SetPlayPosition(int second);
    // Turns the event loop for `ms`, checking that the play clock moves while the window plays.
    void Idle(int ms);
    // What moves while playing: the timeline's second and the picture times of the bound panes.
    std::vector<int64_t> PlayProgress();
    // The day, the timeline's time, the speed and what each bound pane shows, for a failure report.
    std::string Describe();
    void Sample(Clock::time_point start);

    test::PlayerWindowFixture& fixture_;
    const Options options_;
    std::mt19937_64 random_;
    Journal journal_;
    std::vector<std::pair<int, long>> samples_;  // (seconds since start, resident KiB)
    Clock::time_point nextSample_;
    std::vector<int64_t> lastProgress_;
    Clock::time_point lastProgressAt_;
    Clock::time_point start_ = Clock::now();
    int day_ = 15;
    // Per command: how often it ran and how often its control was disabled.
    struct Tally {
        int run = 0, refused = 0;
    };
    std::map<std::string, Tally> tallies_;
    // The commands since the last sample, printed when the bytes in use jumped (what to look at).
    std::vector<std::string> sinceSample_;
    long lastInUse_ = -1;
};

std::string SoakDriver::Click(int id) {
    SkinButton* button = Dialog().Button(id);
    if (button == nullptr)
        if (auto* popup = Dialog().findChild<LayoutPopup*>()) button = popup->Button(id);
    if (button == nullptr || !button->isEnabled()) return "(disabled)";
    QTest::mouseClick(button, Qt::LeftButton);  // a press and a release, as the user's click
    return "clicked";
}

std::string SoakDriver::ClickAdjust(int id) {
    auto* panel = Dialog().findChild<AdjustPanel*>();
    SkinButton* button = panel ? panel->Button(id) : nullptr;
    if (button == nullptr || !button->isEnabled()) return "(disabled)";
    QTest::mouseClick(button, Qt::LeftButton);  // a press and a release, as the user's click
    return "clicked";
}

// The Set Play Position dialog as the user fills it in: opened from the Ext menu's command, the time
// typed, OK.
void SoakDriver::SetPlayPosition(int second) {
    QTimer::singleShot(0, &Dialog(), [second] {
        auto* dialog = qobject_cast<SetPlayPositionDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (auto* picker = dialog->findChild<QTimeEdit*>())
            picker->setTime(QTime(second / 3600, second / 60 % 60, second % 60));
        dialog->accept();
    });
    Dialog().OnCommand(kSetPlayPosition);
}

std::string SoakDriver::NextCommand() {
    struct Command {
        const char* name;
        int weight;
        std::function<std::string()> run;
    };
    static const int kAdjustIds[] = {kBrightnessMinus, kBrightnessPlus, kContrastMinus,
                                     kContrastPlus,    kSharpnessMinus, kSharpnessPlus,
                                     kMirror,          kNegative,       kAdjustDefault};
    static const int kLayoutIds[] = {kLayout1,  kLayout4,  kLayout6,  kLayout9,
                                     kLayout10, kLayout13, kLayout16, kLayout25};
    const std::vector<Command> commands = {
        {"play", 12, [&] { return Click(kPlay); }},
        {"stop", 6, [&] { return Click(kStop); }},
        {"play or stop (space)", 3,
         [&] {
             Dialog().OnCommand(kPlayOrStop);
             return std::string("key");
         }},
        {"frame forward", 3, [&] { return Click(kFrameForward); }},
        {"frame backward", 3, [&] { return Click(kFrameBackward); }},
        {"step forward (.)", 3,
         [&] {
             Dialog().OnCommand(kStepForward);
             return std::string("key");
         }},
        {"step backward (,)", 2,
         [&] {
             Dialog().OnCommand(kStepBackward);
             return std::string("key");
         }},
        {"fast forward", 3, [&] { return Click(kSkipForward); }},
        {"fast backward", 2, [&] { return Click(kSkipBackward); }},
        {"first", 4, [&] { return Click(kFirst); }},
        {"last", 1, [&] { return Click(kLast); }},
        {"hour +", 2, [&] { return Click(kHourPlus); }},
        {"hour -", 2, [&] { return Click(kHourMinus); }},
        {"minute +", 2, [&] { return Click(kMinutePlus); }},
        {"minute -", 2, [&] { return Click(kMinuteMinus); }},
        {"speed +", 4, [&] { return Click(kSpeedPlus); }},
        {"speed -", 4, [&] { return Click(kSpeedMinus); }},
        {"layout", 5,
         [&] {
             const int id = kLayoutIds[Uniform(0, int(std::size(kLayoutIds)) - 1)];
             return "id " + std::to_string(id) + " " + Click(id);
         }},
        {"channel check", 4,
         [&] {
             if (Dialog().Controller().IsRunning()) return std::string("(disabled while playing)");
             const int channel = Uniform(0, Dialog().Controller().ChannelCount() - 1);
             const bool checked = !Dialog().Timeline()->Checked(channel);
             fixture_.Check(channel, checked);
             return "channel " + std::to_string(channel) + (checked ? " on" : " off");
         }},
        {"double-click", 5,
         [&] {
             const std::vector<PlayArea*> panes = fixture_.BoundPanes();
             if (panes.empty()) return std::string("(no pane)");
             PlayArea* pane = panes[std::size_t(Uniform(0, int(panes.size()) - 1))];
             int index = 0;
             while (Dialog().Pane(index) != pane) ++index;
             QCoreApplication::postEvent(&Dialog(), new PaneDoubleClickMessage(index));
             return "pane " + std::to_string(index);
         }},
        {"only one", 2, [&] { return Click(kOnlyOne); }},
        {"zoom", 3, [&] { return Click(kZoom); }},
        {"set play position", 4,
         [&] {
             if (!Dialog().Controller().CurrentControlStates().setPlayPosition)
                 return std::string("(disabled)");
             // Mostly where recordings are, now and then anywhere in the day.
             const int second = Uniform(0, 3) == 0   ? Uniform(0, 86399)
                                : Uniform(0, 1) == 0 ? 8 * 3600 + Uniform(-5, 65)
                                                     : 9 * 3600 + 30 * 60 + Uniform(-5, 25);
             SetPlayPosition(second);
             return "to " + std::to_string(second);
         }},
        {"snapshot", 2, [&] { return Click(kSnapshot); }},
        {"adjust", 5,
         [&] {
             const int id = kAdjustIds[Uniform(0, int(std::size(kAdjustIds)) - 1)];
             return "id " + std::to_string(id) + " " + ClickAdjust(id);
         }},
        {"next day", 1,
         [&] {
             Dialog().OnCommand(kNextDay);
             return std::string("key");
         }},
        {"previous day", 1,
         [&] {
             Dialog().OnCommand(kPreviousDay);
             return std::string("key");
         }},
        {"calendar day", 1,
         [&] {
             if (Dialog().Controller().IsRunning()) return std::string("(disabled while playing)");
             day_ = Uniform(14, 16);
             // The scan runs on a worker; the loop delivers its records while the next commands run.
             fixture_.LoadDay(2026, 12, day_, std::chrono::milliseconds(0));
             return "2026-12-" + std::to_string(day_);
         }},
    };
    int total = 0;
    for (const Command& command : commands) total += command.weight;
    int pick = Uniform(0, total - 1);
    const Command* chosen = &commands.front();
    for (const Command& command : commands) {
        if (pick < command.weight) {
            chosen = &command;
            break;
        }
        pick -= command.weight;
    }
    const double at = std::chrono::duration<double>(Clock::now() - start_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.1f s  ", at);
    journal_.Begin(stamp + std::string(chosen->name));
    const auto begin = Clock::now();
    const std::string result = chosen->run();
    const auto took = Clock::now() - begin;
    journal_.Finish(result);
    sinceSample_.push_back(stamp + std::string(chosen->name) + ": " + result);
    Tally& tally = tallies_[chosen->name];
    ++(result.starts_with("(") ? tally.refused : tally.run);
    if (took > kCommandLimit)
        journal_.Fail(std::string("the command \"") + chosen->name + "\" took " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                      " ms");
    return std::string(chosen->name) + ": " + result;
}

std::vector<int64_t> SoakDriver::PlayProgress() {
    std::vector<int64_t> progress{Dialog().TimelineSeconds()};
    for (PlayArea* pane : fixture_.BoundPanes()) {
        SystemTime time{};
        progress.push_back(pane->GetPictureTime(&time)
                               ? ((int64_t(time.day) * 86400 + SecondsOfDay(time)) * 1000 + time.milliseconds)
                               : -1);
    }
    return progress;
}

std::string SoakDriver::Describe() {
    const auto clock = [](int second) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        return std::string(text);
    };
    const SystemTime day = Dialog().CalendarDay();
    std::string text = std::to_string(day.year) + "-" + std::to_string(day.month) + "-" +
                       std::to_string(day.day) + " timeline " + clock(Dialog().TimelineSeconds()) +
                       " speed " + std::to_string(Dialog().Controller().CurrentViewSpeed()) + ", panes:";
    for (PlayArea* pane : fixture_.BoundPanes()) {
        SystemTime time{};
        text += " ch" + std::to_string(pane->BoundChannel()->Number()) + "=";
        text += !pane->IsFileOpen() ? std::string("none")
                : pane->GetPictureTime(&time)
                    ? clock(SecondsOfDay(time)) + "." + std::to_string(time.milliseconds)
                    : std::string("open");
    }
    return text;
}

void SoakDriver::Idle(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        QTest::qWait(50);
        const auto now = Clock::now();
        const auto mode = Dialog().Controller().PlayState();
        const bool playing = Dialog().Controller().IsRunning() && !Dialog().CaptureRunning();
        std::vector<int64_t> progress = playing ? PlayProgress() : std::vector<int64_t>{};
        if (!playing || progress != lastProgress_) {
            lastProgress_ = std::move(progress);
            lastProgressAt_ = now;
        } else if (now - lastProgressAt_ > kCommandLimit) {
            journal_.Fail("the play clock stood still for 5 s while playing (mode " +
                          std::to_string(int(mode.value_or(PlayMode::Closed))) + "): " + Describe());
        }
    }
}

void SoakDriver::Sample(Clock::time_point start) {
    if (Clock::now() < nextSample_) return;
    nextSample_ += kSampleEvery;
    const int at = int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
    samples_.emplace_back(at, ResidentKiB());
    const HeapKiB heap = Heap();
    std::size_t stepCaches = 0;
    for (int pane = 0; pane < PlayerController::kPaneCount; ++pane)
        stepCaches += Dialog().Pane(pane)->Channel().StepCacheBytes();
    std::printf("soak: %5d s  %6" PRIu64
                " commands  resident %ld KiB  heap in use %ld + mapped %ld KiB, kept free %ld KiB, "
                "step caches %zu KiB\n",
                at, journal_.Count(), samples_.back().second, heap.inUse, heap.mapped, heap.keptFree,
                stepCaches / 1024);
    constexpr long kJumpKiB = 4096;
    if (lastInUse_ >= 0 && heap.inUse - lastInUse_ > kJumpKiB) {
        std::printf("soak:   heap in use +%ld KiB since the last sample, after:\n", heap.inUse - lastInUse_);
        for (const std::string& command : sinceSample_) std::printf("soak:     %s\n", command.c_str());
    }
    lastInUse_ = heap.inUse;
    sinceSample_.clear();
    std::fflush(stdout);
}

int SoakDriver::Run() {
    std::printf("soak: seed %" PRIu64 ", %d s\n", options_.seed, options_.seconds);
    Watchdog watchdog(journal_);
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&watchdog] { watchdog.Beat(); });
    heartbeat.start(100);

    // Every pane's decode channel is made at the pane's first paint and kept: the 25-pane layout shows
    // once before the first sample, so that the growth judged later is not the channels' arrival.
    const std::string all = Click(kLayout25);
    lastProgressAt_ = Clock::now();
    Idle(1000);
    std::printf("soak: the 25-pane layout before the first command: %s\n", all.c_str());
    const auto start = start_ = Clock::now();
    nextSample_ = start;
    lastProgressAt_ = start;
    const auto end = start + std::chrono::seconds(options_.seconds);
    while (Clock::now() < end) {
        Sample(start);
        watchdog.Beat();
        watchdog.CommandBegins();
        NextCommand();
        watchdog.CommandEnds();
        watchdog.Beat();
        Idle(Uniform(0, 3) == 0 ? Uniform(1000, 3000) : Uniform(50, 600));
    }
    Sample(start);
    const uint64_t commands = journal_.Count();
    std::printf("soak: %" PRIu64 " commands in %d s, seed %" PRIu64 "\n", commands, options_.seconds,
                options_.seed);
    for (const auto& [name, tally] : tallies_)
        std::printf("soak:   %-22s %6d run %6d disabled\n", name.c_str(), tally.run, tally.refused);

    // Resident memory after the warm-up against the end of the run.
    const auto warm = std::find_if(samples_.begin(), samples_.end(),
                                   [&](const auto& sample) { return sample.first >= options_.warmUp; });
    if (warm == samples_.end() || samples_.back().first < options_.warmUp + 600) {
        std::printf(
            "soak: resident %ld KiB at the start, %ld KiB at the end (growth judged from runs of "
            "%d s and longer)\n",
            samples_.front().second, samples_.back().second, options_.warmUp + 600);
        return 0;
    }
    const double growth = 100.0 * double(samples_.back().second - warm->second) / double(warm->second);
    std::printf("soak: resident %ld KiB after the warm-up (%d s), %ld KiB at the end: %+.2f %%\n",
                warm->second, warm->first, samples_.back().second, growth);
    if (growth > options_.maxGrowth)
        journal_.Fail("resident memory grew by " + std::to_string(growth) + " % after the warm-up");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const Options options = ReadOptions(argc, argv);
    test::PlayerWindowFixture fixture("kestrel-soak");
    // 25 channels on three days: files of 6 seconds with gaps of 4 from 08:00 for a minute; on the middle
    // day ten of them again at 09:30 for 20 seconds.
    const std::vector<std::string> common = {"--size",        "160x120", "--fps",          "10",
                                             "--gap-seconds", "4",       "--file-seconds", "6"};
    std::vector<std::string> mornings = {"--channels", "25",     "--day",    "2026-12-14", "--days",
                                         "3",          "--from", "08:00:00", "--to",       "08:01:00"};
    std::vector<std::string> later = {"--channels", "10",       "--day", "2026-12-15",
                                      "--from",     "09:30:00", "--to",  "09:30:20"};
    mornings.insert(mornings.end(), common.begin(), common.end());
    later.insert(later.end(), common.begin(), common.end());
    for (const std::string& error : {fixture.Prepare({mornings, later}), fixture.Start()}) {
        if (!error.empty()) {
            std::fprintf(stderr, "soak: %s\n", error.c_str());
            return 1;
        }
    }
    if (!fixture.LoadDay(2026, 12, 15, std::chrono::seconds(60))) {
        std::fprintf(stderr, "soak: the day was not read within a minute\n");
        return 1;
    }
    fixture.BindChannels(4);
    fixture.Dialog().OnCommand(kFirst);
    SoakDriver driver(fixture, options);
    const int result = driver.Run();
    fixture.Stop();
    return result;
}
