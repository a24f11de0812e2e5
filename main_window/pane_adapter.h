// A pane as the window's logic sees it: PaneControl calls passed on to the PlayArea.
#pragma once

#include "play_area.h"
#include "player_controller.h"

namespace kestrel {

class PaneAdapter final : public PaneControl {
public:
    explicit PaneAdapter(PlayArea* pane) : pane_(pane) {}
    void BindChannel(ChannelRecord* record) override { pane_->BindChannel(record); }
    ChannelRecord* BoundChannel() const override { return pane_->BoundChannel(); }
    int SeekTo(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) override {
        return pane_->SeekTo(y, mo, d, h, mi, s);
    }
    bool GetCurrentTime(SystemTime* time) override { return pane_->GetCurrentTime(time); }
    void SetPlayMode(PlayMode mode) override { pane_->SetPlayMode(mode); }
    void SetSpeed(double factor) override { pane_->SetSpeed(factor); }
    void PlayFrom(const SystemTime& time, PlayMode mode) override { pane_->PlayFrom(time, mode); }
    bool IsFileOpen() override { return pane_->IsFileOpen(); }
    void MakeActive() override { pane_->MakeActive(); }
    void EnableImageAdjust(bool enable) override { pane_->EnableImageAdjust(enable); }

private:
    PlayArea* pane_;
};

}  // namespace kestrel
