// What the programs keep of the plug-in's channel and day-record callbacks.
#pragma once

#include <ppi.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

constexpr std::size_t kDisplayTextMax = 63;  // button and tooltip texts, bytes
constexpr std::size_t kRecordPathMax = 191;  // a recorded file's path, bytes

struct ChannelEntry {
    uint32_t number = 0;
    std::string buttonText;
    std::string tooltipText;
};

struct DayRecordEntry {
    SystemTime begin{};
    SystemTime end{};
    uint32_t recordType = 0;
    std::string path;
};

// The channel with both texts cut to 63 bytes at a character boundary (null texts are empty).
ChannelEntry MakeChannelEntry(uint32_t number, const char* buttonText, const char* tooltipText);

// The record of one PPI_EnumDayRecord callback for the day asked for, or nothing when it is not kept:
// its begin date is another day, or its path is missing or does not fit the 191-byte field (a cut path
// would name another file; this is logged). An end on another date is overwritten in place with the
// begin date and 23:59:59.000, as the plug-in's end record may be.
std::optional<DayRecordEntry> AcceptDayRecord(uint16_t year, uint16_t month, uint16_t day,
                                              uint32_t recordType, const char* path, SystemTime* begin,
                                              SystemTime* end);

inline int SecondsOfDay(const SystemTime& t) { return (t.hour * 60 + t.minute) * 60 + t.second; }
inline int DateKey(const SystemTime& t) { return (t.year * 100 + t.month) * 100 + t.day; }

}  // namespace kestrel
