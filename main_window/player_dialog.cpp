// The main window's start-up, commands, shortcuts and exit path.
#include "player_dialog.h"

#include <dplay.h>

#include <QDateTime>
#include <QDir>
#include <QShortcut>
#include <QThread>
#include <set>

#include "disk_search.h"
#include "export_launch.h"
#include "full_screen_view.h"
#include "pane_adapter.h"
#include "pane_print.h"
#include "res_string.h"
#include "skin_button.h"
#include "skin_profile.h"
#include "timeline_calendar_wrappers.h"
#include "utilities.h"
#include "x11_tag.h"

namespace kestrel {
namespace {

// The play clock ticks once a second; each tick runs the controller's clock handler and then
// copies its play state and speed into the shared atomics.
constexpr int kPlayClockMs = 1000;
// The deferred seek is polled five times a second, so a seek that a click marks waits for the next
// poll instead of running inside the click.
constexpr int kDeferredSeekCheckMs = 200;

}  // namespace

// The controller is built before the disk search because the search keeps a reference to it. The
// day scan's wake comes from a worker thread, so it is queued to DeliverDayScan on this window's
// thread and never calls into the controller directly.
PlayerDialog::PlayerDialog(PpiTable& table, std::function<int(QWidget*)> checkInstance, Mixer& mixer,
                           SnapshotSettings* snapshotSettings, ShutterSound* shutter)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint),
      table_(table),
      checkInstance_(std::move(checkInstance)),
      mixer_(mixer) {
    setObjectName(QStringLiteral("PlayerDialog"));
    setAttribute(Qt::WA_AlwaysShowToolTips);
    controller_ = std::make_unique<PlayerController>(*this, table_, [] { return dplayTickGet(); });
    // A day is read on a worker: the window keeps painting and taking input, and the scan dialog moves.
    controller_->ScanDaysInBackground(
        [this] { QMetaObject::invokeMethod(this, "DeliverDayScan", Qt::QueuedConnection); });
    exportLauncher_ = std::make_unique<ExportLauncher>();
    // The channel refresh does nothing until the timeline exists. It swaps the working folder only
    // for the call and then restores it.
    diskSearch_ = std::make_unique<DiskSearch>(this, *controller_, table_, [this] {
        if (!timeline_) return;
        const QString savedFolder = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(DataFolder()));  // the skin's picture paths are relative
        timeline_->ShowChannels(controller_->Channels());
        QDir::setCurrent(savedFolder);
    });
    CreateControls();
    CreateDeskReadOut();
    CreateSnapshotState(snapshotSettings, shutter);
}

// A window destroyed without the exit button still stops its panes and joins their decode threads;
// once Exit has run, it is not run again.
PlayerDialog::~PlayerDialog() {
    if (!exiting_) Exit();
}

// An id with no slot in the map gives null, so callers must check the pointer.
SkinButton* PlayerDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second.button;
}

// The single-instance check runs first, so nothing is built or dressed when another player
// answered. From here to the restore below, relative skin paths resolve against the data folder.
bool PlayerDialog::Initialise() {
    if (checkInstance_ && checkInstance_(this) == 1) return false;
    SetUserDataTag();

    const QString savedFolder = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(DataFolder()));  // skin paths are relative to it
    SetSkinPath(QString::fromStdString(LoadResString(3)));
    extendedMode_ = ReadSkinInt(u"Flag") == 1;

    controller_->LoadChannelList();
    CreatePanes();
    // The layout table has to be set before ApplyLayoutForCount below, which places the panes from
    // it.
    controller_->SetLayoutTable(ComputeLayoutTable(SkinPlayAreaWidth(), SkinPlayAreaHeight(),
                                                   ReadSkinInt(u"play_area_x"), ReadSkinInt(u"play_area_y")));
    DressMainWindow();
    deskReadOut_->Dress();
    DressDialogs();
    CreateExtMenu();
    CreateTooltips();
    DressTimeline();
    controller_->ApplyLayoutForCount();
    controller_->RefreshControls();
    QDir::setCurrent(savedFolder);

    // The timeline takes minutes of the day: at 14:35 it gets 14*60+35 = 875. The calendar is
    // moved to today before that day's records load.
    const QDateTime now = QDateTime::currentDateTime();
    timeline_->SetTime(now.time().hour() * 60 + now.time().minute());
    calendar_->SetCurSel(now.date().year(), now.date().month(), now.date().day());
    controller_->LoadDayRecords(false);
    ShowClassicPanel(true);
    CreateShortcuts();
    CreateDeskView();
    SyncSharedState();
    CreateSmartSearch();

    // The timers start last, once every object their handlers touch exists.
    connect(&playClock_, &QTimer::timeout, this, [this] {
        controller_->OnPlayClockTimer();
        SyncSharedState();
    });
    connect(&deferredSeek_, &QTimer::timeout, this, [this] { controller_->OnDeferredSeekTimer(); });
    playClock_.start(kPlayClockMs);
    deferredSeek_.start(kDeferredSeekCheckMs);
    return true;
}

void PlayerDialog::SetUserDataTag() {
    // Outside software finds the player's window by this tag and hands it to the relauncher.
    SetX11CardinalProperty(this, "_KESTREL_TAG", kUserDataTag);
}

void PlayerDialog::CreateShortcuts(QWidget* host) {
    if (host == nullptr) host = this;
    // Keys that players have, as window-wide shortcuts that click the button (so they obey its state).
    // A key shared by several controls clicks the first of them that is shown and enabled: Space is
    // Play's, or Stop's while Stop stands in Play's place.
    std::set<int> keys;
    // The keys are gathered into a set first, so a key shared by several controls gets a single
    // QShortcut; two shortcuts on the same key in one window would only report an ambiguity.
    for (const ControlInfo& control : kControls)
        for (int key : control.keys)
            if (key != 0) keys.insert(key);
    for (int key : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), host);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, key] {
            // The controls are searched in table order, and the first one with this key that is
            // shown and enabled takes the press.
            for (const ControlInfo& control : kControls) {
                if (control.keys[0] != key && control.keys[1] != key) continue;
                SkinButton* button = Button(control.id);
                if (button && button->isVisible() && button->isEnabled()) {
                    OnCommand(control.id);
                    return;
                }
            }
        });
    }
    for (const KeyCommand& command : kKeyCommands) {
        auto* shortcut = new QShortcut(QKeySequence(command.key), host);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, id = command.id] { OnKeyCommand(id); });
    }
}

int PlayerDialog::PlayState() const {
    // Off the GUI thread, only the atomic copy is read. -1 stands for no play state.
    if (QThread::currentThread() != thread()) return playStateShared_.load();
    const std::optional<PlayMode> state = controller_->PlayState();
    return state ? static_cast<int>(*state) : -1;
}

double PlayerDialog::CurrentViewSpeed() const {
    return QThread::currentThread() == thread() ? controller_->CurrentViewSpeed() : viewSpeedShared_.load();
}

// The copy is only as fresh as the last call, so it is refreshed after commands, after each clock
// tick and after a disk search.
void PlayerDialog::SyncSharedState() {
    const std::optional<PlayMode> state = controller_->PlayState();
    playStateShared_ = state ? static_cast<int>(*state) : -1;
    viewSpeedShared_ = controller_->CurrentViewSpeed();
}

void PlayerDialog::ItemFinished(PlayArea*, const RecordItem& item) { controller_->ItemFinished(item); }

void PlayerDialog::DeliverDayScan() {
    if (!exiting_) controller_->DeliverDayScan();
}

void PlayerDialog::OnCommand(int id) {
    // During a continuous capture every command but Snap is dropped. The controller is asked
    // first, then the desk commands, then the window's own switch.
    if (exiting_ || (CaptureRunning() && id != kSnapshot)) return;
    if (controller_->OnCommand(id)) {
        SyncSharedState();
        return;
    }
    if (OnDeskCommand(id)) return;
    switch (id) {
        case kExit:
            Exit();
            return;
        case kExtMenu:
            ShowExtMenu();
            return;
        case kShowCalendar:
            ShowClassicPanel(true);
            return;
        case kShowAdjust:
            ShowClassicPanel(false);
            return;
        case kMinimise:
            showMinimized();
            return;
        case kExtCalendar:
            TogglePanel(calendar_->Popup(), {adjustPanel_, layoutPopup_});
            return;
        case kExtAdjust:
            TogglePanel(adjustPanel_, {calendar_->Popup(), layoutPopup_});
            return;
        case kExtLayout:
            TogglePanel(layoutPopup_, {calendar_->Popup(), adjustPanel_});
            return;
        case kSetPlayPosition:
            ShowPlayPositionDialog();
            return;
        case kEvidenceSheet:
            OnEvidenceSheet();
            return;
        case kPrint:
            // A focused pane index outside 0 to kPaneCount-1 prints nothing.
            if (const int p = controller_->FocusedPane(); p >= 0 && p < PlayerController::kPaneCount)
                PrintPane(*Pane(p));
            return;
        case kSmartSearch:
            OnSmartSearch();
            return;
        case kVolumeMinus:
        case kVolumePlus:
        case kMute:
            OnVolumeCommand(id);
            return;
        case kBackup:
            // The export tool gets the calendar's day and the disk search's current source.
            exportLauncher_->Launch(CalendarDay(), diskSearch_->Source());
            return;
        case kSearchDisk:
            diskSearch_->Run();
            SyncSharedState();
            return;
        case kSnapshot:
            Snapshot();
            return;
        case kSetup:
            ShowSnapshotSetup();
            return;
        case kFullScreen:
        case kZoomToWhole:
        case kEscapeKey:
        case kStretchToPane:
            OnDeskViewCommand(id);
            return;
        default:
            return;  // snapshot and its setup: later
    }
}

void PlayerDialog::Exit() {
    // A second call returns at once.
    if (exiting_) return;
    // The capture stops while exiting_ is still false and the panes still exist.
    StopCapture();  // before the panes go: the capture steps one of them
    // Once this is set, OnCommand and DeliverDayScan ignore anything that arrives during the
    // teardown.
    exiting_ = true;
    if (fullScreen_) fullScreen_->Leave();
    hide();
    if (deskReadOut_) deskReadOut_->Stop();
    // The timers stop before the panes go, so no tick reaches a destroyed pane.
    playClock_.stop();
    deferredSeek_.stop();
    DestroySmartSearch();
    // The controller drops its pane pointers, and the adapters go, before the panes they refer to
    // are destroyed.
    controller_->SetPanes({});
    adapters_.clear();
    for (auto& pane : panes_) {
        if (!pane) continue;
        // Each pane's file is closed before its channel is destroyed.
        pane->CloseFile();
        pane->Channel().Destroy();  // joins its decode thread
        pane.reset();
    }
    ZoomTracker::SetPanCursor(std::nullopt);
    controller_->DestroyChannelList();
    // The skin's images are released here rather than left to the destructor.
    background_ = backBuffer_ = QImage();
    for (QImage& image : recordTypeImages_) image = QImage();
    for (QImage& image : logos_) image = QImage();
    volumeImages_.clear();
    if (calendar_) calendar_->UnInit();
    // The pop-ups go with the window.
    QDialog::done(QDialog::Rejected);
}

}  // namespace kestrel
