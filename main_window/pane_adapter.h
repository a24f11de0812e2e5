// A pane as the window's logic sees it: PaneControl calls passed on to the PlayArea.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "play_area.h"
#include "player_controller.h"

namespace kestrel {

// Forwards each PaneControl call to the wrapped PlayArea, which must outlive the adapter. Both the
// picture-time pair and the instant pair map to the pane's picture-time calls, so a step while
// playing lands exactly where a new binding would.
class PaneAdapter final : public PaneControl {
public:
    // `switchAdjust` turns the pane's adjust hook on or off in the window's order (null: directly).
    explicit PaneAdapter(PlayArea* pane, std::function<void(PlayArea*, bool)> switchAdjust = {})
        : pane_(pane), switchAdjust_(std::move(switchAdjust)) {}
    void BindChannel(ChannelRecord* record) override { pane_->BindChannel(record); }
    ChannelRecord* BoundChannel() const override { return pane_->BoundChannel(); }
    int SeekTo(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) override {
        return pane_->SeekTo(y, mo, d, h, mi, s);
    }
    // Declaring any-thread seeks lets the controller seek all bound panes side by side.
    bool SeeksFromAnyThread() const override { return true; }
    bool GetCurrentTime(SystemTime* time) override { return pane_->GetCurrentTime(time); }
    bool GetPictureTime(SystemTime* time) override { return pane_->GetPictureTime(time); }
    int SeekToPicture(const SystemTime& time) override { return pane_->SeekToPicture(time); }
    // Active only when this pane is the one PlayArea reports as program-wide active.
    bool IsActive() const override { return PlayArea::ActivePane() == pane_; }
    // Closing the recording is what makes the pane's picture go at once.
    void ClearPicture() override { pane_->CloseFile(); }
    bool GetCurrentInstant(SystemTime* time) override { return pane_->GetPictureTime(time); }
    int SeekToInstant(const SystemTime& time) override { return pane_->SeekToPicture(time); }
    bool WaitUntilHalted(std::chrono::steady_clock::time_point deadline) override {
        // Turns the absolute deadline into the milliseconds left, rounded up, so a deadline 0.4 ms
        // away still waits 1 ms. A deadline already past becomes a zero wait, not a negative one.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return pane_->WaitUntilHalted(std::max(left, std::chrono::milliseconds(0)));
    }
    void SetPlayMode(PlayMode mode) override { pane_->SetPlayMode(mode); }
    void SetSpeed(double factor) override { pane_->SetSpeed(factor); }
    void PlayFrom(const SystemTime& time, PlayMode mode) override { pane_->PlayFrom(time, mode); }
    bool IsFileOpen() override { return pane_->IsFileOpen(); }
    void MakeActive() override { pane_->MakeActive(); }
    void EnableImageAdjust(bool enable) override {
        // With a hook given, the window switches the pane in its own order; without one, the pane
        // switches itself.
        if (switchAdjust_)
            switchAdjust_(pane_, enable);
        else
            pane_->EnableImageAdjust(enable);
    }

private:
    PlayArea* pane_;
    std::function<void(PlayArea*, bool)> switchAdjust_;
};

}  // namespace kestrel
