// The smart-search command of the main window: the area, the range narrowed to the day's recordings,
// and the start of the search on the pane of the single view.
#include <QTime>

#include "player_dialog.h"
#include "record_rules.h"
#include "search_dialogs.h"
#include "search_range.h"

namespace kestrel {

void PlayerDialog::CreateSmartSearch() {
    searchWait_ = new SearchWaitDialog(this);
    smartSearch_ = std::make_unique<SmartSearch>(this, searchWait_.data());
    searchWait_->SetStopHandler([this] { smartSearch_->Stop(); });
}

void PlayerDialog::DestroySmartSearch() {
    // Stops a running search while its pane still exists; its done message then goes nowhere.
    smartSearch_.reset();
    searchPane_.reset();
}

void PlayerDialog::OnSmartSearch() {
    if (!extendedMode_ || !smartSearch_) return;
    if (smartSearch_->Running()) {
        searchWait_->raise();
        searchWait_->activateWindow();
        return;
    }
    if (controller_->IsMultiView()) return;
    PlayArea* pane = Pane(controller_->FocusedPane());
    SystemTime now{};
    if (pane == nullptr || pane->BoundChannel() == nullptr || !pane->IsFileOpen() ||
        !pane->GetCurrentTime(&now))
        return;

    SearchArea area;
    if (pane->IsZoomed()) {
        const ZoomRect zoom = pane->ZoomRectangle();
        area = SearchArea{zoom.left, zoom.top, zoom.right, zoom.bottom};
    } else {
        if (!AskSearchQuestion(this, kSearchAreaQuestion)) return;
        int width = 0, height = 0;
        if (!pane->GetVideoSize(width, height)) width = 320, height = 240;
        area = SearchArea{0, 0, width, height};
    }

    // The play clock and the deferred seek would move the pane while the worker seeks it.
    OnCommand(kStop);
    controller_->CancelPendingSeek();

    SearchRangeDialog range(this, QTime(now.hour, now.minute, 0), QTime(23, 59, 59));
    if (range.exec() != QDialog::Accepted) return;
    // The pane may have lost its channel while the dialog was open.
    ChannelRecord* record = pane->BoundChannel();
    if (record == nullptr) return;
    int begin = range.Begin().msecsSinceStartOfDay() / 1000;
    int end = range.End().msecsSinceStartOfDay() / 1000;
    std::vector<RecordingSpan> spans;
    for (const RecordItem& item : record->DayItems(now.year, now.month, now.day))
        spans.push_back(RecordingSpan{SecondsOfDay(item.begin), SecondsOfDay(item.end)});
    NarrowSearchRange(spans, begin, end);

    const auto at = [&now](int second) {
        return SystemTime{now.year,
                          now.month,
                          now.dayOfWeek,
                          now.day,
                          static_cast<uint16_t>(second / 3600),
                          static_cast<uint16_t>(second % 3600 / 60),
                          static_cast<uint16_t>(second % 60),
                          0};
    };
    const SystemTime beginTime = at(begin);
    const SystemTime endTime = at(end);
    searchPane_ = std::make_unique<PlayAreaSearchPane>(pane);
    smartSearch_->Start(searchPane_.get(), &beginTime, &endTime, &area);  // a refusal is not reported
}

}  // namespace kestrel
