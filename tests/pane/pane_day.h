// The day the pane tests play (2026-12-16): times of day as SystemTime, record items of that day, and
// frame headers stamped with a second of it.
#pragma once

#include <ppi.h>

#include <cstdint>

#include "channel_record.h"

namespace kestrel::pane_day {

inline SystemTime At(int secondsOfDay) {
    return SystemTime{2026,
                      12,
                      0,
                      16,
                      uint16_t(secondsOfDay / 3600),
                      uint16_t(secondsOfDay / 60 % 60),
                      uint16_t(secondsOfDay % 60),
                      0};
}

inline RecordItem Item(int begin, int end, const char* path) {
    RecordItem item;
    item.begin = At(begin);
    item.end = At(end);
    item.recordType = 2;
    item.SetPath(path);
    return item;
}

inline void StampSecond(FrameHeader& h, uint32_t secondOfDay) {
    h.year = 2026;
    h.month = 12;
    h.day = 16;
    h.hour = uint8_t(secondOfDay / 3600);
    h.minute = uint8_t(secondOfDay / 60 % 60);
    h.second = uint8_t(secondOfDay % 60);
}

}  // namespace kestrel::pane_day
