// A fake main window, 32 fake panes and the day-record plug-in around a PlayerController.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "control_table.h"
#include "player_controller.h"
#include "ppi_table.h"

// Times compare and print by their date and time of day (day of week and milliseconds aside).
bool operator==(const SystemTime& a, const SystemTime& b);
// Declared in SystemTime's own (global) namespace so gtest finds it by argument-dependent lookup.
void PrintTo(const SystemTime& t, std::ostream* out);

namespace kestrel::testing {

// With the defaults, At(y, m, d) is the start of that day.
SystemTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The type and path defaults suit tests that care only about an item's times.
RecordItem Item(const SystemTime& begin, const SystemTime& end, uint32_t type = 2,
                const char* path = "/r/a.mp4");

// The layout buttons' enabled states as "1"/"0", 1-channel first.
inline std::string LayoutButtonStates(const ControlStates& s) {
    // One character per button in ControlStates' order, e.g. "11100000" for the 1-, 4- and
    // 6-channel layouts enabled and the rest disabled.
    std::string out;
    for (bool enabled : s.layoutButtons) out += enabled ? '1' : '0';
    return out;
}

// A pane that never plays: each call the controller makes is appended to a log or counted, and
// each query is answered from a public field a test sets; time and picture are reported only while
// a channel is bound.
class FakePane : public PaneControl {
public:
    void BindChannel(ChannelRecord* record) override { bound = record; }
    ChannelRecord* BoundChannel() const override { return bound; }
    int SeekTo(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
               uint16_t second) override {
        // The sought time is stored with day of week and milliseconds zero, so it compares equal
        // to At(...) with the same fields.
        seeks.push_back(SystemTime{year, month, 0, day, hour, minute, second, 0});
        return 1;
    }
    bool GetCurrentTime(SystemTime* out) override {
        // An unbound pane reports no time even when `time` is set.
        if (bound == nullptr || !time) return false;
        *out = *time;
        return true;
    }
    void SetPlayMode(PlayMode mode) override { modes.push_back(mode); }
    void SetSpeed(double factor) override { speeds.push_back(factor); }
    void PlayFrom(const SystemTime& at, PlayMode mode) override { playFroms.push_back({at, mode}); }
    bool IsFileOpen() override { return fileOpen; }
    void MakeActive() override { ++activations; }
    void EnableImageAdjust(bool enable) override { imageAdjust = enable; }
    bool GetPictureTime(SystemTime* out) override {
        if (bound == nullptr || !picture) return false;
        *out = *picture;
        return true;
    }
    int SeekToPicture(const SystemTime& at) override {
        pictureSeeks.push_back(at);
        return 1;
    }
    bool IsActive() const override { return active; }
    void ClearPicture() override {
        ++clears;
        picture.reset();
    }
    // Never waits: the deadline is logged and the pane counts as halted at once.
    bool WaitUntilHalted(std::chrono::steady_clock::time_point deadline) override {
        haltDeadlines.push_back(deadline);
        return true;
    }

    // Each log and counter that a call appends to is emptied; the fields a test sets are left
    // alone.
    void ClearCalls() {
        seeks.clear();
        modes.clear();
        speeds.clear();
        playFroms.clear();
        pictureSeeks.clear();
        haltDeadlines.clear();
        activations = 0;
        clears = 0;
    }

    // Set only through BindChannel; tests read it to learn which channel a pane shows.
    ChannelRecord* bound = nullptr;
    std::optional<SystemTime> time;  // what GetCurrentTime reports while bound
    // The picture on show (with milliseconds) that GetPictureTime reports while bound; none: no picture.
    std::optional<SystemTime> picture;
    bool active = false;
    int clears = 0;
    std::vector<SystemTime> pictureSeeks;                              // SeekToPicture, milliseconds included
    std::vector<std::chrono::steady_clock::time_point> haltDeadlines;  // WaitUntilHalted
    // What IsFileOpen answers, whether or not a channel is bound.
    bool fileOpen = false;
    bool imageAdjust = false;
    int activations = 0;
    std::vector<SystemTime> seeks;
    std::vector<PlayMode> modes;
    std::vector<double> speeds;
    std::vector<std::pair<SystemTime, PlayMode>> playFroms;
};

// A main window held in public fields: queries return what a test put there, and each display call
// overwrites a field or appends to a log for the test to check.
class FakeView : public PlayerView {
public:
    bool ExtendedMode() const override { return extended; }
    SystemTime CalendarDay() const override { return calendarDay; }
    // Always 31, whatever month calendarDay holds.
    int CalendarDayCount() const override { return 31; }
    void SetCalendarDayState(uint32_t disabledDays) override { dayStates.push_back(disabledDays); }
    int TimelineMinutes() const override { return timeline; }
    void SetTimelineMinutes(int minutes) override { timeline = minutes; }
    // at() throws std::out_of_range for an index outside the 40 boxes, so a stray index fails the
    // test instead of reaching past the array.
    bool ChannelChecked(int index) const override { return checks.at(static_cast<std::size_t>(index)); }
    void SetChannelChecked(int index, bool checked) override {
        checks.at(static_cast<std::size_t>(index)) = checked;
    }
    void RedrawTimelineBars() override { ++redraws; }
    void SetHourDisplay(int value) override { hour = value; }
    void SetMinuteDisplay(int value) override { minute = value; }
    void ShowMultiLayout(const Layout& layout) override {
        multi = true;
        shownLayout = layout;
    }
    void ShowSinglePane(int pane, const PaneRect& rect) override {
        multi = false;
        singlePane = pane;
        singleRect = rect;
    }
    // The argument is ignored; the view counts as showing neither a grid nor a single pane
    // afterwards.
    void HideAllPanes(int) override {
        multi = false;
        singlePane = -1;
        ++hideAll;
    }
    bool MixerMuted() const override { return muted; }
    void ApplyControlStates(const ControlStates& s) override { states = s; }
    void ShowScanProgress(int position, int maximum) override { scans.push_back({position, maximum}); }
    void HideScanProgress() override { ++scanHides; }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }

    std::vector<int> Checked() const {
        std::vector<int> out;
        for (std::size_t i = 0; i < checks.size(); ++i)
            if (checks[i]) out.push_back(static_cast<int>(i));
        return out;
    }

    bool extended = false, muted = false;
    bool multi = false;  // what the view shows: a multi layout, or a single pane
    // The day the tests' record times fall on, so First, Last and the deferred seek find them.
    SystemTime calendarDay = At(2026, 12, 16);
    std::vector<uint32_t> dayStates;
    int timeline = 0, hour = 0, minute = 0, redraws = 0, hideAll = 0, scanHides = 0;
    // One box per channel, as many as the plug-in's channel limit.
    std::array<bool, 40> checks{};
    Layout shownLayout{};
    int singlePane = -1;
    PaneRect singleRect{};
    ControlStates states{};
    std::vector<std::pair<int, int>> scans;
    std::vector<std::string> notices;
};

// The plug-in's own entry points for tests (see day_plugin.c).
struct DayPlugin {
    // Each pointer stays null until SetUpTestSuite finds its symbol.
    void (*reset)() = nullptr;
    void (*addChannel)(uint32_t, const char*, const char*) = nullptr;
    void (*addRecord)(uint32_t, uint32_t, const char*, const SystemTime*, const SystemTime*) = nullptr;
    void (*setMonthMask)(uint32_t) = nullptr;
    int (*monthCalls)() = nullptr;
    int (*dayCalls)() = nullptr;
    void (*setDayDelayMs)(int) = nullptr;
    int (*insideDay)() = nullptr;  // 1 while a day is enumerated
};

// Gives each test a fresh view and panes and an emptied plug-in, while the loaded table and
// plug-in pointers are shared by the whole suite.
class LogicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // A list of `count` channels numbered 1, 2, ... ("CH01" ...), loaded as at start-up.
    void Start(int count);
    // The user checks (or unchecks) timeline buttons one after the other.
    void Click(std::initializer_list<int> indices);
    // Items put straight into channel `index`'s cache.
    void AddItem(int index, const RecordItem& item);
    // List indexes of the channels bound to panes 0, 1, ... up to the first unbound pane.
    std::vector<int> BoundChannelIndexes();
    int BoundPaneCount() const;
    void ClearPaneCalls();
    // The results of OnCommand are not checked.
    void Press(int id, int times = 1) {
        for (int i = 0; i < times; ++i) controller.OnCommand(id);
    }

    // Shared by every test; set in SetUpTestSuite.
    static PpiTable table;
    static DayPlugin plugin;
    static void* handle;

    // The tick the controller reads through the lambda below; tests move it forward to drive the
    // deferred seek and its timer.
    uint32_t now = 1000;
    FakeView view;
    // Handed to the controller in SetUp, in this order.
    std::array<FakePane, 32> panes;
    // Declared after now, view and panes so they exist when the controller is built with them; the
    // lambda captures this, so every read sees the test's latest value of now.
    PlayerController controller{view, table, [this] { return now; }};
};

}  // namespace kestrel::testing
