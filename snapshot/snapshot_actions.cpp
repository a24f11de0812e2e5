/*
 * Turns the Snap settings into action: either one picture, named from the pane's channel and the
 * given time and saved under a free name, or the plan of a continuous series.
 */
#include "snapshot_actions.h"

#include "play_area.h"
#include "snapshot_naming.h"

namespace kestrel {

std::string TakeSingleSnapshot(PlayArea& pane, const SnapshotSettings& settings, const SystemTime& time) {
    const std::string path =
        SnapshotPath(settings.Folder(), ChannelNameOfRecordPath(pane.GetCurrentRecordPath()), time);
    return SaveSnapshotWithoutOverwriting(path,
                                          [&pane](const char* file) { return pane.SaveSnapshot(file); });
}

CapturePlan PlanCapture(const SnapshotSettings& settings, const std::string& recordPath) {
    CapturePlan plan;
    plan.folder = settings.Folder();
    plan.name = ChannelNameOfRecordPath(recordPath);
    // A disabled side asks for no frames, whatever its count holds.
    plan.before = settings.optionAEnabled != 0 ? int(settings.optionAFrames) : 0;
    plan.after = settings.optionBEnabled != 0 ? int(settings.optionBFrames) : 0;
    return plan;
}

}  // namespace kestrel
