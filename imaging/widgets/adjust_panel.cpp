/*
 * Implements the adjustment panel. The constructor creates the settings, makes them process-wide
 * and wires the nine buttons, which start disabled, to OnCommand. Enable switches the settings and
 * buttons together; OnCommand steps or toggles the settings and asks for a repaint under the busy
 * cursor only when something changed. SwitchPane renders once with the adjustment off, so a pane
 * that gives up the callback shows its restored picture.
 */
#include "adjust_panel.h"

#include <QGuiApplication>

#include "control_table.h"
#include "res_string.h"
#include "skin_button.h"

namespace kestrel {
namespace {

// The wait cursor for the lifetime of the guard (GUI thread).
class BusyCursor {
public:
    // Override cursors stack, so each guard's restore undoes exactly its own set.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

AdjustPanel::AdjustPanel(QWidget* owner, bool extendedMode)
    : SkinPopup(owner, extendedMode, ControlWindow::AdjustPanel),
      settings_(std::make_unique<AdjustSettings>()) {
    // Registered before any button can issue a command.
    SetAdjustSettings(settings_.get());
    for (const auto& [id, button] : buttons_) {
        button->setEnabled(false);
        // Looked up in the panel's window: ids 1059 and 1060 also number the main window's volume
        // buttons, whose tooltips a Main lookup would return.
        if (const ControlInfo* control = FindControl(id, ControlWindow::AdjustPanel);
            control && control->tooltip)
            button->setToolTip(QString::fromStdString(LoadResString(control->tooltip)));
        connect(button, &SkinButton::command, this, &AdjustPanel::OnCommand);
    }
}

// The settings' destructor stops them being the process-wide ones (when they still are) and waits for a
// callback running on them before the buffers go.
AdjustPanel::~AdjustPanel() = default;

void AdjustPanel::Enable(bool on) {
    // A repeated call emits no repaint.
    if (on == enabled_) return;
    enabled_ = on;
    settings_->SetEnabled(on);
    for (const auto& [id, button] : buttons_) button->setEnabled(on);
    RequestRepaint(false);
}

void AdjustPanel::OnCommand(int id) {
    if (!enabled_) return;
    // Defaults to true, so toggles and reset always repaint; only the steppers report a step at
    // its limit.
    bool changed = true;
    switch (id) {
        case kBrightnessMinus:
            changed = settings_->StepBrightness(-1);
            break;
        case kBrightnessPlus:
            changed = settings_->StepBrightness(1);
            break;
        case kContrastMinus:
            changed = settings_->StepContrast(-1);
            break;
        case kContrastPlus:
            changed = settings_->StepContrast(1);
            break;
        case kSharpnessMinus:
            changed = settings_->StepSharpness(-1);
            break;
        case kSharpnessPlus:
            changed = settings_->StepSharpness(1);
            break;
        case kMirror:
            settings_->ToggleMirror();
            break;
        case kNegative:
            settings_->ToggleNegative();
            break;
        case kAdjustDefault:
            settings_->ResetToDefaults();  // always repaints, also when nothing was set
            break;
        default:
            // Unknown ids return before any repaint.
            return;
    }
    if (changed) RequestRepaint(true);
}

void AdjustPanel::SwitchPane(PlayArea& pane, bool on) {
    if (pane.ImageAdjustEnabled() == on) return;
    if (on) {
        pane.EnableImageAdjust(true);
        if (enabled_) pane.RenderCurrent();
        return;
    }
    // With `enabled` briefly off, the render restores the marked picture from the backup; turning
    // it back on keeps the settings for the next pane.
    if (settings_->Values().enabled) {
        settings_->SetEnabled(false);
        pane.RenderCurrent();  // restores the picture and frees the backup
        settings_->SetEnabled(true);
    } else {
        pane.RenderCurrent();
    }
    // The callback is removed only after the restoring render has gone through it.
    pane.EnableImageAdjust(false);
}

void AdjustPanel::RequestRepaint(bool busy) {
    if (!busy) {
        emit repaintRequested();
        return;
    }
    // The cursor lives through the emit, since the receiver re-renders inside it.
    const BusyCursor cursor;
    emit repaintRequested();
}

}  // namespace kestrel
