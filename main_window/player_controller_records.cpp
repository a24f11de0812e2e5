// The channel list and the day records: what the record source lists, and the bars they draw on the
// timeline.
#include <cmath>
#include <new>

#include "player_controller.h"
#include "ppi_table.h"
#include "record_rules.h"

namespace kestrel {
namespace {

// What one PPI_EnumDayRecord call fills: the channel and the day it asked for.
struct DayEnumeration {
    ChannelRecord* record = nullptr;
    uint16_t year = 0, month = 0, day = 0;
};

int32_t AddChannelCallback(void* context, uint32_t channel, const char* buttonText, const char* tooltipText) {
    auto* list = static_cast<KeyedTable<ChannelRecord>*>(context);
    try {
        const ChannelEntry entry = MakeChannelEntry(channel, buttonText, tooltipText);
        list->Add(entry.number,
                  std::make_unique<ChannelRecord>(entry.number, entry.buttonText, entry.tooltipText));
    } catch (const std::bad_alloc&) {
        // The channel is not kept; the enumeration goes on.
    }
    return 1;
}

int32_t AddDayRecordCallback(void* context, uint32_t recordType, const char* path, SystemTime* begin,
                             SystemTime* end) {
    const auto* request = static_cast<const DayEnumeration*>(context);
    try {
        const std::optional<DayRecordEntry> entry =
            AcceptDayRecord(request->year, request->month, request->day, recordType, path, begin, end);
        if (!entry) return 1;
        RecordItem item;
        item.begin = entry->begin;
        item.end = entry->end;
        item.recordType = entry->recordType;
        if (item.SetPath(entry->path)) request->record->AddItem(item);
    } catch (const std::bad_alloc&) {
        // The recording is not listed; the enumeration goes on.
    }
    return 1;
}

int Truncate(double value) { return static_cast<int>(std::trunc(value)); }

}  // namespace

// ---- Channel list --------------------------------------------------------------------------------------

void PlayerController::LoadChannelList() {
    DestroyChannelList();
    channels_.Allocate(kChannelCapacity);
    table_.EnumChannel(&AddChannelCallback, &channels_);
}

void PlayerController::DestroyChannelList() {
    // Panes hold the records without owning them: none may keep one that is about to go.
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->BindChannel(nullptr);
    channels_.Clear();
}

// ---- Day records and their bars ------------------------------------------------------------------------

void PlayerController::LoadDayRecords(bool force) {
    const SystemTime day = view_.CalendarDay();
    if (force || day.year != monthCacheYear_ || day.month != monthCacheMonth_) {
        monthCacheYear_ = day.year;
        monthCacheMonth_ = day.month;
        const int days = view_.CalendarDayCount();
        const uint32_t mask = table_.GetMonthRecord(day.year, day.month, static_cast<uint16_t>(days));
        view_.SetCalendarDayState(~mask);
    }
    const int count = ChannelCount();
    for (int i = 0; i < count; ++i) {
        ChannelRecord* record = channels_.ValueAt(i);
        if (record == nullptr || record->FindDayHead(day.year, day.month, day.day) != nullptr) continue;
        if (record->cachedYear == day.year && record->cachedMonth == day.month &&
            record->cachedDay == day.day)
            continue;
        record->cachedYear = day.year;
        record->cachedMonth = day.month;
        record->cachedDay = day.day;
        view_.ShowScanProgress(i + 1, count + 1);
        DayEnumeration request{record, day.year, day.month, day.day};
        table_.EnumDayRecord(static_cast<int32_t>(record->Number()), day.year, day.month, day.day,
                             &AddDayRecordCallback, &request);
    }
    view_.HideScanProgress();
    view_.RedrawTimelineBars();
    MarkPendingSeek();
}

void PlayerController::DrawBars(double minuteWidth, double channelHeight,
                                const std::function<int(int index)>& pictureHeight,
                                const std::function<void(int index, int x1, int y1, int x2, int y2)>& draw) {
    const SystemTime day = view_.CalendarDay();
    for (int i = 0; i < ChannelCount(); ++i) {
        const ChannelRecord* record = channels_.ValueAt(i);
        if (record == nullptr) continue;
        for (ListNode* node = record->FindDayHead(day.year, day.month, day.day); node != nullptr;
             node = ChannelRecord::Next(node)) {
            const RecordItem* item = ChannelRecord::ItemOf(node);
            const int index = item->recordType < kRecordTypeCount ? static_cast<int>(item->recordType) : 0;
            const int h = pictureHeight(index);
            if (h < 0) continue;
            const int x1 = Truncate((item->begin.hour * 60 + item->begin.minute) * minuteWidth);
            int x2 = 0;
            const int beginKey = DateKey(item->begin), endKey = DateKey(item->end);
            if (endKey == beginKey)
                x2 = Truncate((item->end.hour * 60 + item->end.minute + 1) * minuteWidth);
            else if (endKey > beginKey)
                x2 = Truncate(kMinutesPerDay * minuteWidth);
            else
                continue;
            if (x2 == x1) x2 = x1 + 1;
            int y1 = 0, y2 = 0;
            if (h <= channelHeight) {
                y1 = Truncate((channelHeight - h) * 0.5 + i * channelHeight);
                y2 = y1 + h;
            } else {
                y1 = Truncate(i * channelHeight) + 1;
                y2 = Truncate((i + 1) * channelHeight) - 1;
            }
            draw(index, x1, y1, x2, y2);
        }
    }
}

}  // namespace kestrel
