// Exact frame steps on every bound pane. Stopped panes step from the frames they show. Playing panes
// each stop on a frame of their own (their decode threads pace apart by a frame or two), so they first
// land on the instant the leading pane shows (the focused pane when it is bound, else the first bound
// one) and step from there: after n steps every pane shows the frame n frames from that instant.
#include "player_controller.h"

namespace kestrel {

namespace {

// The panes halt side by side: this bounds the wait for all of them together, not for each.
constexpr auto kHaltWait = std::chrono::milliseconds(1000);

}  // namespace

void PlayerController::StepFrame(PlayMode mode) {
    if (IsRunning()) {
        std::vector<PaneControl*> bound;
        for (PaneControl* pane : panes_)
            if (pane != nullptr && pane->BoundChannel() != nullptr) bound.push_back(pane);
        for (PaneControl* pane : bound) pane->SetPlayMode(PlayMode::Stop);
        const auto deadline = std::chrono::steady_clock::now() + kHaltWait;
        for (PaneControl* pane : bound) pane->WaitUntilHalted(deadline);
        PaneControl* focused = FocusedPaneObject();
        PaneControl* leader = nullptr;
        SystemTime instant{};
        if (focused != nullptr && focused->BoundChannel() != nullptr && focused->GetCurrentInstant(&instant))
            leader = focused;
        for (std::size_t i = 0; leader == nullptr && i < bound.size(); ++i)
            if (bound[i]->GetCurrentInstant(&instant)) leader = bound[i];
        // A pane that changes recording opens it: side by side, as a seek of every pane.
        if (leader != nullptr)
            SeekBoundPanesWith([&](PaneControl& pane) {
                if (&pane != leader) pane.SeekToInstant(instant);
            });
    }
    Transport(mode);
}

}  // namespace kestrel
