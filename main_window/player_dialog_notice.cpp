// The window's notices: one line over the panes that fades (Play with nothing to play).
#include "player_dialog.h"

namespace kestrel {

void PlayerDialog::ShowNotice(const std::string& text) {
    if (notice_ == nullptr) notice_ = new NoticeLine(this);
    // Over the focused pane of the single view, else over the video frame.
    QRect area = videoFrame_ != nullptr && videoFrame_->isVisible() ? videoFrame_->geometry() : rect();
    const int focused = controller_->FocusedPane();
    if (focused >= 0 && focused < PlayerController::kPaneCount && !controller_->IsMultiView()) {
        const PlayArea* pane = Pane(focused);
        if (pane != nullptr && pane->isVisible()) area = QRect(pane->mapTo(this, QPoint(0, 0)), pane->size());
    }
    notice_->ShowLine(QString::fromStdString(text), area);
}

}  // namespace kestrel
