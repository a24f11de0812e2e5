// The export tool's rules without widgets: the day on the command line, size texts, channel texts,
// sorting, moving without duplicates, totals and the names of the written files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "export_model.h"

namespace {

using namespace kestrel::export_tool;

// Each case holds the arguments and the day DateArgument must find: "/date" counts among other
// switches or inside one quoted argument, and anything but eight digits forming a real calendar
// day gives no day, so 29 February passes in 2024 but not in 2023.
TEST(ExportModel, DateArgument) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<Day> day;
    } cases[] = {
        {{"/date", "20051201", "/lib", "x", "/par", "y"}, Day{2005, 12, 1}},
        {{"/lib", "x", "/date", "20240229"}, Day{2024, 2, 29}},
        {{"/date \"20050307\" /lib \"x\" /par \"y\""}, Day{2005, 3, 7}},
        {{"/date", "2005120"}, std::nullopt},    // seven digits
        {{"/date", "200512011"}, std::nullopt},  // nine
        {{"/date", "20051340"}, std::nullopt},   // month 13
        {{"/date", "20050230"}, std::nullopt},   // 30 February
        {{"/date", "20230229"}, std::nullopt},   // not a leap year
        {{"/date", "2005-12-1"}, std::nullopt},  // not digits
        {{"/date"}, std::nullopt},
        {{"/lib", "x", "/par", "y"}, std::nullopt},
        {{"/date \"2005120\""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(DateArgument(c.arguments), c.day);
    }
}

// The number is right-aligned to seven characters with a comma only before the last three digits:
// 1000 gives "  1,000", and 1234567 gives "1234,567", longer than seven and not cut.
TEST(ExportModel, SizeAndStartTexts) {
    EXPECT_EQ(FormatSize(4, "K"), "      4 K");
    EXPECT_EQ(FormatSize(999, "K"), "    999 K");
    EXPECT_EQ(FormatSize(1000, "K"), "  1,000 K");
    EXPECT_EQ(FormatSize(1234567, "KB"), "1234,567 KB");
    EXPECT_EQ(FormatSize(12, "KB"), "     12 KB");
    EXPECT_EQ(FormatStart(StartSeconds(2005, 12, 1, 8, 5, 9)), "2005-12-01 08:05:09");
    // 64-bit seconds: after 2038 the order stays right.
    EXPECT_LT(StartSeconds(2037, 12, 31, 23, 59, 59), StartSeconds(2038, 1, 19, 3, 14, 8));
    // 2040 lies past the signed 32-bit second range, so this leap-day round trip needs the wider
    // type.
    EXPECT_EQ(FormatStart(StartSeconds(2040, 2, 29, 0, 0, 0)), "2040-02-29 00:00:00");
}

TEST(ExportModel, ChannelAndTypeTexts) {
    // Without a name the number is right-aligned to two characters and the second text is ignored;
    // with a name the number is dropped and a non-empty second text follows in parentheses.
    EXPECT_EQ(ChannelText(3, "", ""), " 3");
    EXPECT_EQ(ChannelText(12, "", "lobby"), "12");
    EXPECT_EQ(ChannelText(3, "Door", "front"), "Door (front)");
    EXPECT_EQ(ChannelText(3, "Door", ""), "Door");
    // Types 0 to 4 map to five different ids, while 5 and 99 fall back to 23, as 0 does.
    const std::pair<std::uint32_t, int> types[] = {{0, 23}, {1, 20}, {2, 22}, {3, 21},
                                                   {4, 24}, {5, 23}, {99, 23}};
    for (const auto& [type, id] : types) EXPECT_EQ(TypeNameId(type), id) << type;
}

// Each column orders these items differently: the first value is signed, and 0xFFFFFFFF and
// 4000000000 sort last only when compared as unsigned.
std::vector<ExportItem> Items() {
    return {{2, StartSeconds(2040, 1, 1, 0, 0, 0), 1, 50, "/a/2"},
            {-1, StartSeconds(2005, 1, 1, 0, 0, 0), 3, 4000000000u, "/a/-1"},
            {10, StartSeconds(2030, 1, 1, 0, 0, 0), 0xFFFFFFFFu, 7, "/a/10"}};
}

std::vector<std::string> Paths(const std::vector<ExportItem>& items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.path);
    return paths;
}

TEST(ExportModel, SortingBySignedAndUnsignedColumns) {
    const struct {
        int column;
        std::vector<std::string> ascending;
    } cases[] = {
        {0, {"/a/-1", "/a/2", "/a/10"}},
        {1, {"/a/-1", "/a/10", "/a/2"}},
        {2, {"/a/2", "/a/-1", "/a/10"}},
        {3, {"/a/10", "/a/2", "/a/-1"}},
    };
    for (const auto& c : cases) {
        auto items = Items();
        // false sorts ascending; as every key is distinct, true must give exactly the reversed
        // paths.
        SortItems(items, c.column, false);
        EXPECT_EQ(Paths(items), c.ascending) << c.column;
        SortItems(items, c.column, true);
        EXPECT_EQ(Paths(items), std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend()))
            << c.column;
    }
}

// Only paths absent from the target and not repeated in the moved list are appended; the match is
// case-sensitive, so "/rec/A.mp4" joins "/rec/a.mp4", and 10 + 20 + 30 = 60.
TEST(ExportModel, MovingKeepsNoDuplicatesAndTotals) {
    std::vector<ExportItem> target = {{1, 0, 1, 10, "/rec/a.mp4"}};
    MoveItems({{1, 0, 1, 10, "/rec/a.mp4"},
               {1, 0, 1, 20, "/rec/A.mp4"},
               {1, 0, 1, 30, "/rec/b.mp4"},
               {1, 0, 1, 30, "/rec/b.mp4"}},
              target);
    EXPECT_EQ(Paths(target), (std::vector<std::string>{"/rec/a.mp4", "/rec/A.mp4", "/rec/b.mp4"}));
    EXPECT_EQ(TotalKb(target), 60u);
    // 3 × 0xFFFFFFFF = 12884901885 fits only a 64-bit total.
    std::vector<ExportItem> big(3, ExportItem{1, 0, 1, 0xFFFFFFFFu, ""});
    EXPECT_EQ(TotalKb(big), 3ull * 0xFFFFFFFFu);
}

// The last four characters go only when the name is longer than four and the fourth-last is a dot,
// so "CH01.2005.mp4" loses just ".mp4".
TEST(ExportModel, DestinationNames) {
    const struct {
        const char* fileName;
        const char* base;
    } cases[] = {
        {"CH01_20051201_080000.mp4", "CH01_20051201_080000"},
        {"clip.mkv", "clip"},
        {"noext", "noext"},
        {"a.ts", "a.ts"},  // four characters: never shortened
        {".mp4", ".mp4"},
        {"x.mp4", "x"},
        {"name.h264", "name.h264"},  // the dot is not the fourth-last character
        {"CH01.2005.mp4", "CH01.2005"},
    };
    for (const auto& c : cases) EXPECT_EQ(AviBaseName(c.fileName), c.base) << c.fileName;

    EXPECT_EQ(FileNameOf("/rec/CH01/x.mp4"), "x.mp4");
    EXPECT_EQ(FileNameOf("/rec/CH01/"), "");
    std::set<std::string> existing{"/out/x.avi", "/out/x-2.avi"};
    const auto exists = [&](const std::string& path) { return existing.count(path) > 0; };
    // x.avi and x-2.avi are taken, so the numbering goes on to x-3.avi; a trailing slash on the
    // folder is not doubled.
    EXPECT_EQ(DestinationPath("/out", "x.mp4", exists), "/out/x-3.avi");
    EXPECT_EQ(DestinationPath("/out/", "y.mp4", exists), "/out/y.avi");
}

}  // namespace
