// The main window's events, messages and painting, and the pop-ups it opens.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "player_dialog.h"
#include "skin_button.h"
#include "timeline_calendar_wrappers.h"
#include "window_message.h"

namespace kestrel {

// Events ---------------------------------------------------------------------------------------

bool PlayerDialog::event(QEvent* event) {
    // Ordinary events, and every event while exiting, take the default path.
    auto* message = dynamic_cast<WindowMessageEvent*>(event);
    if (message == nullptr || exiting_) return QDialog::event(event);
    // A continuous snapshot steps the focused pane: no view change or seek meanwhile.
    if (CaptureRunning() &&
        (dynamic_cast<PaneDoubleClickMessage*>(message) || dynamic_cast<GotoTimeMessage*>(message)))
        return true;
    if (auto* doubleClick = dynamic_cast<PaneDoubleClickMessage*>(message)) {
        controller_->OnPaneDoubleClick(doubleClick->Pane());
    } else if (dynamic_cast<DateSelectedMessage*>(message)) {
        controller_->LoadDayRecords(false);
    } else if (auto* deactivated = dynamic_cast<PopupDeactivatedMessage*>(message)) {
        OnPopupDeactivated(deactivated->Activated(), deactivated->Popup());
    } else if (auto* gotoTime = dynamic_cast<GotoTimeMessage*>(message)) {
        controller_->OnGotoTime(gotoTime->SecondsOfDay());
    } else {
        return QDialog::event(event);
    }
    // Every handled message ends with the shared state pushed out.
    SyncSharedState();
    return true;
}

void PlayerDialog::paintEvent(QPaintEvent* event) {
    // Without a background the dialog paints as usual.
    if (background_.isNull()) return QDialog::paintEvent(event);
    QPainter painter(this);
    // Without the first logo only the background is drawn, even if later logos loaded.
    if (logos_[0].isNull()) {
        painter.drawImage(QPoint(0, 0), background_, rect());
        return;
    }
    // The composed background is cached and rebuilt only when the size changes; black fills what
    // the background does not cover.
    if (backBuffer_.size() != size()) {
        backBuffer_ = QImage(size(), QImage::Format_RGB32);
        backBuffer_.fill(Qt::black);
        QPainter compose(&backBuffer_);
        compose.drawImage(QPoint(0, 0), background_);
        for (std::size_t i = 0; i < logos_.size(); ++i)
            if (!logos_[i].isNull()) compose.drawImage(logoPositions_[i], logos_[i]);
    }
    painter.drawImage(QPoint(0, 0), backBuffer_);
}

void PlayerDialog::keyPressEvent(QKeyEvent* event) {
    // Escape returns zoomed panes to their whole pictures; Enter does nothing in the main window.
    if (event->key() == Qt::Key_Escape) {
        OnCommand(kEscapeKey);
        event->accept();
        return;
    }
    // Accepting stops QDialog's default button handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PlayerDialog::closeEvent(QCloseEvent* event) {
    // The window closes only through the exit button (or the program's exit path).
    if (!exiting_) event->ignore();
}

void PlayerDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Gaining activation makes the focused pane active; losing it clears the audio channel.
    if (event->type() != QEvent::ActivationChange || exiting_) return;
    if (isActiveWindow()) {
        const int focused = controller_->FocusedPane();
        if (focused >= 0 && focused < PlayerController::kPaneCount) Pane(focused)->MakeActive();
    } else {
        PlayChannel::ClearAudioChannel();
    }
}

void PlayerDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    // Posted, not handled here, so event() applies its snapshot check to double-clicks too.
    if (videoFrame_->geometry().contains(event->position().toPoint()))
        QCoreApplication::postEvent(this, new PaneDoubleClickMessage(controller_->FocusedPane()));
    event->accept();
}

// Pop-ups --------------------------------------------------------------------------------------

void PlayerDialog::ShowClassicPanel(bool calendar) {
    // Classic mode only: the two buttons act as a pair, and exactly one of calendar and adjust
    // panel shows.
    if (extendedMode_) return;
    QWidget* popup = calendar_->Popup();
    Button(kShowCalendar)->setSkinChecked(calendar);
    Button(kShowAdjust)->setSkinChecked(!calendar);
    if (calendar) {
        adjustPanel_->hide();
        if (popup && !popup->isVisible()) popup->show();
    } else {
        if (popup) popup->hide();
        if (!adjustPanel_->isVisible()) adjustPanel_->show();
    }
}

void PlayerDialog::TogglePanel(QWidget* show, std::initializer_list<QWidget*> hide) {
    // Extended mode only: a visible panel hides; otherwise the others hide and this one is shown
    // in front and activated.
    if (!extendedMode_ || show == nullptr) return;
    if (show->isVisible()) {
        show->hide();
        return;
    }
    for (QWidget* other : hide)
        if (other) other->hide();
    show->show();
    show->raise();
    show->activateWindow();
}

void PlayerDialog::OnPopupDeactivated(QObject* activated, QObject* popup) {
    // The message's window must still be one of this window's pop-ups before it is touched (a deleted
    // one arrives as null).
    QWidget* known = nullptr;
    for (QWidget* candidate :
         {calendar_->Popup(), static_cast<QWidget*>(adjustPanel_), static_cast<QWidget*>(layoutPopup_)})
        if (candidate != nullptr && candidate == popup) known = candidate;
    // Ignored in the classic mode and for pop-ups already hidden.
    if (!extendedMode_ || known == nullptr || !known->isVisible()) return;
    // Focus passing to the scan progress dialog keeps the pop-up open and gives it focus back; any
    // other activation hides it.
    if (activated != nullptr && activated == scanProgress_) {
        known->activateWindow();
        return;
    }
    known->hide();
}

void PlayerDialog::ShowExtMenu() {
    if (!extMenu_) return;
    // These two commands need at least one checked channel.
    for (QAction* action : extMenu_->actions())
        if (const int id = action->data().toInt(); id == kSetPlayPosition || id == kEvidenceSheet)
            action->setEnabled(controller_->CheckedCount() >= 1);
    for (QAction* action : extMenu_->actions())
        if (action->data().toInt() == kStretchToPane) action->setChecked(PlayArea::StretchToPane());
    const SkinButton* ext = Button(kExtMenu);
    // right()+1 is the first pixel past the Ext button, so the menu opens along its right edge.
    extMenu_->popup(mapToGlobal(QPoint(ext->geometry().right() + 1, ext->geometry().top())));
}

void PlayerDialog::ShowPlayPositionDialog() {
    int hour = 0, minute = 0, second = 0;
    // The controller fills in the starting time; the dialog also shows the read-out's day.
    controller_->PlayPositionStart(hour, minute, second);
    SetPlayPositionDialog dialog(this, QTime(hour, minute, second),
                                 FormatDeskDay(deskReadOut_->DayOf(), CurrentLanguage()));
    // Cancelling leaves the play position unchanged.
    if (dialog.exec() != QDialog::Accepted) return;
    const QTime time = dialog.Time();
    controller_->SetPlayPosition(time.hour(), time.minute(), time.second());
}

}  // namespace kestrel
