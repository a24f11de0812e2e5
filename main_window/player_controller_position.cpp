// The position kept across a new binding of the panes: a layout, Lock, another channel in the single
// view, the other view or other checked channels show the instant the active pane showed, to the frame,
// instead of the timeline's time.
#include "player_controller.h"
#include "record_rules.h"

namespace kestrel {
namespace {

// The pane's picture time when it shows a picture of the calendar day.
std::optional<SystemTime> PictureOfDay(PaneControl* pane, const SystemTime& day) {
    SystemTime time{};
    if (pane == nullptr || pane->BoundChannel() == nullptr || !pane->GetPictureTime(&time))
        return std::nullopt;
    if (time.year != day.year || time.month != day.month || time.day != day.day) return std::nullopt;
    return time;
}

}  // namespace

std::optional<SystemTime> PlayerController::ShownPicture() const {
    const SystemTime day = view_.CalendarDay();
    // The active pane's picture, else the focused pane's, else the first pane's that shows one.
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->IsActive())
            if (std::optional<SystemTime> time = PictureOfDay(pane, day)) return time;
    if (std::optional<SystemTime> time = PictureOfDay(FocusedPaneObject(), day)) return time;
    for (PaneControl* pane : panes_)
        if (std::optional<SystemTime> time = PictureOfDay(pane, day)) return time;
    return std::nullopt;
}

void PlayerController::SeekBoundPanesToPicture(const SystemTime& time) {
    SeekBoundPanesWith([&](PaneControl& pane) { pane.SeekToPicture(time); });
}

void PlayerController::AssignChannelsToPanes() {
    // The instant is taken before the new binding closes the panes' files. A seek still pending from an
    // earlier change keeps what it was going to show: the instant it kept, or the timeline's time.
    const std::optional<SystemTime> kept = pendingSeekTick_ != 0 ? keptPicture_ : ShownPicture();
    const int checked = BindCheckedChannels();
    focusedPane_ = 0;
    RefreshControls();
    MarkPendingSeek();
    keptPicture_ = kept;
    ApplySpeedBound(checked);
}

void PlayerController::ClearOtherDaysPictures() {
    const SystemTime day = view_.CalendarDay();
    for (PaneControl* pane : panes_) {
        SystemTime time{};
        if (pane == nullptr || pane->BoundChannel() == nullptr || !pane->GetPictureTime(&time)) continue;
        if (time.year != day.year || time.month != day.month || time.day != day.day) pane->ClearPicture();
    }
}

bool PlayerController::AnythingToPlay() const {
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr && pane->IsFileOpen()) return true;
    // No pane has a recording open: Play moves on to the next recording of a bound channel, if any.
    const SystemTime day = view_.CalendarDay();
    const int t = view_.TimelineSeconds();
    for (PaneControl* pane : panes_) {
        ChannelRecord* channel = pane != nullptr ? pane->BoundChannel() : nullptr;
        if (channel == nullptr) continue;
        for (ListNode* node = channel->FindDayHead(day.year, day.month, day.day); node != nullptr;
             node = ChannelRecord::Next(node))
            if (SecondsOfDay(ChannelRecord::ItemOf(node)->end) >= t) return true;
    }
    return false;
}

}  // namespace kestrel
