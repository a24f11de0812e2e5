// What the Snap button does with the focused pane: one picture in single mode, the plan of a series in
// continuous mode.
#pragma once

#include <ppi.h>

#include <string>

#include "continuous_capture.h"
#include "snapshot_settings.h"

namespace kestrel {

class PlayArea;

// Saves the pane's picture as "<folder>/<channel name>_<yyyymmdd>_<hhmmss>.jpg" of `time`, or as its
// first free numbered copy (-2, -3, ...) when that name is taken. Returns the path written, or "" when
// nothing was written (a missing folder, no picture); a failure is not reported otherwise.
std::string TakeSingleSnapshot(PlayArea& pane, const SnapshotSettings& settings, const SystemTime& time);

// The series that the settings ask for around the frame on show of a pane playing `recordPath`.
CapturePlan PlanCapture(const SnapshotSettings& settings, const std::string& recordPath);

}  // namespace kestrel
