// Ext menu "Evidence Sheet...": the playing panes are stopped, every visible pane's picture is taken with
// its recording, the recordings hashed and the sheet written; then the window plays on as before.
#include <QFileDialog>
#include <QMessageBox>
#include <chrono>
#include <optional>

#include "pane_evidence.h"
#include "play_area.h"
#include "player_dialog.h"
#include "res_string.h"

namespace kestrel {

namespace {

constexpr int kSheetTitle = 150;     // "Evidence Sheet"
constexpr int kSheetFailed = 152;    // "The evidence sheet was not made: %s"
constexpr int kNoPanePicture = 153;  // "No pane shows a picture."
constexpr auto kHaltTimeout = std::chrono::seconds(5);

QString SheetText(int id) { return QString::fromStdString(LoadResString(id)); }

}  // namespace

SheetResult PlayerDialog::MakeEvidenceSheet(const QString& pdfPath) {
    // Playback stops first, so that each picture and its time belong together; the window plays on
    // afterwards from the panes' frames.
    std::optional<PlayMode> resume;
    if (controller_->IsRunning()) {
        resume = controller_->PlayState();
        controller_->OnCommand(kStop);
        SyncSharedState();
    }
    std::vector<std::pair<PlayArea*, PlayMode>> stopped;  // panes playing on their own
    std::vector<std::unique_ptr<PrintSource>> sources;
    std::vector<SheetSource> sheetSources;
    for (int p = 0; p < PlayerController::kPaneCount; ++p) {
        PlayArea* pane = Pane(p);
        if (pane == nullptr || !pane->isVisible() || !pane->IsFileOpen()) continue;
        if (const PlayMode state = pane->Channel().State();
            state == PlayMode::Play || state == PlayMode::FastForward || state == PlayMode::FastBackward) {
            stopped.emplace_back(pane, state);
            pane->SetPlayMode(PlayMode::Stop);
        }
        pane->Channel().WaitUntilHalted(kHaltTimeout);
        sources.push_back(MakePanePrintSource(*pane));
        sheetSources.push_back({p + 1, sources.back().get()});
    }
    playClock_.stop();
    deferredSeek_.stop();
    // Nothing of the window acts while the recordings are hashed.
    setEnabled(false);

    std::vector<SheetEntry> entries = CaptureSheetEntries(sheetSources);
    SheetResult result;
    if (entries.empty())
        result.error = SheetText(kNoPanePicture);
    else
        result = kestrel::MakeEvidenceSheet(this, pdfPath, CurrentSheetHeader(), entries);

    setEnabled(true);
    if (exiting_) return result;
    if (resume) {
        switch (*resume) {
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
    } else {
        for (const auto& [pane, state] : stopped) pane->SetPlayMode(state);
    }
    controller_->RefreshControls();
    SyncSharedState();
    playClock_.start();
    deferredSeek_.start();
    return result;
}

void PlayerDialog::OnEvidenceSheet() {
    const QString title = SheetText(kSheetTitle);
    const QString path = QFileDialog::getSaveFileName(this, title, QString(), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) return;
    const SheetResult result = MakeEvidenceSheet(path);
    if (result.ok || result.cancelled) return;
    QString message = SheetText(kSheetFailed);
    message.replace(QStringLiteral("%s"), result.error);
    QMessageBox::warning(this, title, message);
}

}  // namespace kestrel
