// The export tool's rules without widgets: the listed recordings, their texts, the day on the command
// line, sorting, moving without duplicates, and the names of the files a conversion writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::export_tool {

// One listed recording.
struct ExportItem {
    std::int32_t channel = 0;
    std::int64_t start = 0;  // seconds since 1970 of the recording's start (local time read as UTC)
    std::uint32_t type = 0;  // 0 unknown, 1 manual, 2 schedule, 3 alarm, 4 motion
    std::uint32_t sizeKb = 0;
    std::string path;      // whole, never cut
    std::int64_t end = 0;  // seconds since 1970 of its end, read the same way; 0 when none was listed
};

struct Day {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Day&) const = default;
};

inline constexpr int kMaxResultRows = 2046;
// Recordings of this size or smaller are not listed.
inline constexpr std::uint32_t kSmallestListedKb = 3;

// The day of "/date yyyymmdd" in the arguments (also in the text form `/date "20050307"` inside a
// single argument): exactly eight digits forming a real date; anything else gives nothing.
std::optional<Day> DateArgument(const std::vector<std::string>& arguments);
// Eight digits yyyymmdd forming a real date.
std::optional<Day> ParseDay(const std::string& digits);

// "%3d,%03d K" from 1000 up, else "%7d K"; the totals use "KB" as unit.
std::string FormatSize(std::uint32_t kb, const char* unit);
// "yyyy-mm-dd hh:mm:ss" of seconds since 1970.
std::string FormatStart(std::int64_t start);
std::int64_t StartSeconds(int year, int month, int day, int hour, int minute, int second);
// The string id of a record type's name.
int TypeNameId(std::uint32_t type);
// The channel list's text: "%2d" without a name, "name (description)" with both, else the name.
std::string ChannelText(std::uint32_t channel, const std::string& name, const std::string& description);

// Sorting by a list column: 0 channel and 1 start signed, 2 type and 3 size unsigned.
void SortItems(std::vector<ExportItem>& items, int column, bool descending);

// Appends to `target` every item whose path it does not hold yet (paths compared exactly).
void MoveItems(std::vector<ExportItem> moved, std::vector<ExportItem>& target);
std::uint64_t TotalKb(const std::vector<ExportItem>& items);

// The text after the last '/'.
std::string FileNameOf(const std::string& path);
// The file name without its last four characters when it is longer than four and its fourth-last
// character is a dot.
std::string AviBaseName(const std::string& fileName);
// `<folder>/<base>.avi`, or with -2, -3, ... before ".avi" when the name exists already.
std::string DestinationPath(const std::string& folder, const std::string& fileName,
                            const std::function<bool(const std::string&)>& exists);

}  // namespace kestrel::export_tool
