/*
 * Parses recording file names into channel, start instant and record type. It converts between
 * WallMs and calendar fields through std::chrono's civil calendar, with no zone applied.
 * parseRecordName checks the extension, splits off the channel at the first underscore, and
 * validates the fixed-width date and clock through makeWallMs. The date key and second of day are
 * both derived through systemTimeFromWall.
 */
#include "record_name.h"

#include <array>
#include <chrono>

namespace kestrel::disk {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Rejects signs and any other character. As called here the text is at most 8 digits, so the value
// stays below 100,000,000.
std::optional<int> digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Folds ASCII letters only.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Containers the plug-in reads; the demuxer whitelist in media.cpp matches this list.
bool isRecordingExtension(std::string_view ext) {
    // Matched case-insensitively, so "MP4" counts too.
    static constexpr std::array<std::string_view, 15> kExtensions = {"mp4",  "mov",  "mkv",  "ts",  "m2ts",
                                                                     "mpg",  "mpeg", "ps",   "vob", "avi",
                                                                     "h264", "264",  "h265", "265", "hevc"};
    for (std::string_view known : kExtensions)
        if (equalsIgnoringCase(ext, known)) return true;
    return false;
}

}  // namespace

std::optional<WallMs> makeWallMs(int year, int month, int day, int hour, int minute, int second,
                                 int milliseconds) {
    using namespace std::chrono;
    // Checked before the calendar types see them: those keep only the low byte of a month or day.
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // date.ok() rejects days that the month lacks, such as 2023-02-30.
    if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        milliseconds < 0 || milliseconds > 999)
        return std::nullopt;
    // Days since 1970-01-01. For example, 1970-01-02 12:00:00 gives 1 * 86,400,000 + 43,200,000 =
    // 129,600,000.
    const int64_t days = sys_days(date).time_since_epoch().count();
    return days * kMsPerDay + ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + milliseconds;
}

std::optional<WallMs> wallFromSystemTime(const SystemTime& time) {
    return makeWallMs(time.year, time.month, time.day, time.hour, time.minute, time.second,
                      time.milliseconds);
}

SystemTime systemTimeFromWall(WallMs wall) {
    using namespace std::chrono;
    // Division truncates toward zero, so a negative remainder is moved into the previous day. For
    // example, wall -1 gives days -1 and rest 86,399,999, which is 1969-12-31 23:59:59.999.
    int64_t days = wall / kMsPerDay;
    int64_t rest = wall % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    const sys_days dayPoint{std::chrono::days(days)};
    const year_month_day date{dayPoint};
    SystemTime time{};
    time.year = uint16_t(int(date.year()));
    time.month = uint16_t(unsigned(date.month()));
    time.day = uint16_t(unsigned(date.day()));
    // c_encoding counts Sunday as 0.
    time.dayOfWeek = uint16_t(weekday(dayPoint).c_encoding());
    time.hour = uint16_t(rest / 3'600'000);
    time.minute = uint16_t(rest / 60'000 % 60);
    time.second = uint16_t(rest / 1000 % 60);
    time.milliseconds = uint16_t(rest % 1000);
    return time;
}

uint32_t dateKeyOf(WallMs wall) {
    const SystemTime t = systemTimeFromWall(wall);
    // For example, 2024-03-05 gives 20240305.
    return (uint32_t(t.year) * 100 + t.month) * 100 + t.day;
}

uint32_t secondOfDay(WallMs wall) {
    const SystemTime t = systemTimeFromWall(wall);
    return (uint32_t(t.hour) * 60 + t.minute) * 60 + t.second;
}

std::optional<RecordName> parseRecordName(std::string_view fileName) {
    // The extension is taken after the last dot.
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || !isRecordingExtension(fileName.substr(dot + 1))) return std::nullopt;
    const std::string_view stem = fileName.substr(0, dot);
    // The first underscore ends the channel, so a channel cannot contain one. A leading underscore
    // would leave the channel empty and is rejected.
    const size_t underscore = stem.find('_');
    if (underscore == 0 || underscore == std::string_view::npos) return std::nullopt;

    // After the channel: "yyyymmdd_hhmmss" and optionally "_T".
    const std::string_view rest = stem.substr(underscore + 1);
    // For example, "cam1_20240305_142501_M.mp4" leaves "20240305_142501_M", which is 17
    // characters; without the type it would be 15.
    if (rest.size() != 15 && rest.size() != 17) return std::nullopt;
    if (rest[8] != '_') return std::nullopt;
    const auto date = digits(rest.substr(0, 8));
    const auto clock = digits(rest.substr(9, 6));
    if (!date || !clock) return std::nullopt;

    RecordName name;
    // A name without a type suffix counts as a schedule recording.
    name.recordType = PPI_RECORD_SCHEDULE;
    if (rest.size() == 17) {
        if (rest[15] != '_') return std::nullopt;
        switch (rest[16]) {
            case 'M':
            case 'm':
                name.recordType = PPI_RECORD_MANUAL;
                break;
            case 'S':
            case 's':
                name.recordType = PPI_RECORD_SCHEDULE;
                break;
            case 'A':
            case 'a':
                name.recordType = PPI_RECORD_ALARM;
                break;
            case 'D':
            case 'd':
                name.recordType = PPI_RECORD_MOTION;
                break;
            default:
                return std::nullopt;
        }
    }
    // 20240305 splits into 2024, 3 and 5, and 142501 into 14, 25 and 1. makeWallMs rejects
    // impossible values such as a month of 13 or 61 seconds.
    const auto begin = makeWallMs(*date / 10000, *date / 100 % 100, *date % 100, *clock / 10000,
                                  *clock / 100 % 100, *clock % 100);
    if (!begin) return std::nullopt;
    name.channel = std::string(stem.substr(0, underscore));
    name.begin = *begin;
    return name;
}

}  // namespace kestrel::disk
