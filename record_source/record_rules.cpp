#include "record_rules.h"

#include <cstdio>
#include <cstring>

#include "utf8.h"

namespace kestrel {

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
    if (std::strlen(path) > kRecordPathMax) {
        std::fprintf(stderr, "kestrel: skipped a recording whose path is longer than %zu bytes: %s\n",
                     kRecordPathMax, path);
        return std::nullopt;
    }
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
