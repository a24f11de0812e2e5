// The picture-adjustment panel: a skinned pop-up with nine buttons (brightness, contrast and sharpness
// down and up, mirror, negative, default). It owns the adjustment's settings and makes them the
// process-wide ones for as long as it exists; every change that alters the picture asks its owner to
// re-render the adjusted pane (repaintRequested), which runs the adjustment callback on the current
// picture again.
#pragma once

#include <memory>

#include "adjust_frame.h"
#include "play_area.h"
#include "popups.h"

namespace kestrel {

class AdjustPanel : public SkinPopup {
    Q_OBJECT

public:
    AdjustPanel(QWidget* owner, bool extendedMode);
    // Stops being the process-wide settings (waiting for a running callback), then frees the buffers.
    ~AdjustPanel() override;

    // Switches the adjustment on or off (the single view, not playing). When it changes: the settings'
    // `enabled`, the nine buttons and a repaint request.
    void Enable(bool on);
    bool IsEnabled() const { return enabled_; }

    // The panel's own commands, 1052..1060. They are dispatched here and never reach the main window,
    // whose volume buttons share the ids 1059 and 1060. Ignored while the panel is disabled.
    void OnCommand(int id);

    // Installs or removes the adjustment callback on `pane` (GUI thread). A pane that gives the callback
    // up first shows its unprocessed picture (rendered once with the adjustment off; the settings are
    // kept), so no processed picture stays on it or in a later snapshot and the shared backup is free
    // for the next pane; give it up on every other pane before one takes it. A pane that takes the
    // callback shows the kept settings at once, also while paused.
    void SwitchPane(PlayArea& pane, bool on);

    const AdjustSettings& Settings() const { return *settings_; }

signals:
    // The adjusted pane's current picture has to be rendered again through the callback. Emitted on the
    // GUI thread; a click's request runs under the busy cursor, so the receiver re-renders at once
    // (direct connection).
    void repaintRequested();

private:
    void RequestRepaint(bool busy);

    std::unique_ptr<AdjustSettings> settings_;
    bool enabled_ = false;
};

}  // namespace kestrel
