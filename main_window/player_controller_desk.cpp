// The keys of the daily work that the logic answers: Space and the next or previous channel of the
// single view.
#include "player_controller.h"

namespace kestrel {

// Space stops whatever plays (forward, fast forward, reverse); otherwise it plays, as Play would, once a
// channel is checked.
void PlayerController::PlayOrStop() {
    if (IsRunning()) {
        Stop();
    } else if (CheckedCount() >= 1) {
        Transport(PlayMode::Play);
    }
}

// In the single view the next (+1) or previous (-1) channel of the list takes the pane, wrapping at the
// ends, as a click on that channel's button with Only One would; a grid or an empty view stays as it is.
void PlayerController::StepSingleChannel(int delta) {
    const int count = ChannelCount();
    if (multiView_ || count < 2 || CheckedCount() != 1) return;
    int shown = -1;
    for (int i = 0; i < count; ++i)
        if (view_.ChannelChecked(i)) shown = i;
    const int next = ((shown + delta) % count + count) % count;
    view_.SetChannelChecked(shown, false);
    view_.SetChannelChecked(next, true);
    OnBtnChecked(next, true);
}

}  // namespace kestrel
