// The day and picture-time read-out, the key commands of the daily work and the key help (F1).
#include "key_help.h"
#include "player_dialog.h"
#include "timeline_calendar_wrappers.h"

namespace kestrel {

void PlayerDialog::CreateDeskReadOut() {
    deskReadOut_ = std::make_unique<DeskReadOut>(
        this,
        [this] {
            if (!calendar_) return QDate();
            const SystemTime day = CalendarDay();
            return QDate(day.year, day.month, day.day);
        },
        [this] { return ActivePictureClock(); },
        [this] {
            if (!CaptureRunning() && controller_->CurrentControlStates().setPlayPosition)
                OnCommand(kSetPlayPosition);
        });
}

std::optional<PictureClock> PlayerDialog::ActivePictureClock() const {
    const int focused = controller_->FocusedPane();
    if (exiting_ || focused < 0 || focused >= PlayerController::kPaneCount || !panes_[std::size_t(focused)])
        return std::nullopt;
    PlayArea* pane = Pane(focused);
    if (pane->isHidden() || pane->BoundChannel() == nullptr) return std::nullopt;
    PictureClock clock;
    if (!pane->GetPictureTime(&clock.time, &clock.frame)) return std::nullopt;
    return clock;
}

// A key command obeys the state of the control it stands for: a layout key works while its button would.
void PlayerDialog::OnKeyCommand(int id) {
    const ControlStates states = controller_->CurrentControlStates();
    for (std::size_t i = 0; i < kLayoutCommands.size(); ++i)
        if (kLayoutCommands[i].id == id && !states.layoutButtons[i]) return;
    if (id == kSetPlayPosition && !states.setPlayPosition) return;
    OnCommand(id);
}

bool PlayerDialog::OnDeskCommand(int id) {
    switch (id) {
        case kShowKeys:
            ShowKeyHelp();
            return true;
        case kNextDay:
            StepDay(1);
            return true;
        case kPreviousDay:
            StepDay(-1);
            return true;
        default:
            return false;
    }
}

// The calendar's next or previous day, as a click on it would choose; not while playing (the calendar
// is disabled then).
void PlayerDialog::StepDay(int days) {
    if (!calendar_ || controller_->IsRunning()) return;
    const SystemTime day = CalendarDay();
    const QDate next = QDate(day.year, day.month, day.day).addDays(days);
    if (!next.isValid()) return;
    calendar_->SetCurSel(next.year(), next.month(), next.day());
    controller_->LoadDayRecords(false);
    SyncSharedState();
    deskReadOut_->Refresh();
}

void PlayerDialog::ShowKeyHelp() {
    if (auto* open = findChild<KeyHelpDialog*>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* help = new KeyHelpDialog(this, CurrentLanguage());
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->show();
}

}  // namespace kestrel
