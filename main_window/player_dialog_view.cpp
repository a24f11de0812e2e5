// PlayerView: what the window's logic shows through the widgets.
#include "player_dialog.h"
#include "skin_button.h"
#include "timeline_calendar_wrappers.h"

namespace kestrel {
namespace {

// The layout button of what the panes show: the 1-channel button in the single view, the button of the
// multi layout otherwise; 0 without a checked channel.
int CurrentLayoutButton(const PlayerController& controller) {
    if (controller.CheckedCount() == 0) return 0;
    if (!controller.IsMultiView()) return kLayout1;
    // Looks up the command whose layout equals the controller's current multi layout. A layout
    // with no matching command gives 0, and LayoutPopup::MarkLayout treats 0 as marking no button.
    for (const LayoutCommand& command : kLayoutCommands)
        if (command.layout == controller.MultiLayout()) return command.id;
    return 0;
}

// The hour and minute read-outs always show two digits ("08 : 04", never "8 : 4").
QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

// These calendar accessors need calendar_ to be set. The timeline accessors below fall back to 0,
// false or no action when there is no timeline_.
SystemTime PlayerDialog::CalendarDay() const { return calendar_->Day(); }
int PlayerDialog::CalendarDayCount() const { return calendar_->DayCount(); }
void PlayerDialog::SetCalendarDayState(uint32_t disabledDays) { calendar_->SetDayState(disabledDays); }
int PlayerDialog::TimelineMinutes() const { return timeline_ ? timeline_->Time() : 0; }
void PlayerDialog::SetTimelineMinutes(int minutes) {
    if (timeline_) timeline_->SetTime(minutes);
}
int PlayerDialog::TimelineSeconds() const { return timeline_ ? timeline_->Seconds() : 0; }
void PlayerDialog::SetTimelineSeconds(int seconds) {
    if (timeline_) timeline_->SetSeconds(seconds);
}
bool PlayerDialog::ChannelChecked(int index) const { return timeline_ && timeline_->Checked(index); }
void PlayerDialog::SetChannelChecked(int index, bool checked) {
    if (timeline_) timeline_->SetChecked(index, checked);
}
void PlayerDialog::RedrawTimelineBars() {
    if (timeline_) timeline_->RedrawItem();
}
// TwoDigits pads to width 2 with '0', so hour 8 shows as "08" and minute 45 as "45".
void PlayerDialog::SetHourDisplay(int hour) { hourDisplay_->setText(TwoDigits(hour)); }
void PlayerDialog::SetMinuteDisplay(int minute) { minuteDisplay_->setText(TwoDigits(minute)); }

// Full screen is released before the panes are moved and adopted again afterwards, so it always
// wraps the finished arrangement. Panes with index 0 to layout.paneCount - 1 are placed inside
// videoFrame_ and the rest are hidden. With a 4-pane layout, panes 0 to 3 show.
void PlayerDialog::ShowMultiLayout(const Layout& layout) {
    ReleaseFullScreen();
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        PlayArea* pane = Pane(i);
        // A pane is reparented only if it is not already a child of videoFrame_, for example the
        // pane of the previous single view. In Qt a reparented widget becomes hidden, so the
        // show() below is still needed.
        if (pane->parentWidget() != videoFrame_) pane->setParent(videoFrame_);
        if (i < layout.paneCount) {
            const PaneRect& r = layout.rects[std::size_t(i)];
            // PaneRect holds edges, not a size. For left 0, top 0, right 320, bottom 240 the pane
            // gets width 320 and height 240 at (0, 0).
            pane->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            // Multi-view panes are set with SetFullDecode(false); the single view below sets it to
            // true.
            pane->SetFullDecode(false);
            pane->show();
            pane->update();
        } else {
            pane->hide();
        }
    }
    videoFrame_->show();
    AdoptFullScreen();
}

void PlayerDialog::ShowSinglePane(int index, const PaneRect& r) {
    ReleaseFullScreen();
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        PlayArea* pane = Pane(i);
        // Only a pane that is a direct child of the dialog needs hiding here. Panes inside
        // videoFrame_ disappear with it when it is hidden below.
        if (i != index && pane->parentWidget() == this) pane->hide();  // a pane that was single before
    }
    PlayArea* pane = Pane(index);
    // The single pane sits directly on the dialog, and raise() keeps it above the dialog's other
    // children.
    if (pane->parentWidget() != this) pane->setParent(this);
    pane->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    pane->SetFullDecode(true);
    pane->show();
    pane->raise();
    pane->update();
    videoFrame_->hide();
    AdoptFullScreen();
}

// Hiding videoFrame_ also hides the multi-view panes inside it. The focused pane may be a direct
// child of the dialog (single view), so it is hidden on its own, and only when its index is in
// range.
void PlayerDialog::HideAllPanes(int focusedPane) {
    videoFrame_->hide();
    if (focusedPane >= 0 && focusedPane < PlayerController::kPaneCount) Pane(focusedPane)->hide();
}

bool PlayerDialog::MixerMuted() const { return volume_.Muted(); }

void PlayerDialog::ApplyControlStates(const ControlStates& s) {
    for (int id : {kZoom, kSnapshot, kPrint}) Button(id)->setEnabled(s.zoomSnapshotPrint);
    if (extendedMode_) Button(kSmartSearch)->setEnabled(s.smartSearch);
    Button(kMute)->setSkinChecked(s.muteChecked);
    Button(kOnlyOne)->setSkinChecked(s.onlyOneChecked);
    // In extended mode the layout buttons live in layoutPopup_, otherwise in the main window. A
    // button missing from either place is skipped.
    for (std::size_t i = 0; i < kLayoutCommands.size(); ++i) {
        const int id = kLayoutCommands[i].id;
        SkinButton* button = extendedMode_ && layoutPopup_ ? layoutPopup_->Button(id) : Button(id);
        if (button) button->setEnabled(s.layoutButtons[i]);
    }
    if (extendedMode_ && layoutPopup_) layoutPopup_->MarkLayout(CurrentLayoutButton(*controller_));
    for (const auto& [id, slot] : buttons_) {
        if (slot.control->group == ControlGroup::Transport) slot.button->setEnabled(s.transport);
        // Clock-group buttons are usable only while playback is not running.
        if (slot.control->group == ControlGroup::Clock) slot.button->setEnabled(!s.running);
    }
    Button(kPlay)->setSkinChecked(s.playChecked);
    Button(kSkipForward)->setSkinChecked(s.skipForwardChecked);
    Button(kSkipBackward)->setSkinChecked(s.skipBackwardChecked);
    // In Play the stop button stands in the play button's place; a button without pictures stays hidden.
    const ButtonSlot& stop = buttons_.at(kStop);
    const ButtonSlot& play = buttons_.at(kPlay);
    // At most one of Stop and Play is visible. A button that is not dressed stays hidden even when
    // its turn comes.
    stop.button->setVisible(s.stopShown && stop.dressed);
    play.button->setVisible(!s.stopShown && play.dressed);
    if (timeline_)
        for (int part = 0; part < 3; ++part) timeline_->EnableCtrl(part, !s.running);
    calendar_->Enable(!s.running);
    // This comes after the group loop, so while running First and Last stay disabled whatever
    // their group set.
    if (s.running)
        for (int id : {kFirst, kLast}) Button(id)->setEnabled(false);
    speedDisplay_->setText(QString::fromStdString(s.speedText));
    Button(kSpeedPlus)->setToolTip(QString::fromStdString(s.speedPlusTooltip));
    if (adjustPanel_) adjustPanel_->Enable(s.imageAdjust);
}

// Every call updates the bar, but the dialog is moved only when it becomes visible, so repeated
// updates during one scan do not move it.
void PlayerDialog::ShowScanProgress(int position, int maximum) {
    scanProgress_->SetProgress(position, maximum);
    if (scanProgress_->isVisible()) return;
    // Centred over the window where it stands now, which may have moved since the last scan.
    scanProgress_->move(mapToGlobal(rect().center()) -
                        QPoint(scanProgress_->width() / 2, scanProgress_->height() / 2));
    scanProgress_->show();
}

void PlayerDialog::HideScanProgress() { scanProgress_->hide(); }

}  // namespace kestrel
