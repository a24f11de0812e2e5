/*
 * Drives the main window in-process for GUI tests. Prepare builds the archive and the XDG folders,
 * registers the controls and opens the disk plug-in through the global table. Start then creates
 * and shows the dialog, and the helpers act on its calendar, timeline and panes as user input
 * would. The helpers dereference dialog_ without a check, so Start must have succeeded first.
 * ShownSecond reads the time barcode back out of a pane's picture.
 */
#include "player_window_fixture.h"

#include <dplay.h>

#include <QTest>

#include "barcode.h"
#include "decoder_environment.h"
#include "install_control.h"
#include "memory_policy.h"
#include "play_area.h"
#include "player_dialog.h"
#include "ppi_table.h"
#include "qt_wait_for.h"
#include "timeline_calendar_wrappers.h"

namespace kestrel::test {

// The picture is passed as 32-bit BGRX rows with its own stride; -1 covers both a null image and
// an unreadable barcode.
int ShownSecond(const QImage& picture) {
    if (picture.isNull()) return -1;
    const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                               int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
    return reading.valid ? reading.secondsOfDay : -1;
}

PlayerWindowFixture::PlayerWindowFixture(const std::string& prefix) : archive_(prefix) {}

// The window goes first; the plug-in table is unloaded and dplayUnInit runs only if Prepare got as
// far as dplayInit.
PlayerWindowFixture::~PlayerWindowFixture() {
    Stop();
    if (pluginOpen_) {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }
}

std::string PlayerWindowFixture::Prepare(const std::vector<std::vector<std::string>>& recordings) {
    if (!archive_.Valid()) return "no temporary folder";
    if (!env_.SetXdgHomes(archive_.Root())) return "the settings folders could not be made";
    for (const auto& options : recordings)
        if (!archive_.Generate(options)) return "kestrel-mkrec: " + archive_.Errors();
    if (InstallEmbeddedControl(kTimeStripControl) == InstallOutcome::Failed ||
        InstallEmbeddedControl(kMonthGridControl) == InstallOutcome::Failed)
        return "the timeline and calendar controls could not be registered";
    dplayInit();
    // Set straight after dplayInit, so that a failed load or open below is still undone by the
    // destructor.
    pluginOpen_ = true;
    if (GlobalPpiTable().Load(DiskPluginPath().c_str()) != 1) return "the disk plug-in did not load";
    if (GlobalPpiTable().Open(archive_.Path().c_str()) == 0)
        return "the disk plug-in did not open the archive";
    return {};
}

std::string PlayerWindowFixture::Start() {
    ApplyMemoryPolicy();  // as the program does, before the panes' decode threads exist
    // Reset so that a repeated Start begins with fresh snapshot settings.
    snapshotSettings_ = SnapshotSettings{};
    const std::filesystem::path snapshots = archive_.Root() / "snapshots";
    std::error_code error;
    // A failure here is ignored; only a path too long for SetFolder stops Start.
    std::filesystem::create_directories(snapshots, error);
    if (!snapshotSettings_.SetFolder(snapshots.string())) return "the snapshot folder's path is too long";
    dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_, &snapshotSettings_);
    if (!dialog_->Initialise()) return "the window did not initialise";
    dialog_->show();
    if (!QTest::qWaitForWindowExposed(dialog_.get())) return "the window was not exposed";
    if (!dialog_->Timeline() || !dialog_->Calendar()) return "the window has no timeline or calendar";
    return {};
}

void PlayerWindowFixture::Stop() {
    if (!dialog_) return;
    dialog_->Exit();
    dialog_.reset();
}

bool PlayerWindowFixture::LoadDay(int year, int month, int day, std::chrono::milliseconds timeout) {
    dialog_->Calendar()->SetCurSel(year, month, day);
    // The scan runs on a worker; WaitForEvents keeps the event loop turning until DayScanRunning
    // is false.
    dialog_->Controller().LoadDayRecords(false);
    return WaitForEvents([&] { return !dialog_->Controller().DayScanRunning(); }, timeout);
}

void PlayerWindowFixture::Check(int channel, bool checked) {
    // Both the timeline button and the controller's handler are updated, as a click on the channel
    // button does.
    dialog_->Timeline()->SetChecked(channel, checked);
    dialog_->Controller().OnBtnChecked(channel, checked);
}

void PlayerWindowFixture::BindChannels(int count) {
    const int channels = dialog_->Controller().ChannelCount();
    // Only channels whose state differs are toggled. With count 2 and channels 0 and 3 checked,
    // channel 1 gets checked and channel 3 unchecked.
    for (int i = 0; i < channels; ++i)
        if (dialog_->Timeline()->Checked(i) != (i < count)) Check(i, i < count);
}

std::vector<PlayArea*> PlayerWindowFixture::BoundPanes() const {
    std::vector<PlayArea*> panes;
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        PlayArea* pane = dialog_->Pane(i);
        if (pane->BoundChannel() != nullptr && pane->isVisible()) panes.push_back(pane);
    }
    return panes;
}

}  // namespace kestrel::test
