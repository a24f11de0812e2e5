// Snap and its setup: a single snapshot of the focused pane, or a continuous snapshot taken on a worker
// thread while the window waits with its other commands disabled; the shutter sound; the Ext menu's
// "Setup".
#include <QPointer>

#include "continuous_capture.h"
#include "player_dialog.h"
#include "res_string.h"
#include "shutter_sound.h"
#include "skin_button.h"
#include "snapshot_actions.h"
#include "snapshot_settings.h"
#include "snapshot_setup_dialog.h"
#include "timeline_calendar_wrappers.h"

namespace kestrel {

namespace {

constexpr int kCaptureProgressTitle = 70;  // "Saving snapshots, please wait ..."

}  // namespace

struct SnapshotState {
    SnapshotSettings* settings = nullptr;
    ShutterSound* shutter = nullptr;
    SnapshotSettings ownSettings;  // without injected settings
    SilentShutter silence;         // without an injected sound

    // The capture running, its pane, and what the window had before it.
    std::unique_ptr<CaptureJob> job;
    int pane = -1;
    std::optional<PlayMode> resumeState;  // the window's running play state, resumed afterwards
    PlayMode paneState = PlayMode::Idle;
    std::vector<std::pair<QPointer<QWidget>, bool>> enabled;  // widgets disabled meanwhile
    QPointer<ScanProgressDialog> progress;
};

void PlayerDialog::CreateSnapshotState(SnapshotSettings* settings, ShutterSound* shutter) {
    snapshot_ = std::make_shared<SnapshotState>();
    if (settings == nullptr) snapshot_->ownSettings = DefaultSnapshotSettings();
    snapshot_->settings = settings != nullptr ? settings : &snapshot_->ownSettings;
    snapshot_->shutter = shutter != nullptr ? shutter : &snapshot_->silence;
}

bool PlayerDialog::CaptureRunning() const { return snapshot_ && snapshot_->job != nullptr; }

void PlayerDialog::ShowSnapshotSetup() {
    SnapshotSetupDialog dialog(*snapshot_->settings, this);
    dialog.exec();
}

void PlayerDialog::Snapshot() {
    SnapshotState& state = *snapshot_;
    if (state.job) {
        state.job->RequestStop();  // after the frame being saved
        return;
    }
    const int p = controller_->FocusedPane();
    if (p < 0 || p >= PlayerController::kPaneCount) return;
    PlayArea* pane = Pane(p);
    SystemTime time{};
    if (pane == nullptr || !pane->GetCurrentTime(&time)) return;  // no sound either
    if (state.settings->mode != 0) {
        StartCapture(p);
        return;
    }
    TakeSingleSnapshot(*pane, *state.settings, time);
    state.shutter->Play();  // also when nothing could be written
}

void PlayerDialog::StartCapture(int p) {
    SnapshotState& state = *snapshot_;
    PlayArea* pane = Pane(p);
    state.pane = p;
    state.shutter->Play();  // once for the whole series
    // Playback stops first; the window plays on afterwards from the pane's frame.
    state.resumeState.reset();
    if (controller_->IsRunning()) {
        state.resumeState = controller_->PlayState();
        controller_->OnCommand(kStop);
        SyncSharedState();
    }
    state.paneState = pane->Channel().State();
    pane->HoldRecordEnd(true);
    playClock_.stop();
    deferredSeek_.stop();
    EnableForCapture(false);

    if (!state.progress) {
        state.progress = new ScanProgressDialog(this);
        state.progress->setWindowTitle(QString::fromStdString(LoadResString(kCaptureProgressTitle)));
    }
    state.progress->SetProgress(0, 1);
    state.progress->move(mapToGlobal(rect().center()) -
                         QPoint(state.progress->width() / 2, state.progress->height() / 2));
    state.progress->show();

    // The worker reports through queued calls; they are dropped once the window is gone, and a late
    // one finds no job.
    QPointer<ScanProgressDialog> progress = state.progress;
    state.job = std::make_unique<CaptureJob>(
        std::make_unique<PaneCaptureTarget>(*pane),
        PlanCapture(*state.settings, pane->GetCurrentRecordPath()),
        [this, progress](int saved, int total) {
            QMetaObject::invokeMethod(
                this,
                [progress, saved, total] {
                    if (progress) progress->SetProgress(saved, total);
                },
                Qt::QueuedConnection);
        },
        [this](const CaptureResult&) {
            QMetaObject::invokeMethod(
                this, [this] { FinishCapture(); }, Qt::QueuedConnection);
        });
}

void PlayerDialog::EnableForCapture(bool enable) {
    SnapshotState& state = *snapshot_;
    if (!enable) {
        std::vector<QWidget*> widgets;
        for (const auto& [id, slot] : buttons_)
            if (id != kSnapshot) widgets.push_back(slot.button);
        for (QWidget* popup : {static_cast<QWidget*>(layoutPopup_), static_cast<QWidget*>(adjustPanel_),
                               calendar_ ? calendar_->Popup() : nullptr})
            widgets.push_back(popup);
        for (const auto& pane : panes_) widgets.push_back(pane.get());
        widgets.push_back(volumeSlider_);
        for (QWidget* widget : widgets) {
            if (widget == nullptr) continue;
            state.enabled.emplace_back(widget, widget->isEnabled());
            widget->setEnabled(false);
        }
        if (timeline_)
            for (int part = 0; part < 3; ++part) timeline_->EnableCtrl(part, false);
        if (calendar_) calendar_->Enable(false);
        if (extMenu_) extMenu_->hide();
        return;
    }
    for (auto& [widget, enabled] : state.enabled)
        if (widget) widget->setEnabled(enabled);
    state.enabled.clear();
}

void PlayerDialog::FinishCapture() {
    SnapshotState& state = *snapshot_;
    if (!state.job || exiting_) return;
    state.job->Join();
    state.job.reset();
    PlayArea* pane = Pane(state.pane);
    pane->HoldRecordEnd(false);
    if (state.progress) state.progress->hide();
    EnableForCapture(true);
    // The pane is back on its frame; it takes up the state it had.
    if (state.resumeState) {
        switch (*state.resumeState) {
            case PlayMode::FastForward:
                controller_->OnCommand(kSkipForward);
                break;
            case PlayMode::FastBackward:
                controller_->OnCommand(kSkipBackward);
                break;
            default:
                controller_->OnCommand(kPlay);
                break;
        }
    } else if (state.paneState == PlayMode::Stop) {
        pane->SetPlayMode(PlayMode::Stop);
    }
    controller_->RefreshControls();
    SyncSharedState();
    playClock_.start();
    deferredSeek_.start();
}

void PlayerDialog::StopCapture() {
    if (!CaptureRunning()) return;
    snapshot_->job->RequestStop();
    snapshot_->job->Join();
    FinishCapture();
}

}  // namespace kestrel
