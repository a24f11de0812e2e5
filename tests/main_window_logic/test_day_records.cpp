// The channel list and day records through the plug-in, and the timeline bars.
#include <string>

#include "logic_fixture.h"

namespace kestrel::testing {
namespace {

// Follows the Next links from the node FindDayHead returns until one is null, so an empty day
// gives an empty list; each item becomes its begin and end times, its record type and its path.
std::vector<std::string> DayList(ChannelRecord* record, const SystemTime& day) {
    std::vector<std::string> out;
    for (ListNode* node = record->FindDayHead(day.year, day.month, day.day); node != nullptr;
         node = ChannelRecord::Next(node)) {
        const RecordItem* item = ChannelRecord::ItemOf(node);
        // Only the fixed time and type part goes through this 64-byte buffer; the path is appended
        // afterwards as a std::string, so long paths are not cut by snprintf.
        char line[64];
        std::snprintf(line, sizeof line, "%02d:%02d:%02d-%02d:%02d:%02d type %u", item->begin.hour,
                      item->begin.minute, item->begin.second, item->end.hour, item->end.minute,
                      item->end.second, item->recordType);
        out.push_back(std::string(line) + " " + std::string(item->Path()));
    }
    return out;
}

// The plug-in receives pointers to begin and end, which stay valid only for the duration of this
// call.
void Record(const DayPlugin& plugin, uint32_t channel, uint32_t type, const std::string& path,
            const SystemTime& begin, const SystemTime& end) {
    plugin.addRecord(channel, type, path.c_str(), &begin, &end);
}

// Channel 0 is dropped, the second 7 is ignored, and 100 to 139 fill up the rest, so the list
// holds 7 then 100 to 130, which is 1 + 31 = 32 keys. The button text loses the whole two-byte
// character that would cross byte 63 rather than half of it.
TEST_F(LogicTest, ChannelListKeepsNonZeroUniqueNumbersUpTo32WithTextsCut) {
    const std::string longText = std::string(62, 'a') + "\xC3\xA9" + "tail";  // é straddles byte 63
    plugin.addChannel(7, longText.c_str(), "tip");
    plugin.addChannel(0, "zero", "zero");
    plugin.addChannel(7, "again", "again");
    for (uint32_t n = 100; n < 140; ++n) plugin.addChannel(n, "", "");
    controller.LoadChannelList();
    ASSERT_EQ(controller.ChannelCount(), 32);
    EXPECT_EQ(controller.Channels().KeyAt(0), 7u);
    EXPECT_EQ(controller.Channels().ValueAt(0)->ButtonText(), std::string(62, 'a'));
    EXPECT_EQ(controller.Channels().ValueAt(0)->TooltipText(), "tip");
    EXPECT_EQ(controller.Channels().KeyAt(1), 100u);
    EXPECT_EQ(controller.Channels().KeyAt(31), 130u);
}

// "/r/" plus 189 x's is 192 bytes and is not listed, while 188 y's make 191 bytes and are kept. A
// recording that began the day before is left out. One that runs past midnight stays on its start
// day and ends at 23:59:59. Each list is in begin order, whatever order the records were added in.
TEST_F(LogicTest, DayRecordsKeepTheirDayAndAreCutAtMidnight) {
    Record(plugin, 1, 2, "/r/late.mp4", At(2026, 12, 16, 23, 0), At(2026, 12, 17, 1, 0));
    Record(plugin, 1, 4, "/r/before.mp4", At(2026, 12, 15, 23, 30), At(2026, 12, 16, 0, 30));
    Record(plugin, 1, 1, "/r/" + std::string(189, 'x'), At(2026, 12, 16, 8, 0), At(2026, 12, 16, 8, 10));
    Record(plugin, 1, 1, "/r/" + std::string(188, 'y'), At(2026, 12, 16, 8, 20), At(2026, 12, 16, 8, 30));
    Record(plugin, 1, 3, "/r/nine.mp4", At(2026, 12, 16, 9, 0), At(2026, 12, 16, 9, 30, 5));
    Record(plugin, 2, 3, "/r/other.mp4", At(2026, 12, 16, 12, 0), At(2026, 12, 16, 12, 1));
    Start(2);
    controller.LoadDayRecords(false);
    EXPECT_EQ(DayList(controller.Channels().ValueAt(0), view.calendarDay),
              (std::vector<std::string>{"08:20:00-08:30:00 type 1 /r/" + std::string(188, 'y'),
                                        "09:00:00-09:30:05 type 3 /r/nine.mp4",
                                        "23:00:00-23:59:59 type 2 /r/late.mp4"}))
        << "the 192-byte path, the recording of the day before and nothing else is left out";
    // Channel 2 is the second row, so its recording shows up under ValueAt(1) only.
    EXPECT_EQ(DayList(controller.Channels().ValueAt(1), view.calendarDay),
              std::vector<std::string>{"12:00:00-12:01:00 type 3 /r/other.mp4"});
    EXPECT_EQ(view.redraws, 1);
    EXPECT_NE(controller.PendingSeekTick(), 0u);
}

// The call counts show that only the last month asked is remembered. Dec 16 asks once, Dec 17
// reuses that answer, and Jan 5 asks again. Jan 6 reuses January, going back to December asks a
// third time, and force asks a fourth time although nothing changed.
TEST_F(LogicTest, MonthMaskIsAskedOncePerMonthAndHandedOnInverted) {
    plugin.setMonthMask(0x00010006u);
    Start(1);
    const struct {
        SystemTime day;
        bool force;
        int calls;
    } steps[] = {{At(2026, 12, 16), false, 1}, {At(2026, 12, 17), false, 1}, {At(2027, 1, 5), false, 2},
                 {At(2027, 1, 6), false, 2},   {At(2026, 12, 16), false, 3}, {At(2026, 12, 16), true, 4}};
    for (const auto& step : steps) {
        view.calendarDay = step.day;
        controller.LoadDayRecords(step.force);
        EXPECT_EQ(plugin.monthCalls(), step.calls) << step.day.month << "/" << step.day.day;
    }
    // Each of the four month answers reaches the view once, bitwise inverted.
    EXPECT_EQ(view.dayStates.size(), 4u);
    EXPECT_EQ(view.dayStates.back(), ~0x00010006u);
}

// The first load asks every channel once and reports progress as (1,4), (2,4), (3,4), then hides
// the progress once.
TEST_F(LogicTest, TheSameDayTwiceEnumeratesNothing) {
    Record(plugin, 2, 1, "/r/a.mp4", At(2026, 12, 16, 8, 0), At(2026, 12, 16, 8, 10));
    Start(3);
    controller.LoadDayRecords(false);
    EXPECT_EQ(plugin.dayCalls(), 3);
    EXPECT_EQ(view.scans, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}}));
    EXPECT_EQ(view.scanHides, 1);

    controller.LoadDayRecords(false);
    EXPECT_EQ(plugin.dayCalls(), 3) << "channels with and without recordings alike";
    EXPECT_EQ(view.scans.size(), 3u) << "no progress shown";

    view.calendarDay = At(2026, 12, 17);
    controller.LoadDayRecords(false);
    // A new day asks all three channels again.
    EXPECT_EQ(plugin.dayCalls(), 6);
    view.calendarDay = At(2026, 12, 16);
    controller.LoadDayRecords(false);
    // Only two calls are made: one for each of the two channels without recordings, whose last
    // asked day is now the 17th. Channel 2, which holds a recording on the 16th, is not asked.
    EXPECT_EQ(plugin.dayCalls(), 8) << "empty channels whose last day was another one are asked again";
}

// A PpiTable with nothing bound gives no channels. The day states are all bits set, which in the
// inverted convention means no recordings on any day, and the view is still redrawn once.
TEST_F(LogicTest, WithoutARecordSourceNoDayHasRecordings) {
    PpiTable unbound;
    PlayerController bare(view, unbound, [this] { return now; });
    std::vector<PaneControl*> list;
    for (FakePane& pane : panes) list.push_back(&pane);
    bare.SetPanes(list);
    bare.LoadChannelList();
    EXPECT_EQ(bare.ChannelCount(), 0);
    bare.LoadDayRecords(false);
    EXPECT_EQ(view.dayStates, std::vector{0xFFFFFFFFu});
    EXPECT_EQ(view.redraws, 1);
}

// ---- Bars ----------------------------------------------------------------------------------------------

struct Bar {
    // Picture index, then left, top, right and bottom in pixels.
    int index, x1, y1, x2, y2;
    // The defaulted comparison lets EXPECT_EQ compare a drawn bar with the expected one field by
    // field.
    bool operator==(const Bar&) const = default;
};

struct BarCase {
    const char* name;
    int row;
    RecordItem item;
    double minuteWidth, channelHeight;
    std::array<int, 6> heights;  // -1: the picture is not loaded
    // nullopt means the case expects that nothing is drawn.
    std::optional<Bar> bar;
};

class Bars : public LogicTest, public ::testing::WithParamInterface<BarCase> {};

// The heights callback answers the height of each picture index, and the draw callback records
// every bar that DrawBars emits.
TEST_P(Bars, AreDrawnFromTheRecordTypesPicture) {
    const BarCase& c = GetParam();
    Start(3);
    AddItem(c.row, c.item);
    std::vector<Bar> drawn;
    controller.DrawBars(
        c.minuteWidth, c.channelHeight,
        [&](int index) { return c.heights.at(static_cast<std::size_t>(index)); },
        [&](int index, int x1, int y1, int x2, int y2) {
            drawn.push_back({index, x1, y1, x2, y2});
        });
    if (c.bar) {
        ASSERT_EQ(drawn.size(), 1u);
        const Bar& b = drawn[0];
        EXPECT_EQ(b, *c.bar) << b.index << ": " << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2;
    } else {
        EXPECT_TRUE(drawn.empty());
    }
}

const std::array<int, 6> kAllTen{10, 10, 10, 10, 10, 10};

INSTANTIATE_TEST_SUITE_P(
    Table, Bars,
    ::testing::Values(
        BarCase{"Centred", 0, Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 29, 59), 2), 1.0, 20.0,
                kAllTen, Bar{2, 600, 5, 630, 15}},
        BarCase{"SecondRowFractional",
                1,
                Item(At(2026, 12, 16, 1, 0), At(2026, 12, 16, 2, 0), 1),
                0.5,
                15.5,
                {10, 7, 10, 10, 10, 10},
                Bar{1, 30, 19, 60, 26}},
        BarCase{"TypeSixUsesPictureZero",
                0,
                Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 1), 6),
                1.0,
                20.0,
                {4, 10, 10, 10, 10, 10},
                Bar{0, 600, 8, 602, 12}},
        BarCase{"MissingPictureSkipped",
                0,
                Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 1), 3),
                1.0,
                20.0,
                {10, 10, 10, -1, 10, 10},
                std::nullopt},
        BarCase{"MissingPictureZeroForALargeType",
                0,
                Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 1), 9),
                1.0,
                20.0,
                {-1, 10, 10, 10, 10, 10},
                std::nullopt},
        BarCase{"SameMinuteAtLeastOnePixel", 0,
                Item(At(2026, 12, 16, 10, 0, 10), At(2026, 12, 16, 10, 0, 50), 2), 0.5, 20.0, kAllTen,
                Bar{2, 300, 5, 301, 15}},
        BarCase{"DeepZoomToTheSecond", 0, Item(At(2026, 12, 16, 10, 0, 10), At(2026, 12, 16, 10, 0, 49), 2),
                60.0, 20.0, kAllTen, Bar{2, 36010, 5, 36050, 15}},
        BarCase{"DeepZoomPastMidnight", 0, Item(At(2026, 12, 16, 23, 59, 30), At(2026, 12, 17, 0, 0, 20), 2),
                30.0, 20.0, kAllTen, Bar{2, 43185, 5, 43200, 15}},
        BarCase{"PastMidnightToTheEnd", 2, Item(At(2026, 12, 16, 23, 0), At(2026, 12, 17, 1, 0), 4), 0.75,
                20.0, kAllTen, Bar{4, 1035, 45, 1080, 55}},
        BarCase{"PictureAsHighAsTheRow",
                0,
                Item(At(2026, 12, 16, 0, 0), At(2026, 12, 16, 0, 9), 5),
                1.0,
                20.0,
                {10, 10, 10, 10, 10, 20},
                Bar{5, 0, 0, 10, 20}},
        BarCase{"TallPictureSqueezedIntoTheRow",
                1,
                Item(At(2026, 12, 16, 0, 0), At(2026, 12, 16, 0, 9), 5),
                1.0,
                20.5,
                {10, 10, 10, 10, 10, 30},
                Bar{5, 0, 21, 10, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

// The item from the 15th in row 0 is not drawn. Both items of the 16th are in row 1: a 4 px
// picture in a 10 px row gives y1 13, and 13 / 10 is 1.
TEST_F(LogicTest, BarsOnlyShowTheCalendarDayRowByRow) {
    Start(2);
    AddItem(0, Item(At(2026, 12, 15, 10, 0), At(2026, 12, 15, 10, 5)));
    AddItem(1, Item(At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 5)));
    AddItem(1, Item(At(2026, 12, 16, 11, 0), At(2026, 12, 16, 11, 5)));
    std::vector<int> rows;
    controller.DrawBars(
        1.0, 10.0, [](int) { return 4; }, [&](int, int, int y1, int, int) { rows.push_back(y1 / 10); });
    EXPECT_EQ(rows, (std::vector{1, 1}));
}

}  // namespace
}  // namespace kestrel::testing
