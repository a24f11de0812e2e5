/*
 * Loads the day plug-in once per suite through PpiTable, then reopens the same library with dlopen
 * to fill the shared DayPlugin table with its TestDays_* entry points. Each test's SetUp clears
 * the plug-in's static state and hands the controller the 32 fake panes and a layout table; Start
 * then fills the plug-in's channel list and has the controller load it, so a test calls Start
 * before it clicks or presses anything. Click, AddItem and the bound-pane queries drive the
 * controller and read the fakes back, while At and Item build the times and record items the tests
 * compare.
 */
#include "logic_fixture.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Only the six date and time-of-day fields are compared; At always sets the other two to zero, so
// a time a fake records compares equal to one a test builds.
bool operator==(const SystemTime& a, const SystemTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// Lets gtest print a SystemTime in a failure message, e.g. "2026-12-16 10:20:30"; six uint16_t
// fields of at most five digits plus five separators need 35 characters, well inside 48.
void PrintTo(const SystemTime& t, std::ostream* out) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    *out << text;
}

namespace kestrel::testing {

// Suite-wide state: set once in SetUpTestSuite and shared by every test until TearDownTestSuite.
PpiTable LogicTest::table;
DayPlugin LogicTest::plugin;
void* LogicTest::handle = nullptr;

// Each int is narrowed to uint16_t, so callers pass values in range; the third field (day of week)
// and the last (milliseconds) are zero.
SystemTime At(int year, int month, int day, int hour, int minute, int second) {
    return SystemTime{static_cast<uint16_t>(year),
                      static_cast<uint16_t>(month),
                      0,
                      static_cast<uint16_t>(day),
                      static_cast<uint16_t>(hour),
                      static_cast<uint16_t>(minute),
                      static_cast<uint16_t>(second),
                      0};
}

// The path goes through SetPath rather than a plain assignment.
RecordItem Item(const SystemTime& begin, const SystemTime& end, uint32_t type, const char* path) {
    RecordItem item;
    item.begin = begin;
    item.end = end;
    item.recordType = type;
    item.SetPath(path);
    return item;
}

void LogicTest::SetUpTestSuite() {
    const char* path = std::getenv("KESTREL_TEST_DAY_PLUGIN");
    // An ASSERT here only returns from the suite's set-up, leaving every plugin pointer null;
    // SetUp's check on plugin.reset then fails each test instead of letting it call through a null
    // pointer.
    ASSERT_NE(path, nullptr) << "KESTREL_TEST_DAY_PLUGIN names the test plug-in";
    ASSERT_EQ(table.Load(path), 1) << path;
    // The table's library: the same path gives the same handle.
    handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so a null here also means
    // Load did not load this very file; the handle holds a reference that TearDownTestSuite drops.
    ASSERT_NE(handle, nullptr) << dlerror();
    // EXPECT rather than ASSERT, so every missing symbol is reported at once; a missing one leaves
    // its pointer null.
    auto symbol = [](const char* name) {
        void* address = dlsym(handle, name);
        EXPECT_NE(address, nullptr) << name;
        return address;
    };
    plugin.reset = reinterpret_cast<void (*)()>(symbol("TestDays_Reset"));
    plugin.addChannel =
        reinterpret_cast<void (*)(uint32_t, const char*, const char*)>(symbol("TestDays_AddChannel"));
    plugin.addRecord =
        reinterpret_cast<void (*)(uint32_t, uint32_t, const char*, const SystemTime*, const SystemTime*)>(
            symbol("TestDays_AddRecord"));
    plugin.setMonthMask = reinterpret_cast<void (*)(uint32_t)>(symbol("TestDays_SetMonthMask"));
    plugin.monthCalls = reinterpret_cast<int (*)()>(symbol("TestDays_MonthCalls"));
    plugin.dayCalls = reinterpret_cast<int (*)()>(symbol("TestDays_DayCalls"));
    plugin.setDayDelayMs = reinterpret_cast<void (*)(int)>(symbol("TestDays_SetDayDelayMs"));
    plugin.insideDay = reinterpret_cast<int (*)()>(symbol("TestDays_InsideDay"));
}

void LogicTest::TearDownTestSuite() {
    // The fixture's own reference goes first, then the table's Unload drops the table's.
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
    table.Unload();
}

void LogicTest::SetUp() {
    ASSERT_NE(plugin.reset, nullptr);
    // The plug-in's channels, records, month mask, call counts and delay are static and outlive a
    // test, so each test starts from an empty plug-in.
    plugin.reset();
    std::vector<PaneControl*> list;
    for (FakePane& pane : panes) list.push_back(&pane);
    controller.SetPanes(list);
    controller.SetLayoutTable(ComputeLayoutTable(705, 578, 10, 20));
}

// AddChannel silently drops channels beyond its limit of 40, so the ASSERT below fails for a
// larger count; the 16-byte buffer holds "CH" and the number with room to spare.
void LogicTest::Start(int count) {
    for (int i = 1; i <= count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "CH%02d", i);
        plugin.addChannel(static_cast<uint32_t>(i), text, text);
    }
    controller.LoadChannelList();
    ASSERT_EQ(controller.ChannelCount(), count);
    // Runs after the list is loaded, since the layout buttons follow the channel count.
    controller.ApplyLayoutForCount();
}

void LogicTest::Click(std::initializer_list<int> indices) {
    for (int i : indices) {
        // The view's box is flipped first and its new state passed on, so the view and
        // OnBtnChecked always agree; clicking an index twice unchecks it.
        view.SetChannelChecked(i, !view.ChannelChecked(i));
        controller.OnBtnChecked(i, view.ChannelChecked(i));
    }
}

void LogicTest::AddItem(int index, const RecordItem& item) {
    // `index` is a position in the controller's channel list, not a channel number; AddItem
    // answers 1 when the item was taken.
    ASSERT_EQ(controller.Channels().ValueAt(index)->AddItem(item), 1);
}

std::vector<int> LogicTest::BoundChannelIndexes() {
    std::vector<int> out;
    // Stops at the first unbound pane, so a bound pane after a gap is not listed; each bound
    // channel's number is turned back into its list index.
    for (const FakePane& pane : panes) {
        if (pane.bound == nullptr) break;
        out.push_back(controller.Channels().IndexOf(pane.bound->Number()));
    }
    return out;
}

int LogicTest::BoundPaneCount() const {
    int n = 0;
    // Counts every bound pane, gaps included.
    for (const FakePane& pane : panes)
        if (pane.bound != nullptr) ++n;
    return n;
}

// Only the call logs and counters are cleared; bound, time, picture, fileOpen and active stay as
// they are.
void LogicTest::ClearPaneCalls() {
    for (FakePane& pane : panes) pane.ClearCalls();
}

}  // namespace kestrel::testing
