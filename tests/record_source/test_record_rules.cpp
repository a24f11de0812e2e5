/*
 * Tests the checks applied to what a record-source plug-in reports. Channel texts are cut to 63
 * bytes, and day records are kept only when they touch the day asked and hold real calendar times.
 * Month masks are limited to the days of the month, and channel numbers must be nonzero, unique
 * and capped. Each test calls one rule function with hand-built SystemTime values, given in the
 * order year, month, a third field always 0 here, day, hour, minute, second and millisecond.
 */
#include <gtest/gtest.h>

#include <vector>

#include "record_rules.h"

namespace kestrel {
namespace {

// Cuts happen at 63 bytes but never inside a multi-byte sequence. Ninety bytes of 3-byte sequences
// keep 63, which is 21 whole ones. A 2-byte sequence at bytes 32-33 stays whole. One starting at
// byte 62 would end at byte 64, so it is dropped and 62 bytes remain.
TEST(ChannelEntry, TextsAreCutTo63BytesAtACharacterBoundary) {
    const std::string ascii(70, 'a');
    std::string chinese;
    for (int i = 0; i < 30; ++i) chinese += "\xE9\x80\x9A";  // 3 bytes each: 90 bytes
    const ChannelEntry entry = MakeChannelEntry(7, ascii.c_str(), chinese.c_str());
    EXPECT_EQ(entry.number, 7u);
    EXPECT_EQ(entry.buttonText, ascii.substr(0, 63));
    EXPECT_EQ(entry.tooltipText, chinese.substr(0, 63));  // 21 whole characters
    const std::string twoByte = "a" + std::string(31, ' ') + std::string("\xC3\xA9") + std::string(40, 'b');
    EXPECT_EQ(MakeChannelEntry(1, twoByte.c_str(), nullptr).buttonText.size(), 63u);
    const std::string splitAt63 = std::string(62, 'x') + "\xC3\xA9";
    EXPECT_EQ(MakeChannelEntry(1, splitAt63.c_str(), nullptr).buttonText, std::string(62, 'x'));
    // A null text gives an empty string.
    EXPECT_EQ(MakeChannelEntry(1, nullptr, nullptr).tooltipText, "");
}

// expectedEnd is only read when kept is true; refused rows pass {}.
struct DayCase {
    const char* name;
    SystemTime begin;
    SystemTime end;
    std::size_t pathLength;
    bool kept;
    SystemTime expectedEnd;
};

class DayRecord : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayRecord, KeepsRecordsOfTheDayAsked) {
    const DayCase& c = GetParam();
    SystemTime begin = c.begin, end = c.end;
    const std::string path(c.pathLength, 'p');
    // Every row asks about 16 December 2026 with record type 3; an accepted record also has the
    // caller's end rewritten in place, which the last check reads from the local copy.
    const auto entry = AcceptDayRecord(2026, 12, 16, 3, path.c_str(), &begin, &end);
    ASSERT_EQ(entry.has_value(), c.kept);
    if (!c.kept) return;
    EXPECT_EQ(entry->path, path);
    EXPECT_EQ(entry->recordType, 3u);
    EXPECT_EQ(DateKey(entry->end), DateKey(c.expectedEnd));
    // In the past midnight row the end of 17th 00:10:00 comes back as 16th 23:59:59, cut to the
    // last second of the day asked.
    EXPECT_EQ(SecondsOfDay(entry->end), SecondsOfDay(c.expectedEnd));
    EXPECT_EQ(SecondsOfDay(end), SecondsOfDay(c.expectedEnd));  // overwritten in place
}

// Builds a December 2026 time with the third field and the milliseconds both 0.
constexpr SystemTime T(uint16_t d, uint16_t h, uint16_t m, uint16_t s) {
    return {2026, 12, 0, d, h, m, s, 0};
}

// The rows show that a path of 191 bytes is kept and one of 192 is refused, that a record wholly
// on another day is refused, and that any impossible field, or an end before the begin, rejects
// the whole record.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayRecord,
    ::testing::Values(
        DayCase{"same day", T(16, 8, 0, 0), T(16, 8, 15, 0), 40, true, T(16, 8, 15, 0)},
        DayCase{"past midnight", T(16, 23, 50, 0), T(17, 0, 10, 0), 40, true, T(16, 23, 59, 59)},
        DayCase{"other day", T(15, 8, 0, 0), T(15, 9, 0, 0), 40, false, {}},
        DayCase{"path of 191 bytes", T(16, 8, 0, 0), T(16, 9, 0, 0), 191, true, T(16, 9, 0, 0)},
        DayCase{"path of 192 bytes", T(16, 8, 0, 0), T(16, 9, 0, 0), 192, false, {}},
        // Times that cannot be true are refused, not clamped.
        DayCase{"begin at hour 25", T(16, 25, 0, 0), T(16, 25, 30, 0), 40, false, {}},
        DayCase{"end at hour 25", T(16, 10, 0, 0), T(16, 25, 0, 0), 40, false, {}},
        DayCase{"begin at minute 60", T(16, 11, 60, 0), T(16, 12, 0, 0), 40, false, {}},
        DayCase{"end at second 60", T(16, 11, 0, 0), T(16, 11, 1, 60), 40, false, {}},
        DayCase{"end before begin", T(16, 12, 0, 0), T(16, 11, 0, 0), 40, false, {}},
        DayCase{"end the day before", T(16, 12, 0, 0), T(15, 13, 0, 0), 40, false, {}},
        DayCase{"end in month 13", T(16, 13, 0, 0), {2026, 13, 0, 1, 0, 0, 0, 0}, 40, false, {}},
        DayCase{"end on day 32", T(16, 13, 0, 0), T(32, 1, 0, 0), 40, false, {}},
        DayCase{"end milliseconds 1000", T(16, 13, 0, 0), {2026, 12, 0, 16, 13, 0, 1, 1000}, 40, false, {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Bit 0 never survives, and only bits 1 up to the day count are kept. With 30 days, 0xFFFFFFFF
// becomes 0x7FFFFFFE, and with 28 it becomes 0x1FFFFFFE. A day count of 0 clears everything, while
// 65535 is treated like 31.
TEST(RecordRules, MonthMaskKeepsOnlyTheMonthsDays) {
    struct Case {
        uint32_t mask;
        uint16_t days;
        uint32_t kept;
    };
    for (const Case c : {Case{1u << 16, 30, 1u << 16}, Case{0xFFFFFFFFu, 30, 0x7FFFFFFEu},
                         Case{0xFFFFFFFFu, 31, 0xFFFFFFFEu}, Case{0xFFFFFFFFu, 28, 0x1FFFFFFEu},
                         Case{1u, 31, 0u}, Case{0xFFFFFFFFu, 0, 0u}, Case{0xFFFFFFFFu, 65535, 0xFFFFFFFEu}})
        EXPECT_EQ(SaneMonthMask(c.mask, c.days), c.kept) << c.mask << " " << c.days;
}

// KeepChannelNumber sees the numbers kept so far and refuses 0 and duplicates. After 1, 2 and 3,
// the numbers 100 to 128 fill the remaining 29 places, 32 in all, and every later number is
// refused.
TEST(RecordRules, ChannelsAreNonZeroUniqueAndAtMost32) {
    std::vector<uint32_t> kept;
    for (uint32_t number : {0u, 1u, 2u, 1u, 0u, 2u, 3u})
        if (KeepChannelNumber(number, kept.data(), kept.size())) kept.push_back(number);
    EXPECT_EQ(kept, (std::vector<uint32_t>{1, 2, 3}));
    for (uint32_t number = 100; number < 10100; ++number)
        if (KeepChannelNumber(number, kept.data(), kept.size())) kept.push_back(number);
    ASSERT_EQ(kept.size(), kChannelMax);
    EXPECT_EQ(kept.back(), 128u);
}

// A record is kept when it overlaps the day at all: starting the day before and ending on it, or
// starting on it and ending the next day. A record wholly on another day, or one ending before it
// begins, is refused.
TEST(RecordRules, ARecordMustTouchTheDayAsked) {
    struct Case {
        SystemTime begin;
        SystemTime end;
        bool kept;
    };
    for (const Case c :
         {Case{T(16, 8, 0, 0), T(16, 9, 0, 0), true}, Case{T(15, 23, 0, 0), T(16, 1, 0, 0), true},
          Case{T(16, 23, 0, 0), T(17, 1, 0, 0), true}, Case{T(17, 8, 0, 0), T(17, 9, 0, 0), false},
          Case{T(14, 8, 0, 0), T(15, 9, 0, 0), false}, Case{T(16, 9, 0, 0), T(16, 8, 0, 0), false}})
        EXPECT_EQ(SaneRecordForDay(2026, 12, 16, c.begin, &c.end), c.kept) << c.begin.day << " " << c.end.day;
    // A null end is accepted when the begin falls on the day asked.
    EXPECT_TRUE(SaneRecordForDay(2026, 12, 16, T(16, 8, 0, 0), nullptr));
}

// ValidTime follows month lengths and leap years. 30 November is valid but 31 is not, and 29
// February is valid in 2028 but not in 2026. Month 0 or 13, day 0 and hour 24 are refused, while
// 23:59:59.999 is accepted.
TEST(RecordRules, ValidTimesFollowTheCalendar) {
    struct Case {
        SystemTime time;
        bool valid;
    };
    for (const Case c :
         {Case{{2026, 11, 0, 30, 23, 59, 59, 999}, true}, Case{{2026, 11, 0, 31, 8, 0, 0, 0}, false},
          Case{{2028, 2, 0, 29, 8, 0, 0, 0}, true}, Case{{2026, 2, 0, 29, 8, 0, 0, 0}, false},
          Case{{2026, 0, 0, 1, 8, 0, 0, 0}, false}, Case{{2026, 13, 0, 1, 8, 0, 0, 0}, false},
          Case{{2026, 1, 0, 0, 8, 0, 0, 0}, false}, Case{{2026, 1, 0, 1, 24, 0, 0, 0}, false}})
        EXPECT_EQ(ValidTime(c.time), c.valid) << c.time.year << "-" << c.time.month << "-" << c.time.day;
}

}  // namespace
}  // namespace kestrel
