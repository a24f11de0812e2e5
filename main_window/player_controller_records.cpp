// The channel list and the day records: what the record source lists, and the bars they draw on the
// timeline. A day is enumerated by RunDayScan, on a DayScanner's worker once ScanDaysInBackground is
// set; its reports are applied here, on the controller's thread, so the lists still change only there.
#include <cmath>
#include <new>

#include "day_scanner.h"
#include "player_controller.h"
#include "ppi_table.h"
#include "record_rules.h"

namespace kestrel {
namespace {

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

int Truncate(double value) { return static_cast<int>(std::trunc(value)); }

}  // namespace

// ---- Channel list --------------------------------------------------------------------------------------

void PlayerController::LoadChannelList() {
    DestroyChannelList();
    channels_.Allocate(kChannelCapacity);
    table_.EnumChannel(&AddChannelCallback, &channels_);
}

void PlayerController::DestroyChannelList() {
    // A scan's results name the records about to go.
    CancelDayScan();
    // Panes hold the records without owning them: none may keep one that is about to go.
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->BindChannel(nullptr);
    channels_.Clear();
}

// ---- Day records and their bars ------------------------------------------------------------------------

PlayerController::~PlayerController() = default;

void PlayerController::ScanDaysInBackground(std::function<void()> wake) {
    CancelDayScan();
    scanner_ = std::make_unique<DayScanner>(table_, std::move(wake));
}

void PlayerController::LoadDayRecords(bool force) {
    const SystemTime day = view_.CalendarDay();
    ClearOtherDaysPictures();  // the previous day's pictures go at once, not when the seek comes
    DayScanRequest request;
    request.serial = ++scanSerial_;
    request.year = day.year;
    request.month = day.month;
    request.day = day.day;
    // The month cache moves on when the mask arrives: a scan replaced before that asks again. A forced
    // scan (a new record source) forgets the cache first, so a scan that replaces it before its mask
    // arrives asks again instead of keeping the previous source's mask.
    if (force) monthCacheYear_ = monthCacheMonth_ = 0;
    if (day.year != monthCacheYear_ || day.month != monthCacheMonth_)
        request.daysInMonth = static_cast<uint16_t>(view_.CalendarDayCount());
    ActiveScan scan{request.serial, day.year, day.month, day.day, ChannelCount(), {}, {}};
    for (int i = 0; i < scan.channelCount; ++i) {
        const ChannelRecord* record = channels_.ValueAt(i);
        if (record == nullptr || record->FindDayHead(day.year, day.month, day.day) != nullptr) continue;
        if (record->cachedYear == day.year && record->cachedMonth == day.month &&
            record->cachedDay == day.day)
            continue;
        scan.indices.push_back(i);
        scan.numbers.push_back(record->Number());
        request.channels.push_back(static_cast<int32_t>(record->Number()));
    }
    activeScan_ = std::move(scan);
    if (scanner_) {
        scanner_->Start(std::move(request));  // stops the scan that runs, if any
        return;
    }
    RunDayScan(
        table_, request, [this](DayScanReport report) { OnDayScanReport(std::move(report)); },
        [] { return false; });
}

void PlayerController::DeliverDayScan() {
    if (!scanner_) return;
    for (DayScanReport& report : scanner_->TakeReports()) OnDayScanReport(std::move(report));
}

void PlayerController::CancelDayScan() {
    ++scanSerial_;
    if (scanner_) scanner_->Cancel();
    if (!activeScan_) return;
    activeScan_.reset();
    view_.HideScanProgress();
}

void PlayerController::OnDayScanReport(DayScanReport report) {
    if (!activeScan_ || report.serial != activeScan_->serial) return;  // a replaced scan's
    const ActiveScan& scan = *activeScan_;
    switch (report.kind) {
        case DayScanReport::Kind::MonthMask:
            monthCacheYear_ = scan.year;
            monthCacheMonth_ = scan.month;
            view_.SetCalendarDayState(~report.monthMask);
            break;
        case DayScanReport::Kind::ChannelStarted:
            if (report.channel < scan.indices.size())
                view_.ShowScanProgress(scan.indices[report.channel] + 1, scan.channelCount + 1);
            break;
        case DayScanReport::Kind::ChannelListed: {
            if (report.channel >= scan.indices.size()) break;
            ChannelRecord* record = channels_.ValueAt(scan.indices[report.channel]);
            if (record == nullptr || record->Number() != scan.numbers[report.channel]) break;
            // Marked only now: a channel whose scan was stopped is asked again for this day.
            record->cachedYear = scan.year;
            record->cachedMonth = scan.month;
            record->cachedDay = scan.day;
            for (const DayRecordEntry& entry : report.entries) {
                RecordItem item;
                item.begin = entry.begin;
                item.end = entry.end;
                item.recordType = entry.recordType;
                if (item.SetPath(entry.path)) record->AddItem(item);
            }
            break;
        }
        case DayScanReport::Kind::Finished:
            activeScan_.reset();
            view_.HideScanProgress();
            view_.RedrawTimelineBars();
            MarkPendingSeek();
            break;
        case DayScanReport::Kind::None:
            break;
    }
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
            // The fixed zoom levels (up to 4 pixels a minute) draw whole minutes; deeper zooms the seconds.
            const bool seconds = minuteWidth > kMinuteBarsUpTo;
            const int x1 = seconds ? Truncate(SecondsOfDay(item->begin) * minuteWidth / 60)
                                   : Truncate((item->begin.hour * 60 + item->begin.minute) * minuteWidth);
            int x2 = 0;
            const int beginKey = DateKey(item->begin), endKey = DateKey(item->end);
            if (endKey == beginKey && seconds)
                x2 = Truncate((SecondsOfDay(item->end) + 1) * minuteWidth / 60);
            else if (endKey == beginKey)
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
