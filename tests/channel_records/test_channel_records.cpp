/*
 * Checks that a channel record keeps each day's items sorted by begin second and refuses bad ones.
 * It also checks that the record evicts the smallest date when an eleventh day arrives, reuses
 * nodes after ClearDays, and finds the item covering a time or starting in that minute. Further
 * tests cover the path-length limit, the bounds of a keyed table, and how a node list hands node
 * ownership out and back.
 */
#include <gtest/gtest.h>

#include "channel_record.h"
#include "keyed_table.h"

namespace kestrel {
namespace {

// The third SystemTime field stays 0 and milliseconds are 0, so each item is placed only by day,
// hour, minute and second.
SystemTime At(uint16_t day, uint16_t h, uint16_t m, uint16_t s) { return {2026, 12, 0, day, h, m, s, 0}; }

// SetPath is wrapped in EXPECT_TRUE so that a path over the 191-character limit fails the calling
// test instead of adding an item with no path.
RecordItem Item(SystemTime begin, SystemTime end, const char* path = "/r/a.mp4") {
    RecordItem item;
    item.begin = begin;
    item.end = end;
    item.recordType = 2;
    EXPECT_TRUE(item.SetPath(path));
    return item;
}

TEST(ChannelRecord, KeepsEachDaySortedAndRefusesBadItems) {
    ChannelRecord record(1, "CH01", "Camera 1");
    EXPECT_EQ(record.AddItem(Item(At(16, 10, 0, 0), At(16, 10, 30, 0), "/r/b.mp4")), 1);
    EXPECT_EQ(record.AddItem(Item(At(16, 9, 0, 0), At(16, 9, 59, 59), "/r/a.mp4")), 1);
    EXPECT_EQ(record.AddItem(Item(At(16, 11, 0, 0), At(16, 11, 10, 0), "/r/c.mp4")), 1);
    EXPECT_EQ(record.AddItem(Item(At(16, 12, 0, 0), At(16, 11, 0, 0))), 0);  // ends before it begins
    EXPECT_EQ(record.AddItem(Item(At(16, 12, 0, 0), At(15, 13, 0, 0))), 0);  // ends on an earlier day

    // Same begin second: refused, and its node is recycled for the next item.
    ListNode* c = record.FindDayTail(2026, 12, 16);
    EXPECT_EQ(record.AddItem(Item(At(16, 10, 0, 0), At(16, 10, 5, 0), "/r/dup.mp4")), 0);
    EXPECT_EQ(record.FindDayTail(2026, 12, 16), c);

    // The items were added as b, a, c, yet the walk from head by Next yields a, b, c, so the list
    // is ordered by begin time rather than by insertion.
    std::string order;
    for (ListNode* n = record.FindDayHead(2026, 12, 16); n; n = ChannelRecord::Next(n))
        order += std::string(ChannelRecord::ItemOf(n)->Path()) + " ";
    EXPECT_EQ(order, "/r/a.mp4 /r/b.mp4 /r/c.mp4 ");
    // The head has no predecessor, so walking back with Prev stops at the day's first item.
    EXPECT_EQ(ChannelRecord::Prev(record.FindDayHead(2026, 12, 16)), nullptr);
    EXPECT_EQ(record.FindDayHead(2026, 12, 17), nullptr);
}

TEST(ChannelRecord, EleventhDayEvictsTheSmallestDateEvenWhenFilledLast) {
    ChannelRecord record(1, "CH01", "");
    // Fill days 5..14, with day 1 filled last of ten: 2..10 then 1 is smaller than all.
    for (uint16_t day = 2; day <= 10; ++day)
        ASSERT_EQ(record.AddItem(Item(At(day, 8, 0, 0), At(day, 9, 0, 0))), 1);
    ASSERT_EQ(record.AddItem(Item(At(1, 8, 0, 0), At(1, 9, 0, 0))), 1);
    // Days 1 to 10 fill ten slots, so day 20 is the eleventh and forces one out. Day 1 goes
    // because its date is smallest, even though day 2 was filled first.
    ASSERT_EQ(record.AddItem(Item(At(20, 8, 0, 0), At(20, 9, 0, 0))), 1);
    EXPECT_EQ(record.FindDayHead(2026, 12, 1), nullptr);
    for (uint16_t day : {2, 10, 20}) EXPECT_NE(record.FindDayHead(2026, 12, day), nullptr) << day;
}

// ClearDays empties the day lists but keeps their nodes. The next AddItem takes the same node
// address and overwrites its item.
TEST(ChannelRecord, ClearDaysKeepsNodeAddressesForReuse) {
    ChannelRecord record(1, "CH01", "");
    ASSERT_EQ(record.AddItem(Item(At(16, 8, 0, 0), At(16, 9, 0, 0))), 1);
    ListNode* node = record.FindDayHead(2026, 12, 16);
    record.ClearDays();
    EXPECT_EQ(record.FindDayHead(2026, 12, 16), nullptr);
    ASSERT_EQ(record.AddItem(Item(At(17, 8, 0, 0), At(17, 9, 0, 0), "/r/next.mp4")), 1);
    EXPECT_EQ(record.FindDayHead(2026, 12, 17), node);  // the same node, recycled
    EXPECT_EQ(ChannelRecord::ItemOf(node)->Path(), "/r/next.mp4");
}

struct FindCase {
    const char* name;
    SystemTime at;
    const char* expected;  // path, or "" for none
};

class FindItemAt : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindItemAt, FindsTheCoveringFileOrOneStartingInTheSameMinute) {
    ChannelRecord record(1, "CH01", "");
    ASSERT_EQ(record.AddItem(Item(At(16, 9, 0, 0), At(16, 9, 59, 59), "/r/nine.mp4")), 1);
    ASSERT_EQ(record.AddItem(Item(At(16, 10, 0, 45), At(16, 10, 30, 0), "/r/ten.mp4")), 1);
    ASSERT_EQ(record.AddItem(Item(At(16, 11, 1, 10), At(16, 11, 30, 0), "/r/eleven.mp4")), 1);
    const FindCase& c = GetParam();
    const ListNode* node = record.FindItemAt(2026, 12, c.at.day, c.at.hour, c.at.minute, c.at.second);
    EXPECT_EQ(node ? std::string(ChannelRecord::ItemOf(node)->Path()) : std::string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindItemAt,
                         ::testing::Values(FindCase{"begin", At(16, 9, 0, 0), "/r/nine.mp4"},
                                           FindCase{"covered", At(16, 9, 30, 0), "/r/nine.mp4"},
                                           FindCase{"last second", At(16, 9, 59, 59), "/r/nine.mp4"},
                                           FindCase{"later in the same minute", At(16, 10, 0, 30),
                                                    "/r/ten.mp4"},
                                           FindCase{"next minute", At(16, 11, 0, 30), ""},
                                           FindCase{"before all", At(16, 8, 0, 0), ""},
                                           FindCase{"after all", At(16, 12, 0, 0), ""},
                                           FindCase{"other day", At(17, 9, 0, 0), ""}),
                         [](const auto& info) {
                             // Test parameter names allow only letters, digits and underscores, so
                             // every other character becomes '_'. For example, "last second" turns
                             // into "last_second".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(RecordItem, PathMustFit) {
    RecordItem item;
    EXPECT_TRUE(item.SetPath(std::string(191, 'a')));
    // A 192-character path is refused and leaves the earlier 191-character path in place, as the
    // next line confirms.
    EXPECT_FALSE(item.SetPath(std::string(192, 'b')));
    EXPECT_EQ(item.Path(), std::string(191, 'a'));
}

// Allocate succeeds only once until Clear. Key 0 is refused and the 33rd key is past capacity.
// Indexes follow the order of adding, so key 320, the 32nd added, sits at index 31. Out-of-range
// lookups give nullptr, or 0 for KeyAt.
TEST(KeyedTable, KeysAreNonZeroUniqueAndBounded) {
    KeyedTable<int> table;
    ASSERT_TRUE(table.Allocate(32));
    EXPECT_FALSE(table.Allocate(32));
    EXPECT_EQ(table.Add(0, std::make_unique<int>(0)), -1);
    for (uint32_t key = 1; key <= 32; ++key)
        ASSERT_EQ(table.Add(key * 10, std::make_unique<int>(key)), int(key) - 1);
    EXPECT_EQ(table.Add(330, std::make_unique<int>(33)), -1);  // 33rd entry
    EXPECT_EQ(table.Add(10, std::make_unique<int>(1)), -1);    // duplicate
    EXPECT_EQ(table.IndexOf(0), -1);
    EXPECT_EQ(table.IndexOf(320), 31);
    EXPECT_EQ(table.IndexOf(5), -1);
    EXPECT_EQ(*table.ValueAt(31), 32);
    EXPECT_EQ(table.ValueAt(32), nullptr);
    EXPECT_EQ(table.ValueAt(-1), nullptr);
    EXPECT_EQ(table.KeyAt(32), 0u);
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_TRUE(table.Allocate(4));
}

// Remove and PopFront hand the node back as a NodePtr and relink its neighbours. InsertAfter takes
// ownership again, so no node is lost between the two calls.
TEST(NodeList, MovesNodesByOwnershipAndKeepsLinksConsistent) {
    NodeList list;
    ASSERT_TRUE(list.Preallocate(3, 16));
    EXPECT_FALSE(list.Preallocate(1, 16));
    ListNode* first = list.Head();
    ListNode* middle = NodeList::Next(first);
    ListNode* last = list.Tail();
    NodeList::NodePtr taken = list.Remove(middle);
    EXPECT_EQ(taken.get(), middle);
    EXPECT_EQ(NodeList::Next(first), last);
    EXPECT_EQ(NodeList::Prev(last), first);
    list.InsertAfter(last, std::move(taken));
    EXPECT_EQ(list.Tail(), middle);
    EXPECT_EQ(NodeList::Prev(middle), last);
    NodeList::NodePtr front = list.PopFront();
    EXPECT_EQ(front.get(), first);
    EXPECT_EQ(list.Head(), last);
    EXPECT_EQ(NodeList::Prev(last), nullptr);
    EXPECT_EQ(NodeList::Next(nullptr), nullptr);
    list.FreeAll();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Tail(), nullptr);
}

}  // namespace
}  // namespace kestrel
