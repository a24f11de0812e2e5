// The main window's side of the picture adjustment: the panel, the adjust hook of every pane, and the
// order in which a pane takes and gives up the hook.
#include <QPoint>

#include "adjust_frame.h"
#include "player_dialog.h"
#include "skin_profile.h"

namespace kestrel {

void PlayerDialog::CreateAdjustPanel(SkinMode mode) {
    adjustPanel_ = new AdjustPanel(this, extendedMode_);
    AnchorPopup(adjustPanel_, QPoint(ReadSkinInt(u"magic_x"), ReadSkinInt(u"magic_y")));
    DressPopup(adjustPanel_, "magic_back_image", mode);
    // The panel dispatches its own buttons (its ids 1059 and 1060 are also the volume buttons' here);
    // what reaches the window is the request to show the change.
    connect(adjustPanel_, &AdjustPanel::repaintRequested, this, &PlayerDialog::RenderAdjustedPane);
    // The search slot keeps whatever the motion search installed.
    PlayArea::SetImageCallbacks(&AdjustFrameCallback, PlayArea::SearchHook());
}

// The adjusted pane is the focused one in the single view; it shows the change once its current picture
// has gone through the hook again.
void PlayerDialog::RenderAdjustedPane() {
    if (exiting_ || controller_->IsMultiView()) return;
    const int focused = controller_->FocusedPane();
    if (focused < 0 || focused >= PlayerController::kPaneCount) return;
    if (PlayArea* pane = panes_[std::size_t(focused)].get(); pane && pane->ImageAdjustEnabled())
        pane->RenderCurrent();
}

// The panel knows the order in which a pane gives the hook up or takes it; without a panel (before the
// pop-ups exist) the hook changes alone.
void PlayerDialog::SwitchPaneAdjust(PlayArea* pane, bool on) {
    if (adjustPanel_)
        adjustPanel_->SwitchPane(*pane, on);
    else
        pane->EnableImageAdjust(on);
}

}  // namespace kestrel
