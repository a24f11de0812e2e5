/*
 * Checks and trims what the plug-in's channel and day-record callbacks hand over before the
 * program keeps it. Every refusal goes through SayOnce, whose flags are process-wide atomics, so
 * each kind prints at most one stderr line however many records or threads hit it. DaysInMonth and
 * TimeKey underlie ValidTime and the span checks, which AcceptDayRecord combines with the date and
 * path checks.
 */
#include "record_rules.h"

#include <errno.h>  // program_invocation_short_name

#include <atomic>
#include <cstdio>
#include <cstring>

#include "utf8.h"

namespace kestrel {
namespace {

// One line on stderr for each kind of refusal, for the whole process: a plug-in that hands out a
// million bad records must not write a million lines.
void SayOnce(std::atomic<bool>& said, const char* text, const char* detail = nullptr) {
    // exchange tests and sets in one step, so of several threads refusing at once only the first
    // prints; the detail is cut to 200 bytes.
    if (said.exchange(true)) return;
    if (detail != nullptr)
        std::fprintf(stderr, "%s: %s: %.200s\n", program_invocation_short_name, text, detail);
    else
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
}

std::atomic<bool> saidMask{false};
std::atomic<bool> saidTimes{false};
std::atomic<bool> saidPath{false};
std::atomic<bool> saidDay{false};

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is leap, 1900 is not. month must already be 1..12, which ValidTime
    // ensures by testing it before calling here.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Orders two valid times.
long long TimeKey(const SystemTime& t) {
    // For valid times no field carries into the one before it: 2024-03-05 10:20:30.400 gives
    // ((20240305*24+10)*60+20)*60000+30400.
    return ((static_cast<long long>(DateKey(t)) * 24 + t.hour) * 60 + t.minute) * 60000LL +
           t.second * 1000LL + t.milliseconds;
}

}  // namespace

bool ValidTime(const SystemTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
           t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

uint32_t SaneMonthMask(uint32_t mask, uint16_t daysInMonth) {
    // Keeps bits 1..daysInMonth. For 30 days, (1<<31)-1 with bit 0 cleared is 0x7FFFFFFE; 31 or
    // more uses the constant because shifting by 32 is undefined; 0 days keeps nothing.
    const uint32_t days = daysInMonth >= 31 ? 0xFFFFFFFEu : ((1u << (daysInMonth + 1u)) - 1u) & ~1u;
    if ((mask & ~days) != 0) SayOnce(saidMask, "ignored month-mask bits that name no day of the month");
    return mask & days;
}

bool SaneRecordSpan(const SystemTime& begin, const SystemTime* end) {
    const bool sane =
        ValidTime(begin) && (end == nullptr || (ValidTime(*end) && TimeKey(*end) >= TimeKey(begin)));
    if (!sane) SayOnce(saidTimes, "skipped recordings whose times cannot be true");
    return sane;
}

bool SaneRecordForDay(uint16_t year, uint16_t month, uint16_t day, const SystemTime& begin,
                      const SystemTime* end) {
    if (!SaneRecordSpan(begin, end)) return false;
    const int asked = (year * 100 + month) * 100 + day;
    // asked is built like DateKey, so the dates compare as plain numbers.
    const bool touches = DateKey(begin) <= asked && (end == nullptr || DateKey(*end) >= asked);
    if (!touches) SayOnce(saidDay, "skipped recordings listed for a day they do not touch");
    return touches;
}

bool KeepChannelNumber(uint32_t number, const uint32_t* kept, std::size_t keptCount) {
    if (number == 0 || keptCount >= kChannelMax) return false;
    for (std::size_t i = 0; i < keptCount; ++i)
        if (kept[i] == number) return false;
    return true;
}

ChannelEntry MakeChannelEntry(uint32_t number, const char* buttonText, const char* tooltipText) {
    ChannelEntry entry;
    entry.number = number;
    entry.buttonText = Utf8Cut(buttonText ? buttonText : "", kDisplayTextMax);
    entry.tooltipText = Utf8Cut(tooltipText ? tooltipText : "", kDisplayTextMax);
    return entry;
}

std::optional<DayRecordEntry> AcceptDayRecord(uint16_t year, uint16_t month, uint16_t day,
                                              uint32_t recordType, const char* path, SystemTime* begin,
                                              SystemTime* end) {
    if (begin == nullptr || end == nullptr || path == nullptr) return std::nullopt;
    if (begin->year != year || begin->month != month || begin->day != day) return std::nullopt;
    // The path is checked before the times, so a record with both faults is reported for its path.
    if (std::strlen(path) > kRecordPathMax) {
        SayOnce(saidPath, "skipped recordings whose path is longer than 191 bytes, the first", path);
        return std::nullopt;
    }
    if (!SaneRecordSpan(*begin, end)) return std::nullopt;
    // After SaneRecordSpan the end is not before the begin, so another date means a later day. For
    // example, 22:00 on the 5th to 01:00 on the 6th becomes 22:00 to 23:59:59 on the 5th, written
    // into the caller's struct.
    if (end->year != begin->year || end->month != begin->month || end->day != begin->day) {
        *end = SystemTime{begin->year, begin->month, begin->dayOfWeek, begin->day, 23, 59, 59, 0};
    }
    DayRecordEntry entry;
    entry.begin = *begin;
    entry.end = *end;
    entry.recordType = recordType;
    entry.path = path;
    return entry;
}

}  // namespace kestrel
