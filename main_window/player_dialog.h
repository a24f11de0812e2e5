// The player's main window: a borderless skinned window with the transport buttons, read-outs, the
// timeline, the video frame with its 32 panes, and the buttons of the side features. Its logic is
// PlayerController's; this class is the widgets, the dressing from the skin, painting, timers and
// messages.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "mixer.h"
#include "play_area.h"
#include "player_controller.h"
#include "popups.h"

class QMenu;
class QProgressBar;

namespace kestrel {

class SkinButton;
class SkinSlider;
class PpiTable;
class PaneAdapter;
class PlayerTimeline;
class PlayerCalendar;

// One read-out (hour, minute, speed): colours and font from the skin.
struct ReadOutStyle {
    QColor back = QColor(0, 0, 0);
    QColor text = QColor(255, 255, 255);
    QFont font;
};

class PlayerDialog : public QDialog, public PlayerView, public PlayAreaOwner {
    Q_OBJECT

public:
    static constexpr uint32_t kUserDataTag = 0x7A767471;  // "qtvz" in memory order

    // `checkInstance` runs the single-instance guard with this window; it returns 1 when another
    // responsive player was brought to the front.
    PlayerDialog(const PpiTable& table, std::function<int(QWidget*)> checkInstance, Mixer& mixer);
    ~PlayerDialog() override;

    // Builds and dresses everything. False when another instance answered: the dialog must not run.
    bool Initialise();
    // The exit button's path: timers, panes, channel records, skin objects; ends the dialog.
    void Exit();

    PlayerController& Controller() { return *controller_; }
    PlayArea* Pane(int index) const { return panes_.at(std::size_t(index)).get(); }
    SkinButton* Button(int id) const;
    QWidget* VideoFrame() const { return videoFrame_; }
    PlayerTimeline* Timeline() const { return timeline_.get(); }
    PlayerCalendar* Calendar() const { return calendar_.get(); }
    LayoutPopup* Layouts() const { return layoutPopup_; }
    ScanProgressDialog* ScanProgress() const { return scanProgress_; }
    QString SpeedText() const;
    bool ExitRequested() const { return exiting_; }

    // PlayerView.
    bool ExtendedMode() const override { return extendedMode_; }
    SystemTime CalendarDay() const override;
    int CalendarDayCount() const override;
    void SetCalendarDayState(uint32_t disabledDays) override;
    int TimelineMinutes() const override;
    void SetTimelineMinutes(int minutes) override;
    bool ChannelChecked(int index) const override;
    void SetChannelChecked(int index, bool checked) override;
    void RedrawTimelineBars() override;
    int HourDisplay() const override;
    void SetHourDisplay(int hour) override;
    int MinuteDisplay() const override;
    void SetMinuteDisplay(int minute) override;
    bool IsMultiView() const override;
    void ShowMultiLayout(const Layout& layout) override;
    void ShowSinglePane(int pane, const PaneRect& rect) override;
    void HideAllPanes(int focusedPane) override;
    bool OnlyOneChecked() const override;
    bool MixerMuted() const override;
    void ApplyControlStates(const ControlStates& states) override;
    void ShowScanProgress(int position, int maximum) override;
    void HideScanProgress() override;

    // PlayAreaOwner.
    // Panes ask from the GUI thread and, through the motion search, from a worker thread.
    int PlayState() const override;
    double CurrentViewSpeed() const override;
    void ItemFinished(PlayArea* pane, const RecordItem& item) override;
    QObject* MessageTarget() override { return this; }

    // Routes a command id as a click of its control would.
    void OnCommand(int id);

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
    void CreateControls();
    void CreatePanes();
    void DressMainWindow();
    void DressButton(SkinButton* button, const QString& prefix);
    void DressReadOut(QLabel* label, ReadOutStyle& style, const QString& prefix);
    void DressVolume();
    void CreatePopups();
    void DressTimeline();
    void CreateTooltips();
    void CreateShortcuts();
    void ShowExtMenu();
    void ShowPlayPositionDialog();
    void TogglePanel(QWidget* show, std::initializer_list<QWidget*> hide);
    void ShowClassicPanel(bool calendar);
    void OnPopupDeactivated(QWidget* activated, QWidget* popup);
    void SetUserDataTag();
    void SyncSharedState();
    void DrawTimelineBars(QPainter* painter, double minuteWidth, double channelHeight);

    const PpiTable& table_;
    std::function<int(QWidget*)> checkInstance_;
    Mixer& mixer_;
    std::unique_ptr<PlayerController> controller_;
    bool extendedMode_ = false;
    bool exiting_ = false;
    bool placedAtOrigin_ = false;

    // Values the panes read from their decode threads' messages and a worker thread.
    std::atomic<int> playStateShared_{-1};
    std::atomic<double> viewSpeedShared_{1.0};

    std::map<int, SkinButton*> buttons_;
    QLabel* hourDisplay_ = nullptr;
    QLabel* minuteDisplay_ = nullptr;
    QLabel* speedDisplay_ = nullptr;
    std::array<ReadOutStyle, 3> readOutStyles_;
    QWidget* videoFrame_ = nullptr;
    SkinSlider* volumeSlider_ = nullptr;
    QLabel* volumeImage_ = nullptr;
    std::vector<QImage> volumeImages_;
    int volumeIndex_ = 0;

    QImage background_;
    QImage backBuffer_;
    std::array<QImage, 4> logos_;
    std::array<QPoint, 4> logoPositions_;
    QBrush paneBrush_;
    QImage paneImage_;
    std::array<QImage, 6> recordTypeImages_;

    std::array<std::unique_ptr<PlayArea>, 32> panes_;
    std::vector<std::unique_ptr<PaneAdapter>> adapters_;
    std::unique_ptr<PlayerTimeline> timeline_;
    std::unique_ptr<PlayerCalendar> calendar_;
    QPointer<LayoutPopup> layoutPopup_;
    QPointer<ScanProgressDialog> scanProgress_;
    QPointer<AdjustPanel> adjustPanel_;
    QPointer<QDialog> smartSearchWait_;
    QPointer<QMenu> extMenu_;
    QTimer playClock_;
    QTimer deferredSeek_;
};

}  // namespace kestrel
