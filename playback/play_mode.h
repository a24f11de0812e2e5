// The play command and state shared by the main window, the panes and the decode channels.
#pragma once

#include <cstdint>

namespace kestrel {

enum class PlayMode : int32_t {
    Closed = 0,  // a decode channel without its decoder
    Idle = 1,
    Play = 2,
    Stop = 3,  // halted at the current frame
    FrameForward = 4,
    FrameBackward = 5,
    FastForward = 6,
    FastBackward = 7,
    // Exact single-frame steps: each command moves one frame (decoded from the key frame before it when
    // stepping back), also across groups of pictures; the frame-step modes above go back by key frames.
    StepForward = 8,
    StepBackward = 9,
};

}  // namespace kestrel
