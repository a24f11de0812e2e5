/*
 * Lists a day's recordings by running the plug-in's day enumeration for each channel in turn with
 * OnRecord as the callback. A SearchContext carries the request, the source, the current channel,
 * the result and a per-channel call counter from call to call. SearchRecordings resets the channel
 * and counter for each channel and stops once the row limit is reached. The file also checks free
 * space through statvfs.
 */
#include "export_search.h"

#include <sys/statvfs.h>

#include "record_rules.h"

namespace kestrel::export_tool {
namespace {

struct SearchContext {
    const SearchSource* source = nullptr;
    const SearchRequest* request = nullptr;
    std::int32_t channel = 0;
    SearchResult* result = nullptr;
    // Reset for each channel, so the per-day cap counts one channel's calls at a time.
    kestrel::DayRecordCalls calls;  // of this channel's listing
};

std::int32_t OnRecord(void* context, std::uint32_t type, const char* path, SystemTime* begin,
                      SystemTime* end) {
    auto* search = static_cast<SearchContext*>(context);
    // Past the cap (a day no recorder can hold) the rest of this channel is not listed.
    if (search->calls.Next() != kestrel::DayRecordCalls::Call::Take) return 0;
    if (path == nullptr || begin == nullptr ||
        !kestrel::SaneRecordForDay(static_cast<std::uint16_t>(search->request->day.year),
                                   static_cast<std::uint16_t>(search->request->day.month),
                                   static_cast<std::uint16_t>(search->request->day.day), *begin, end))
        return 1;
    const std::int64_t bytes = search->source->fileSize(path);
    // A negative size becomes 0, so the check that follows skips unreadable files.
    const auto sizeKb = static_cast<std::uint32_t>(bytes > 0 ? bytes / 1024 : 0);
    if (sizeKb <= kSmallestListedKb) return 1;
    const int second = begin->hour * 3600 + begin->minute * 60 + begin->second;
    // The span is compared with the begin's time of day.
    if (second > search->request->endSecond) return 1;
    if (second < search->request->startSecond) {
        // Seconds from the start of the begin's day to the end: past 86399 on the next day.
        const std::int64_t endSecond =
            end == nullptr
                ? -1
                : StartSeconds(end->year, end->month, end->day, end->hour, end->minute, end->second) -
                      StartSeconds(begin->year, begin->month, begin->day, 0, 0, 0);
        // With the end on the next day, for example a begin at 23:50 and an end at 00:10,
        // endSecond is 87000. Without a listed end, endSecond is -1, so the recording is always
        // skipped.
        if (!search->request->overlapping || endSecond <= search->request->startSecond) return 1;
    }
    ExportItem item;
    item.channel = search->channel;
    item.start =
        StartSeconds(begin->year, begin->month, begin->day, begin->hour, begin->minute, begin->second);
    if (end != nullptr)
        item.end = StartSeconds(end->year, end->month, end->day, end->hour, end->minute, end->second);
    item.type = type;
    item.sizeKb = sizeKb;
    item.path = path;
    search->result->items.push_back(std::move(item));
    // Reaching the limit marks the result full, tells the counter, and returns 0 to stop this
    // channel; SearchRecordings then asks no further channels.
    if (search->result->items.size() >= static_cast<std::size_t>(kMaxResultRows)) {
        search->result->full = true;
        search->calls.Tell();
        return 0;
    }
    return 1;
}

}  // namespace

SearchResult SearchRecordings(const SearchRequest& request, const SearchSource& source) {
    SearchResult result;
    SearchContext context{&source, &request, 0, &result, {}};
    for (std::int32_t channel : request.channels) {
        context.channel = channel;
        context.calls = {};
        source.enumDayRecord(channel, request.day, &OnRecord, &context);
        if (result.full) break;
    }
    return result;
}

std::optional<std::uint64_t> StatvfsFreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

SpaceCheck CheckFreeSpace(const std::string& folder, std::uint64_t totalKb, const FreeSpaceQuery& query) {
    const std::optional<std::uint64_t> available = query(folder);
    if (!available) return SpaceCheck::Unknown;
    // Exactly totalKb*1024 bytes counts as enough.
    return *available >= totalKb * 1024 ? SpaceCheck::Enough : SpaceCheck::TooLittle;
}

}  // namespace kestrel::export_tool
