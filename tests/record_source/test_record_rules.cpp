#include <gtest/gtest.h>

#include "record_rules.h"

namespace kestrel {
namespace {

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
    EXPECT_EQ(MakeChannelEntry(1, nullptr, nullptr).tooltipText, "");
}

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
    const auto entry = AcceptDayRecord(2026, 12, 16, 3, path.c_str(), &begin, &end);
    ASSERT_EQ(entry.has_value(), c.kept);
    if (!c.kept) return;
    EXPECT_EQ(entry->path, path);
    EXPECT_EQ(entry->recordType, 3u);
    EXPECT_EQ(DateKey(entry->end), DateKey(c.expectedEnd));
    EXPECT_EQ(SecondsOfDay(entry->end), SecondsOfDay(c.expectedEnd));
    EXPECT_EQ(SecondsOfDay(end), SecondsOfDay(c.expectedEnd));  // overwritten in place
}

constexpr SystemTime T(uint16_t d, uint16_t h, uint16_t m, uint16_t s) {
    return {2026, 12, 0, d, h, m, s, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DayRecord,
    ::testing::Values(DayCase{"same day", T(16, 8, 0, 0), T(16, 8, 15, 0), 40, true, T(16, 8, 15, 0)},
                      DayCase{"past midnight", T(16, 23, 50, 0), T(17, 0, 10, 0), 40, true,
                              T(16, 23, 59, 59)},
                      DayCase{"other day", T(15, 8, 0, 0), T(15, 9, 0, 0), 40, false, {}},
                      DayCase{"path of 191 bytes", T(16, 8, 0, 0), T(16, 9, 0, 0), 191, true, T(16, 9, 0, 0)},
                      DayCase{"path of 192 bytes", T(16, 8, 0, 0), T(16, 9, 0, 0), 192, false, {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

}  // namespace
}  // namespace kestrel
