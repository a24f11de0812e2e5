// The player's main window: a borderless skinned window with the transport buttons, read-outs, the
// timeline, the video frame with its 32 panes, and the buttons of the side features. Its logic is
// PlayerController's; this class is the widgets. Its work is split by concern:
//   player_dialog.cpp          construction, start-up, commands, shortcuts and the exit path
//   player_dialog_dressing.cpp the controls built from the control table and dressed from the skin
//   player_dialog_view.cpp     PlayerView: what the logic shows through the widgets
//   player_dialog_events.cpp   events, messages, painting and the pop-ups
//   player_dialog_adjust.cpp   the picture adjustment panel and the focused pane's adjust hook
//   player_dialog_search.cpp   the smart search: its dialogs and the search command
//   player_dialog_volume.cpp   volume -/+, the slider, the indicator and mute
//   player_dialog_snapshot.cpp Snap (single snapshots and continuous capture) and its setup
//   player_dialog_desk.cpp     the day and picture-time read-out, the key commands and the key help
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "adjust_panel.h"
#include "control_table.h"
#include "desk_readout.h"
#include "mixer.h"
#include "notice_line.h"
#include "play_area.h"
#include "player_controller.h"
#include "popups.h"
#include "search_dialogs.h"
#include "smart_search.h"
#include "volume_control.h"

class QMenu;

namespace kestrel {

class SkinButton;
class SkinSlider;
class PpiTable;
class PaneAdapter;
class PlayerTimeline;
class PlayerCalendar;
class DiskSearch;
class ExportLauncher;
class FullScreenView;
class ShutterSound;
struct SnapshotSettings;
struct SnapshotState;
struct SheetResult;

// A button of the main window and what the dressing found out about it.
struct ButtonSlot {
    SkinButton* button = nullptr;
    const ControlInfo* control = nullptr;
    bool dressed = false;           // its pictures loaded in a mode that shows it
    bool hiddenWithVolume = false;  // a volume button of a skin without volume pictures
};

class PlayerDialog : public QDialog, public PlayerView, public PlayAreaOwner {
    Q_OBJECT

public:
    static constexpr uint32_t kUserDataTag = 0x7A767471;  // "qtvz" in memory order

    // `checkInstance` runs the single-instance guard with this window; it returns 1 when another
    // responsive player was brought to the front. A disk search rebinds `table` to another plug-in. The
    // snapshot settings (the process-wide record that start-up loads) and the shutter sound outlive the
    // window; without them the window keeps default settings of its own and makes no sound.
    PlayerDialog(PpiTable& table, std::function<int(QWidget*)> checkInstance, Mixer& mixer,
                 SnapshotSettings* snapshotSettings = nullptr, ShutterSound* shutter = nullptr);
    ~PlayerDialog() override;

    // Builds and dresses everything. False when another instance answered: the dialog must not run.
    bool Initialise();
    // The exit button's path: timers, panes, channel records, skin objects; ends the dialog.
    void Exit();

    PlayerController& Controller() { return *controller_; }
    PlayArea* Pane(int index) const { return panes_.at(std::size_t(index)).get(); }
    SkinButton* Button(int id) const;
    PlayerTimeline* Timeline() const { return timeline_.get(); }
    PlayerCalendar* Calendar() const { return calendar_.get(); }
    bool ExitRequested() const { return exiting_; }
    // Backup's launcher of the export tool (the player's arguments are handed to it) and Search Disk.
    ExportLauncher& ExportLaunch() { return *exportLauncher_; }
    DiskSearch& DiskSearcher() { return *diskSearch_; }
    // A continuous snapshot is being taken: every command but Snap (which stops it) waits.
    bool CaptureRunning() const;
    // The evidence sheet of every visible pane into `pdfPath` (PNGs beside it), the panes stopped
    // meanwhile and playing on afterwards as before (player_dialog_evidence.cpp).
    SheetResult MakeEvidenceSheet(const QString& pdfPath);

    // PlayerView.
    bool ExtendedMode() const override { return extendedMode_; }
    SystemTime CalendarDay() const override;
    int CalendarDayCount() const override;
    void SetCalendarDayState(uint32_t disabledDays) override;
    int TimelineMinutes() const override;
    void SetTimelineMinutes(int minutes) override;
    int TimelineSeconds() const override;
    void SetTimelineSeconds(int seconds) override;
    bool ChannelChecked(int index) const override;
    void SetChannelChecked(int index, bool checked) override;
    void RedrawTimelineBars() override;
    void SetHourDisplay(int hour) override;
    void SetMinuteDisplay(int minute) override;
    void ShowMultiLayout(const Layout& layout) override;
    void ShowSinglePane(int pane, const PaneRect& rect) override;
    void HideAllPanes(int focusedPane) override;
    bool MixerMuted() const override;
    void ApplyControlStates(const ControlStates& states) override;
    void ShowScanProgress(int position, int maximum) override;
    void HideScanProgress() override;
    void ShowNotice(const std::string& text) override;  // player_dialog_notice.cpp

    // PlayAreaOwner.
    // Panes ask from the GUI thread and, through the motion search, from a worker thread.
    int PlayState() const override;
    double CurrentViewSpeed() const override;
    void ItemFinished(PlayArea* pane, const RecordItem& item) override;
    QObject* MessageTarget() override { return this; }

    // Routes a command id as a click of its control would.
    void OnCommand(int id);
    SmartSearch* Search() const { return smartSearch_.get(); }
    SearchWaitDialog* SearchWait() const { return searchWait_; }
    // Applies what the day scan's worker reported; queued to this thread by the worker's wake.
    Q_INVOKABLE void DeliverDayScan();

public slots:
    void reject() override {}  // Escape and the close command do nothing
    void accept() override {}  // neither does Enter

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Dressing.
    void CreateControls();
    void CreatePanes();
    void DressMainWindow();
    void DressButtons();
    void DressVolume();
    void CreatePopups();
    void DressPopup(SkinPopup* popup, const char* backgroundKey, SkinMode mode);
    void CreateExtMenu();
    // The skin's dark colours and fonts on the menus and dialogs (not on the skinned window itself).
    void DressDialogs();
    void DressTimeline();
    void CreateTooltips();
    void DrawTimelineBars(QPainter* painter, double minuteWidth, double channelHeight);
    // Commands and shortcuts.
    void CreateShortcuts(QWidget* host = nullptr);
    void SyncSharedState();
    void SetUserDataTag();
    // Pop-ups.
    void ShowExtMenu();
    void ShowPlayPositionDialog();
    void TogglePanel(QWidget* show, std::initializer_list<QWidget*> hide);
    void ShowClassicPanel(bool calendar);
    void OnPopupDeactivated(QObject* activated, QObject* popup);
    // Picture adjustment (player_dialog_adjust.cpp).
    void CreateAdjustPanel(SkinMode mode);
    void RenderAdjustedPane();
    void SwitchPaneAdjust(PlayArea* pane, bool on);
    // Smart search (player_dialog_search.cpp).
    void CreateSmartSearch();
    void DestroySmartSearch();
    void OnSmartSearch();
    // The day and picture-time read-out, key commands and the key help (player_dialog_desk.cpp).
    void CreateDeskReadOut();
    std::optional<PictureClock> ActivePictureClock() const;
    void OnKeyCommand(int id);
    bool OnDeskCommand(int id);
    void StepDay(int days);
    void ShowKeyHelp();
    // Full screen, zoom back, stretch (player_dialog_desk_view.cpp).
    void CreateDeskView();
    void OnDeskViewCommand(int id);
    std::vector<QWidget*> VideoWidgets() const;
    void ReleaseFullScreen();  // around a layout change while full screen
    void AdoptFullScreen();
    // The timeline's hover texts: each bar's type, begin and end; the legend of the bars' colours.
    void GiveTimelineTips();
    void GiveTimelineLegend();
    // Volume.
    void DressVolumeState(int pictureCount);
    void ShowVolumeState();
    void OnVolumeCommand(int id);
    void OnVolumeSliderMoved(int position);
    // Snapshots.
    void CreateSnapshotState(SnapshotSettings* settings, ShutterSound* shutter);
    void Snapshot();
    void ShowSnapshotSetup();
    void StartCapture(int pane);
    // Off: every control but Snap, the pop-ups and the panes disabled; on: as they were.
    void EnableForCapture(bool enable);
    void FinishCapture();
    void StopCapture();
    // Ext menu "Evidence Sheet...": asks for the PDF's name and reports a failure.
    void OnEvidenceSheet();

    PpiTable& table_;
    std::function<int(QWidget*)> checkInstance_;
    Mixer& mixer_;
    PlayerSound playerSound_;  // what the volume controls act on in the classic skin
    VolumeControl volume_{mixer_, playerSound_};
    std::unique_ptr<PlayerController> controller_;
    std::unique_ptr<ExportLauncher> exportLauncher_;
    std::unique_ptr<DiskSearch> diskSearch_;
    bool extendedMode_ = false;
    bool exiting_ = false;

    // Values the panes read from their decode threads' messages and a worker thread.
    std::atomic<int> playStateShared_{-1};
    std::atomic<double> viewSpeedShared_{1.0};

    std::map<int, ButtonSlot> buttons_;
    QLabel* hourDisplay_ = nullptr;
    QLabel* minuteDisplay_ = nullptr;
    QLabel* speedDisplay_ = nullptr;
    QWidget* videoFrame_ = nullptr;
    SkinSlider* volumeSlider_ = nullptr;
    QLabel* volumeImage_ = nullptr;
    std::vector<QImage> volumeImages_;

    QImage background_;
    QImage backBuffer_;
    std::array<QImage, 4> logos_;
    std::array<QPoint, 4> logoPositions_;
    std::array<QImage, kRecordTypeCount> recordTypeImages_;

    std::array<std::unique_ptr<PlayArea>, PlayerController::kPaneCount> panes_;
    std::vector<std::unique_ptr<PaneAdapter>> adapters_;
    std::unique_ptr<PlayerTimeline> timeline_;
    std::unique_ptr<PlayerCalendar> calendar_;
    QPointer<LayoutPopup> layoutPopup_;
    QPointer<ScanProgressDialog> scanProgress_;
    QPointer<NoticeLine> notice_;
    QPointer<AdjustPanel> adjustPanel_;
    QPointer<QMenu> extMenu_;
    QPointer<SearchWaitDialog> searchWait_;
    std::unique_ptr<PlayAreaSearchPane> searchPane_;
    std::unique_ptr<SmartSearch> smartSearch_;
    QTimer playClock_;
    QTimer deferredSeek_;
    std::shared_ptr<SnapshotState> snapshot_;
    std::unique_ptr<DeskReadOut> deskReadOut_;
    std::unique_ptr<FullScreenView> fullScreen_;
};

}  // namespace kestrel
