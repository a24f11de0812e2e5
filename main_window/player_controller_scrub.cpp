// Scrubbing: a drag of the timeline's cursor seeks every bound pane to the key frame nearest the second
// under the pointer through the pane's scrub slot (newest request wins, at most one pending per pane),
// and the second chosen at the release goes the same way, exactly, so it lands after every drag seek.
// A drag that begins while playing (also fast forward or backward) stops the panes and the play clock
// for its length, and the release resumes that state from the chosen second.
#include <utility>

#include "player_controller.h"

namespace kestrel {

namespace {

SystemTime AtSecond(const SystemTime& day, int secondOfDay) {
    return SystemTime{day.year,
                      day.month,
                      0,
                      day.day,
                      static_cast<uint16_t>(secondOfDay / 3600),
                      static_cast<uint16_t>(secondOfDay / 60 % 60),
                      static_cast<uint16_t>(secondOfDay % 60),
                      0};
}

}  // namespace

void PlayerController::ResetScrub() {
    scrubbing_ = false;
    resumeAfterScrub_.reset();
    scrub_.Reset([this](int pane) -> ScrubSlot::Seek {
        PaneControl* control = panes_.at(static_cast<std::size_t>(pane));
        return [control](const ScrubRequest& request) {
            const SystemTime& t = request.time;
            if (request.exact)
                control->SeekTo(t.year, t.month, t.day, t.hour, t.minute, t.second);
            else
                control->SeekToKeyFrame(t);
            if (request.then) control->SetPlayMode(*request.then);
        };
    });
}

void PlayerController::OnScrub(int secondOfDay) {
    if (secondOfDay < 0 || secondOfDay >= kSecondsPerDay) return;
    CancelPendingSeek();  // the drag decides where the panes go
    if (!scrubbing_ && IsRunning()) {
        // The panes hold still under the drag, and the play clock leaves the read-outs to it.
        resumeAfterScrub_ = playState_;
        for (PaneControl* pane : panes_)
            if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(PlayMode::Stop);
        playState_ = PlayMode::Stop;
        RefreshControls();
    }
    scrubbing_ = true;
    SetClock(secondOfDay / 3600, secondOfDay / 60 % 60);
    const ScrubRequest request{AtSecond(view_.CalendarDay(), secondOfDay), false, std::nullopt};
    for (int i = 0; i < kPaneCount; ++i) {
        PaneControl* pane = panes_[static_cast<std::size_t>(i)];
        if (pane != nullptr && pane->BoundChannel() != nullptr) scrub_.Request(i, request);
    }
}

void PlayerController::OnTimeChosen(int secondOfDay) {
    if (secondOfDay < 0 || secondOfDay >= kSecondsPerDay) return;
    if (!scrubbing_) {
        // A click: the deferred seek, like every other change of the time.
        MarkPendingSeek();
        return;
    }
    scrubbing_ = false;
    CancelPendingSeek();
    SetClock(secondOfDay / 3600, secondOfDay / 60 % 60);
    const std::optional<PlayMode> resume = std::exchange(resumeAfterScrub_, std::nullopt);
    const ScrubRequest request{AtSecond(view_.CalendarDay(), secondOfDay), true, resume};
    if (resume) {
        playState_ = *resume;
        RefreshControls();
    }
    for (int i = 0; i < kPaneCount; ++i) {
        PaneControl* pane = panes_[static_cast<std::size_t>(i)];
        if (pane != nullptr && pane->BoundChannel() != nullptr) scrub_.Request(i, request);
    }
}

}  // namespace kestrel
