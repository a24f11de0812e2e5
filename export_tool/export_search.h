// The export's rules that the window and the batch command line share, without widgets: which of a
// day's recordings are listed (the size rule, the time span, the row limit) and whether a folder has
// room for a list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export_model.h"
#include "ppi.h"

namespace kestrel::export_tool {

// A search over the record source: the day, the span of start times (seconds of the day, both ends
// included) and the channels, asked in this order.
struct SearchRequest {
    Day day;
    int startSecond = 0;
    int endSecond = 24 * 3600 - 1;
    std::vector<std::int32_t> channels;
    // Also a recording that starts before the span and ends inside or after it (when its end is listed).
    bool overlapping = false;
};

// What the search needs of the world: the plug-in's day listing and the size of a file in bytes
// (negative when it is not a readable regular file).
struct SearchSource {
    std::function<std::int32_t(std::int32_t channel, const Day& day, PpiDayRecordCallback callback,
                               void* context)>
        enumDayRecord;
    std::function<std::int64_t(const std::string& path)> fileSize;
};

struct SearchResult {
    std::vector<ExportItem> items;  // in the order the plug-in listed them, channel after channel
    bool full = false;              // the row limit ended the search
};

// Lists the recordings larger than kSmallestListedKb whose start lies in the span, up to
// kMaxResultRows: the limit ends the whole search, later channels are not asked.
SearchResult SearchRecordings(const SearchRequest& request, const SearchSource& source);

// Bytes available to the user in a folder's file system; nothing when the query fails.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
// statvfs: f_bavail x f_frsize.
std::optional<std::uint64_t> StatvfsFreeBytes(const std::string& folder);

enum class SpaceCheck { Enough, TooLittle, Unknown };
// A list of `totalKb` fits when the free bytes reach totalKb x 1024 (equal is enough).
SpaceCheck CheckFreeSpace(const std::string& folder, std::uint64_t totalKb, const FreeSpaceQuery& query);

}  // namespace kestrel::export_tool
