/*
 * Holds the export list's rules as plain functions with no shared state. Dates given on the
 * command line are validated into a Day. Times are encoded as civil fields counted in seconds as
 * if they were UTC; DaysFromCivil produces the encoding and gmtime_r reads it back. Rows are
 * sorted stably and merged without duplicate paths. AVI destination names are chosen to avoid
 * existing files through a caller-supplied existence test.
 */
#include "export_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <unordered_set>

namespace kestrel::export_tool {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be between 1 and 12; ParseDay checks this before calling.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the previous year and the
    // leap day falls at the end of the year.
    y -= m <= 2;
    // A year below 0 is shifted before dividing so that the division rounds down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The day of a year that begins in March: March 1 gives (153*0+2)/5+0 = 0, and January 1 gives
    // (153*10+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The final subtraction makes the first day of 1970 zero. Tracing year 1970, month 1, day 1: y
    // becomes 1969, era is 4, yoe is 369, doy is 306, doe is 135080, and 4*146097 + 135080 =
    // 719468, which leaves 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<Day> ParseDay(const std::string& digits) {
    if (digits.size() != 8 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    // The input is eight checked digits, so the value is at most 99999999 and fits in an int.
    const int value = std::stoi(digits);
    // The digits yyyymmdd are split by division into year, month and day.
    const Day day{value / 10000, value / 100 % 100, value % 100};
    // Years before 1970 are refused. The day is checked against the true length of the month, so
    // the 29th of February passes only in a leap year.
    if (day.year < 1970 || day.month < 1 || day.month > 12 || day.day < 1 ||
        day.day > DaysInMonth(day.year, day.month))
        return std::nullopt;
    return day;
}

std::optional<Day> DateArgument(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The first argument that equals or contains "/date" decides the result; later arguments
        // are never looked at.
        if (arguments[i] == "/date")
            return i + 1 < arguments.size() ? ParseDay(arguments[i + 1]) : std::nullopt;
        // The text form: /date "yyyymmdd" inside one argument.
        const std::size_t at = arguments[i].find("/date");
        if (at == std::string::npos) continue;
        // The offset at+5 is the position just after "/date".
        const std::size_t open = arguments[i].find('"', at + 5);
        // Only spaces may stand between "/date" and the opening quote; anything else gives
        // nothing.
        if (open == std::string::npos || arguments[i].find_first_not_of(' ', at + 5) != open)
            return std::nullopt;
        const std::size_t close = arguments[i].find('"', open + 1);
        if (close == std::string::npos) return std::nullopt;
        return ParseDay(arguments[i].substr(open + 1, close - open - 1));
    }
    return std::nullopt;
}

std::string FormatSize(std::uint32_t kb, const char* unit) {
    char text[48];
    // 12345 gives " 12,345 K" and 999 gives "    999 K". The buffer holds the largest uint32_t
    // value, "4294967,295", plus the unit.
    if (kb >= 1000)
        std::snprintf(text, sizeof text, "%3u,%03u %s", kb / 1000, kb % 1000, unit);
    else
        std::snprintf(text, sizeof text, "%7u %s", kb, unit);
    return text;
}

std::int64_t StartSeconds(int year, int month, int day, int hour, int minute, int second) {
    // The fields are counted as UTC and are not range-checked, so an hour of 24 rolls over into
    // the next day.
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

std::string FormatStart(std::int64_t start) {
    const std::time_t seconds = static_cast<std::time_t>(start);
    std::tm parts{};
    // This is the inverse of StartSeconds: the seconds are read as UTC to get back the fields that
    // were encoded.
    gmtime_r(&seconds, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

int TypeNameId(std::uint32_t type) {
    // Types 1 to 4 each have their own id; 0 and any other value share the default id.
    switch (type) {
        case 1:
            return 20;
        case 2:
            return 22;
        case 3:
            return 21;
        case 4:
            return 24;
        default:
            return 23;
    }
}

std::string ChannelText(std::uint32_t channel, const std::string& name, const std::string& description) {
    // Without a name the description is ignored and only the number is shown.
    if (name.empty()) {
        char text[16];
        std::snprintf(text, sizeof text, "%2u", channel);
        return text;
    }
    return description.empty() ? name : name + " (" + description + ")";
}

void SortItems(std::vector<ExportItem>& items, int column, bool descending) {
    const auto less = [column](const ExportItem& a, const ExportItem& b) {
        switch (column) {
            case 0:
                return a.channel < b.channel;
            case 1:
                return a.start < b.start;
            case 2:
                return a.type < b.type;
            default:
                // Any column other than 0, 1 or 2 sorts by size.
                return a.sizeKb < b.sizeKb;
        }
    };
    // The sort is stable, so rows with equal keys keep their earlier order. For a descending sort
    // the comparison's arguments are swapped instead of reversing the result, so ties keep their
    // order in both directions.
    if (descending)
        std::stable_sort(items.begin(), items.end(),
                         [&](const ExportItem& a, const ExportItem& b) { return less(b, a); });
    else
        std::stable_sort(items.begin(), items.end(), less);
}

void MoveItems(std::vector<ExportItem> moved, std::vector<ExportItem>& target) {
    std::unordered_set<std::string> paths;
    for (const ExportItem& item : target) paths.insert(item.path);
    for (ExportItem& item : moved)
        if (paths.insert(item.path).second) target.push_back(std::move(item));
}

std::uint64_t TotalKb(const std::vector<ExportItem>& items) {
    std::uint64_t total = 0;
    // The sum is kept in 64 bits, so adding many 32-bit sizes does not wrap.
    for (const ExportItem& item : items) total += item.sizeKb;
    return total;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Without a slash the whole path is returned; a path that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AviBaseName(const std::string& fileName) {
    // "a.mp4" gives "a". ".mp4" is kept whole because it is not longer than four. "x.h264" is kept
    // whole because its fourth-last character is not a dot, so its destination becomes
    // "x.h264.avi".
    if (fileName.size() > 4 && fileName[fileName.size() - 4] == '.')
        return fileName.substr(0, fileName.size() - 4);
    return fileName;
}

std::string DestinationPath(const std::string& folder, const std::string& fileName,
                            const std::function<bool(const std::string&)>& exists) {
    std::string stem = folder;
    if (stem.empty() || stem.back() != '/') stem += '/';
    stem += AviBaseName(fileName);
    std::string candidate = stem + ".avi";
    // The exists test is called once for each candidate until one is free: base.avi, then
    // base-2.avi, base-3.avi and so on.
    for (int n = 2; exists(candidate); ++n) candidate = stem + "-" + std::to_string(n) + ".avi";
    return candidate;
}

}  // namespace kestrel::export_tool
