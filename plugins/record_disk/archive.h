// An archive: the recordings found under one folder, grouped by channel and day.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "record_name.h"

namespace kestrel::disk {

struct ChannelInfo {
    int32_t number = 0;
    std::string name;
    std::string description;
};

// One recording as PPI_EnumDayRecord reports it.
struct DayItem {
    uint32_t recordType = 0;
    std::string path;
    WallMs begin = 0;
    WallMs end = 0;
};

class Archive {
public:
    // Lists the folder tree; null when the folder cannot be read.
    static std::unique_ptr<Archive> scan(const std::string& folder);

    const std::vector<ChannelInfo>& channels() const { return channels_; }
    // Bit d set when a recording of any channel begins on day d of that month.
    uint32_t monthMask(int year, int month, int daysInMonth) const;
    // Paths of the channel's recordings of that day whose duration is not known yet.
    std::vector<std::string> unmeasured(int32_t channel, uint32_t dateKey) const;
    void setDuration(int32_t channel, uint32_t dateKey, const std::string& path, int64_t durationMs);
    // Measured recordings of a channel that begin on that day, by begin time; recordings that cannot
    // be played are left out.
    std::vector<DayItem> day(int32_t channel, uint32_t dateKey) const;
    // The channel's name for a channel number, empty when unknown.
    std::string channelName(int32_t channel) const;

private:
    struct Recording {
        std::string path;
        WallMs begin = 0;
        uint32_t recordType = 0;
        std::optional<int64_t> durationMs;  // negative: not playable
    };
    // Key: channel number and date key (yyyymmdd).
    using DayKey = std::pair<int32_t, uint32_t>;

    std::vector<ChannelInfo> channels_;
    std::map<DayKey, std::vector<Recording>> days_;
    std::map<uint32_t, uint32_t> monthMasks_;  // yyyymm -> mask
};

// Durations of recordings in milliseconds (negative: not playable), from the catalogue where it knows
// the file's current version, else measured and stored. catalogue may be null.
std::vector<int64_t> measureDurations(const std::vector<std::string>& paths, Catalogue* catalogue);

}  // namespace kestrel::disk
