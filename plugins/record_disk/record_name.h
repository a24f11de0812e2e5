// Recording file names and the naive wall-clock arithmetic of the disk plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ppi.h"

namespace kestrel::disk {

// A wall-clock instant in the recorder's local time, as milliseconds since 1970-01-01 00:00:00.
// Recorders name files in local time without a zone, so no zone or daylight-saving rule applies.
using WallMs = int64_t;

// What a recording's file name says: `<channel>_<yyyymmdd>_<hhmmss>[_<type>].<ext>`.
struct RecordName {
    std::string channel;
    WallMs begin = 0;
    uint32_t recordType = 0;
};

std::optional<RecordName> parseRecordName(std::string_view fileName);

// Builds an instant from calendar fields; nothing when a field is out of range.
std::optional<WallMs> makeWallMs(int year, int month, int day, int hour, int minute, int second,
                                 int milliseconds = 0);
std::optional<WallMs> wallFromSystemTime(const SystemTime& time);
SystemTime systemTimeFromWall(WallMs wall);
// (year * 100 + month) * 100 + day of the instant.
uint32_t dateKeyOf(WallMs wall);
uint32_t secondOfDay(WallMs wall);

}  // namespace kestrel::disk
