// What the programs keep of the plug-in's channel and day-record callbacks.
#pragma once

#include <ppi.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

constexpr std::size_t kDisplayTextMax = 63;  // button and tooltip texts, bytes
constexpr std::size_t kRecordPathMax = 191;  // a recorded file's path, bytes
constexpr std::size_t kChannelMax = 32;      // channels a program keeps of PPI_EnumChannel
// Day-record callbacks a program takes for one channel and day; the plug-in is told to stop after them
// and any it makes after being told to stop do nothing.
constexpr std::size_t kDayRecordCallsMax = 100000;

// The day-record callbacks of one channel's listing: at most kDayRecordCallsMax are taken, and once the
// plug-in was told to stop (by the cap or by the host) what it still hands out is ignored.
class DayRecordCalls {
public:
    enum class Call {
        Take,    // a record to look at
        Ignore,  // the plug-in was told to stop already: answer 0, do nothing
        Capped,  // this call passed the cap: answer 0; the plug-in is told to stop now
    };
    Call Next() {
        if (told_) return Call::Ignore;
        if (++calls_ <= kDayRecordCallsMax) return Call::Take;
        told_ = true;
        return Call::Capped;
    }
    // The host answers 0: the plug-in is told to stop.
    void Tell() { told_ = true; }

private:
    std::size_t calls_ = 0;
    bool told_ = false;
};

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

// A time that can be true: month 1..12, a day of that month, hour < 24, minute and second < 60,
// milliseconds < 1000.
bool ValidTime(const SystemTime& t);

// The month mask of PPI_GetMonthRecord without what cannot be a day: bit 0 and the bits past the
// month's last day (said once on stderr).
uint32_t SaneMonthMask(uint32_t mask, uint16_t daysInMonth);

// Whether a record's times from the plug-in can be true: its begin is a valid time and its end, when
// there is one, a valid time not before the begin. A refused record is said once on stderr (one line
// for the process, not one per record).
bool SaneRecordSpan(const SystemTime& begin, const SystemTime* end);

// SaneRecordSpan, and the record can touch the day asked for: it begins on that day or before it, and
// its end, when there is one, is on that day or after it (said once as well).
bool SaneRecordForDay(uint16_t year, uint16_t month, uint16_t day, const SystemTime& begin,
                      const SystemTime* end);

// Whether the programs keep a channel of PPI_EnumChannel, given the numbers kept before: not 0, not one
// listed before, and at most kChannelMax of them.
bool KeepChannelNumber(uint32_t number, const uint32_t* kept, std::size_t keptCount);

// The record of one PPI_EnumDayRecord callback for the day asked for, or nothing when it is not kept:
// its begin date is another day, its times cannot be true (SaneRecordSpan), or its path is missing or
// does not fit the 191-byte field (a cut path would name another file; this is said once). An end on
// another date is overwritten in place with the begin date and 23:59:59.000, as the plug-in's end
// record may be.
std::optional<DayRecordEntry> AcceptDayRecord(uint16_t year, uint16_t month, uint16_t day,
                                              uint32_t recordType, const char* path, SystemTime* begin,
                                              SystemTime* end);

inline int SecondsOfDay(const SystemTime& t) { return (t.hour * 60 + t.minute) * 60 + t.second; }
inline int DateKey(const SystemTime& t) { return (t.year * 100 + t.month) * 100 + t.day; }

}  // namespace kestrel
