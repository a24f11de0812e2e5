// The main window's logic without its widgets: play state, speeds and their bound, the deferred seek and
// the play clock, the eleven layouts, the assignment of checked channels to panes, Only One, the
// double-click between views, and the day records. The window (PlayerDialog) implements PlayerView and
// hands in its panes as PaneControls, so all of this is tested with fakes and an injected tick.
#pragma once

#include <ppi.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel_record.h"
#include "control_table.h"
#include "keyed_table.h"
#include "play_mode.h"
#include "scrub_slots.h"

namespace kestrel {

class PpiTable;
class DayScanner;
struct DayScanReport;

// What the logic needs of one video pane (PlayArea implements it through an adapter).
class PaneControl {
public:
    virtual ~PaneControl() = default;
    virtual void BindChannel(ChannelRecord* record) = 0;
    virtual ChannelRecord* BoundChannel() const = 0;
    virtual int SeekTo(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                       uint16_t second) = 0;
    virtual bool GetCurrentTime(SystemTime* time) = 0;
    virtual void SetPlayMode(PlayMode mode) = 0;
    virtual void SetSpeed(double factor) = 0;
    virtual void PlayFrom(const SystemTime& time, PlayMode mode) = 0;
    virtual bool IsFileOpen() = 0;
    virtual void MakeActive() = 0;
    virtual void EnableImageAdjust(bool enable) = 0;
    // True when SeekTo may be called from any thread, so that a seek of every bound pane runs the panes'
    // seeks side by side.
    virtual bool SeeksFromAnyThread() const { return false; }
    // Shows the key frame nearest the time (a timeline drag); any thread. The plain seek, which shows
    // that key frame; a pane of the tests tells the drag's seeks apart.
    virtual int SeekToKeyFrame(const SystemTime& time) {
        return SeekTo(time.year, time.month, time.day, time.hour, time.minute, time.second);
    }
    // The time of the picture on show with its milliseconds; false while the pane shows no picture. By
    // default the current time while a file is open.
    virtual bool GetPictureTime(SystemTime* time) { return IsFileOpen() && GetCurrentTime(time); }
    // Shows the last picture at or before the instant, to the millisecond (the channel's SeekToPicture):
    // the position of a pane bound anew; any thread. By default the plain seek to its second.
    virtual int SeekToPicture(const SystemTime& time) {
        return SeekTo(time.year, time.month, time.day, time.hour, time.minute, time.second);
    }
    // True for the program-wide active pane (the one last clicked).
    virtual bool IsActive() const { return false; }
    // Closes the pane's recording, so that its picture goes at once (another day was chosen).
    virtual void ClearPicture() {}
    // The instant a step while playing lands the panes on, and the landing: for a real pane the same
    // picture time and seek to a picture as above (PaneAdapter); by default the current time and the
    // plain seek, so that the tests' panes tell the landing apart from a change of binding.
    virtual bool GetCurrentInstant(SystemTime* time) { return GetCurrentTime(time); }
    virtual int SeekToInstant(const SystemTime& time) {
        return SeekTo(time.year, time.month, time.day, time.hour, time.minute, time.second);
    }
    // Waits until the pane's channel has shown the frame a Stop leaves on show, or until the deadline;
    // true at once by default. The panes halt side by side, so one deadline bounds the wait for all.
    virtual bool WaitUntilHalted(std::chrono::steady_clock::time_point) { return true; }
};

inline constexpr int kMinutesPerDay = 24 * 60;
inline constexpr int kSecondsPerDay = 24 * 3600;

// One layout: its pane count and the rectangles of its panes (exclusive right and bottom). The grids are
// in the video frame's coordinates, the single layouts in the main window's.
struct PaneRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PaneRect&) const = default;
};
struct Layout {
    int paneCount = 0;
    std::array<PaneRect, 32> rects{};
};

// The eleven layouts: seven grids of the video frame, then four single panes that Zoom steps through,
// from the base pane size centred to the whole play area.
enum class LayoutId : int {
    Grid4,
    Grid6,
    Grid9,
    Grid10,
    Grid13,
    Grid16,
    Grid25,
    SingleBase,
    SingleLarger,
    SingleLargest,
    SingleFull,
};
inline constexpr int kLayoutCount = 11;
// The smallest single layout: a pane of the common video size, centred in the play area.
inline constexpr int kBasePaneWidth = 352;
inline constexpr int kBasePaneHeight = 288;

class LayoutTable {
public:
    const Layout& operator[](LayoutId id) const { return layouts_[static_cast<std::size_t>(id)]; }
    Layout& operator[](LayoutId id) { return layouts_[static_cast<std::size_t>(id)]; }
    const Layout& operator[](std::size_t index) const { return layouts_.at(index); }
    static constexpr std::size_t size() { return kLayoutCount; }

private:
    std::array<Layout, kLayoutCount> layouts_{};
};

// The eleven layouts for a play area of width x height at (x, y).
LayoutTable ComputeLayoutTable(int width, int height, int x, int y);

// A layout button: the layout it shows, how many channels it checks, and how many channels the list
// needs for the button to be enabled.
struct LayoutCommand {
    int id;
    std::optional<LayoutId> layout;  // none: the single view's current layout
    int channels;
    int neededChannels;
};
inline constexpr std::array<LayoutCommand, 8> kLayoutCommands{{
    {kLayout1, std::nullopt, 1, 1},
    {kLayout4, LayoutId::Grid4, 4, 2},
    {kLayout6, LayoutId::Grid6, 6, 5},
    {kLayout9, LayoutId::Grid9, 9, 7},
    {kLayout10, LayoutId::Grid10, 10, 10},
    {kLayout13, LayoutId::Grid13, 13, 11},
    {kLayout16, LayoutId::Grid16, 16, 14},
    {kLayout25, LayoutId::Grid25, 25, 17},
}};

// Record types with a picture of their own on the timeline; any other type is drawn with type 0's.
inline constexpr int kRecordTypeCount = 6;

// The enabled, shown and checked states of the main window's controls, as RefreshControls decides them.
struct ControlStates {
    bool zoomSnapshotPrint = false;  // zoom, snapshot, print
    bool smartSearch = false;        // extended mode only
    bool muteChecked = false;
    bool onlyOneChecked = false;
    std::array<bool, kLayoutCommands.size()> layoutButtons{};  // in the order of kLayoutCommands
    bool transport = false;                                    // the transport group
    bool playChecked = false, skipForwardChecked = false, skipBackwardChecked = false;
    bool stopShown = false;  // in Play the stop button stands in the play button's place
    bool running = false;    // timeline parts, calendar, the clock group, first/last disabled
    std::string speedText;
    // Speed +'s tooltip: its own text, or while the bound of the checked channels keeps the speed from
    // going higher, a text that says so.
    std::string speedPlusTooltip;
    bool imageAdjust = false;      // AdjustPanel enabled, focused pane adjusts
    bool setPlayPosition = false;  // Ext menu "Set Play Position..."
};

// Feedback where nothing plays (string ids): the line of a bound pane whose channel has no recording at
// its time, and the notice that Play found nothing to play from the current time on.
inline constexpr int kNoRecordingString = 120;
inline constexpr int kNothingToPlayString = 121;

// The widgets of the main window as the logic sees them.
class PlayerView {
public:
    virtual ~PlayerView() = default;
    virtual bool ExtendedMode() const = 0;
    // Calendar.
    virtual SystemTime CalendarDay() const = 0;  // year, month, day
    virtual int CalendarDayCount() const = 0;
    virtual void SetCalendarDayState(uint32_t disabledDays) = 0;
    // Timeline.
    virtual int TimelineMinutes() const = 0;
    virtual void SetTimelineMinutes(int minutes) = 0;
    // The timeline's cursor to the second (by default its minute).
    virtual int TimelineSeconds() const { return TimelineMinutes() * 60; }
    virtual void SetTimelineSeconds(int seconds) { SetTimelineMinutes(seconds / 60); }
    virtual bool ChannelChecked(int index) const = 0;
    virtual void SetChannelChecked(int index, bool checked) = 0;
    virtual void RedrawTimelineBars() = 0;
    // The hour and minute read-outs.
    virtual void SetHourDisplay(int hour) = 0;
    virtual void SetMinuteDisplay(int minute) = 0;
    // Views: the panes in the video frame by a multi layout, or one pane on the main window.
    virtual void ShowMultiLayout(const Layout& layout) = 0;
    virtual void ShowSinglePane(int pane, const PaneRect& rect) = 0;
    virtual void HideAllPanes(int focusedPane) = 0;  // no channel checked
    // The mute of the sound the volume controls act on (the system's in the extended skin, the player's
    // own in the classic skin).
    virtual bool MixerMuted() const = 0;
    virtual void ApplyControlStates(const ControlStates& states) = 0;
    // The scan dialog while a day is enumerated.
    virtual void ShowScanProgress(int position, int maximum) = 0;
    virtual void HideScanProgress() = 0;
    // A line that tells the user something and fades by itself.
    virtual void ShowNotice(const std::string& text) { (void)text; }
};

struct SpeedStep {
    double factor;
    const char* text;
};
inline constexpr std::array<SpeedStep, 11> kSpeedTable{{{0.1, "1/10"},
                                                        {0.125, "1/8"},
                                                        {0.167, "1/6"},
                                                        {0.25, "1/4"},
                                                        {0.5, "1/2"},
                                                        {1.0, "x1"},
                                                        {2.0, "x2"},
                                                        {4.0, "x4"},
                                                        {6.0, "x6"},
                                                        {8.0, "x8"},
                                                        {10.0, "x10"}}};

inline constexpr double kSlowestSpeed = kSpeedTable.front().factor;
inline constexpr double kFastestSpeed = kSpeedTable.back().factor;
// The lowest bound the speed may be given.
inline constexpr double kLowestSpeedBound = 0.5;

// The speed bound for the number of checked channels: up to `checked` channels play at most `bound`.
struct SpeedBound {
    int checked;
    double bound;
};
inline constexpr std::array<SpeedBound, 4> kSpeedBounds{{{1, kFastestSpeed}, {2, 4.0}, {4, 2.0}, {8, 1.0}}};
// More channels than the last bound: at most x1, and the speed itself drops to this.
inline constexpr double kCrowdedBound = 1.0;
inline constexpr double kCrowdedSpeed = 0.5;

// The first index whose factor is at least f; the last index when none.
int SpeedIndex(double factor);

class PlayerController {
public:
    static constexpr int kPaneCount = 32;
    static constexpr int kChannelCapacity = 32;
    static constexpr uint32_t kDeferredSeekMs = 300;

    // `tick`: a millisecond clock (32-bit, wrapping); the table is the bound record source.
    PlayerController(PlayerView& view, const PpiTable& table, std::function<uint32_t()> tick);
    // Stops a running day scan and joins its worker.
    ~PlayerController();
    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    // The 32 panes, index = pane index (set once, before anything else).
    void SetPanes(std::vector<PaneControl*> panes);
    void SetLayoutTable(const LayoutTable& table) { layouts_ = table; }
    const LayoutTable& Layouts() const { return layouts_; }

    // Channel list.
    void LoadChannelList();
    KeyedTable<ChannelRecord>& Channels() { return channels_; }
    int ChannelCount() const { return channels_.GetCount(); }
    void DestroyChannelList();

    // Commands by control id (transport, time, speed, layouts, zoom, only one). False when the id is
    // not one of these.
    bool OnCommand(int id);
    // Timeline events.
    void OnTimeChanged() { MarkPendingSeek(); }
    // Scrubbing (player_controller_scrub.cpp): while the timeline's cursor is dragged, every bound pane
    // shows the key frame nearest the second through its scrub slot and the read-outs follow; the second
    // chosen at the release (or by a click) is sought exactly.
    void OnScrub(int secondOfDay);
    void OnTimeChosen(int secondOfDay);
    ScrubSlots& Scrub() { return scrub_; }
    void OnBtnChecked(int index, bool checked);
    // `.` and `,` (player_controller_steps.cpp): one exact frame on every bound pane; while playing the
    // panes stop first and land on the instant one of them shows, so that they step in step.
    void StepFrame(PlayMode mode);
    // Messages.
    int OnPaneDoubleClick(int pane);
    void OnGotoTime(int secondsOfDay);
    void SetPlayPosition(int hour, int minute, int second);
    // The time the "Set Play Position" dialog starts from.
    void PlayPositionStart(int& hour, int& minute, int& second);
    // A pane finished an item (continuation is the pane's; this keeps the last played item).
    void ItemFinished(const RecordItem& item);
    // Timers.
    void OnPlayClockTimer();
    void OnDeferredSeekTimer();

    // Operations of the main window.
    void RefreshControls();
    void MarkPendingSeek();
    // Drops a deferred seek that has not happened yet (the smart search seeks the pane itself).
    void CancelPendingSeek() {
        pendingSeekTick_ = 0;
        keptPicture_.reset();
    }
    void SetSpeed(double factor);
    void SetMaxSpeed(double factor);
    void ResyncPanes();
    bool SeekNextRecording();
    bool SeekPreviousRecording();
    // Reads the calendar day's records of every channel that has not got them, the month's record mask
    // first when the month changed (or `force`), then hides the scan dialog, redraws the bars and marks a
    // deferred seek. Replaces a scan still running: its results are dropped. Without ScanDaysInBackground
    // it runs on the calling thread and returns with the day loaded.
    void LoadDayRecords(bool force);
    // From now on LoadDayRecords enumerates on a worker thread and returns at once; the dialog shows
    // channel k of n as the worker reaches it. `wake` is called from the worker when reports wait: it
    // must post to this controller's thread, which then calls DeliverDayScan (it must never wait for it).
    void ScanDaysInBackground(std::function<void()> wake);
    // Applies the worker's reports of the current scan (a stale scan's are dropped by their serial).
    void DeliverDayScan();
    // Stops a running scan (a disk search, closing the window) and returns once the worker has left the
    // plug-in; its results are dropped and the scan dialog hides.
    void CancelDayScan();
    // A LoadDayRecords whose end has not been reached yet.
    bool DayScanRunning() const { return activeScan_.has_value(); }
    void AssignChannelsToPanes();
    void ApplyLayoutForCount();
    // Shows a multi layout, or a single one with `pane` (ignored for a multi layout); an id out of range
    // or a single layout without a pane in range does nothing.
    void ApplyLayout(LayoutId layout, int pane);
    void SelectFirstChannels(int count);
    // Draws the calendar day's recordings as bars, channel row by row. `pictureHeight(index)` is the
    // height of record-type picture `index` (the type when below 6, else 0), or -1 when it is not loaded
    // (the item is skipped); `draw(index, x1, y1, x2, y2)` stretches that picture onto the rectangle.
    // Up to kMinuteBarsUpTo pixels a minute (the timeline's fixed zoom levels) a bar covers whole
    // minutes; wider, it covers its seconds [begin, end + 1 s).
    static constexpr double kMinuteBarsUpTo = 4.0;
    void DrawBars(double minuteWidth, double channelHeight,
                  const std::function<int(int index)>& pictureHeight,
                  const std::function<void(int index, int x1, int y1, int x2, int y2)>& draw);

    // State.
    // The last transport command's mode; none before the first one.
    std::optional<PlayMode> PlayState() const { return playState_; }
    double CurrentViewSpeed() const;
    double SingleSpeed() const { return singleSpeed_; }
    double MultiSpeed() const { return multiSpeed_; }
    double MaxSpeed() const { return maxSpeed_; }
    LayoutId MultiLayout() const { return multiLayout_; }
    LayoutId SingleLayout() const { return singleLayout_; }
    // The panes in the video frame by a multi layout, or one pane on the main window.
    bool IsMultiView() const { return multiView_; }
    bool OnlyOneChecked() const { return onlyOne_; }
    // The hour and minute the read-outs show.
    int Hour() const { return hour_; }
    int Minute() const { return minute_; }
    int FocusedPane() const { return focusedPane_; }
    int CheckedCount() const;
    bool IsRunning() const;
    const std::optional<RecordItem>& LastPlayedItem() const { return lastPlayedItem_; }
    uint32_t PendingSeekTick() const { return pendingSeekTick_; }
    // The picture time the pending seek keeps (after the panes were bound anew while a pane showed a
    // picture); none when it goes to the timeline's time.
    const std::optional<SystemTime>& KeptPicture() const { return keptPicture_; }
    ControlStates CurrentControlStates() const;

private:
    void Transport(PlayMode mode);
    void Stop();
    void ToggleSkip(PlayMode fast);
    // Keys of the daily work (player_controller_desk.cpp).
    void PlayOrStop();
    void StepSingleChannel(int delta);
    bool IsPlayState(PlayMode mode) const { return playState_ == mode; }
    // The mode the panes continue in after moving to another recording.
    PlayMode PlayModeForSeek() const { return playState_.value_or(PlayMode::Stop); }
    void SetClock(int hour, int minute);
    void HourStep(int delta);
    void MinuteStep(int delta);
    void First();
    void Last();
    void Zoom();
    void OnlyOne();
    void ApplySpeedBound(int checked);
    void SaveChecks();
    // The part of RefreshControls that decides which pane adjusts its picture.
    void UpdateImageAdjust();
    void SeekBoundPanes(const SystemTime& day, int hour, int minute, int second);
    void SeekBoundPanesWith(const std::function<void(PaneControl&)>& seek);
    // Keeping the position across a new binding of the panes (player_controller_position.cpp).
    std::optional<SystemTime> ShownPicture() const;
    void SeekBoundPanesToPicture(const SystemTime& time);
    // Binds the checked channels and returns the number bound.
    int BindCheckedChannels();
    // Feedback where nothing plays (player_controller_position.cpp): the panes' pictures of another day
    // than the calendar's go; Play with no recording from the current time on says so.
    void ClearOtherDaysPictures();
    bool AnythingToPlay() const;
    PaneControl* FocusedPaneObject() const;
    int ChannelIndexOf(const ChannelRecord* record) const;
    RecordItem EmptyLastPlayedFromTimeline() const;
    void OnDayScanReport(DayScanReport report);
    void ResetScrub();

    // The scan that LoadDayRecords started and that has not ended: what its reports refer to.
    struct ActiveScan {
        uint64_t serial = 0;
        uint16_t year = 0, month = 0, day = 0;
        int channelCount = 0;           // the list's count when the scan began (the dialog's n)
        std::vector<int> indices;       // the list index of each enumerated channel
        std::vector<uint32_t> numbers;  // and its number, checked before its records are kept
    };

    PlayerView& view_;
    const PpiTable& table_;
    std::function<uint32_t()> tick_;
    std::vector<PaneControl*> panes_;
    KeyedTable<ChannelRecord> channels_;
    LayoutTable layouts_{};
    LayoutId multiLayout_ = LayoutId::Grid4;
    LayoutId singleLayout_ = LayoutId::SingleLarger;
    bool multiView_ = false;
    bool onlyOne_ = false;
    int hour_ = 0;
    int minute_ = 0;
    int focusedPane_ = 0;
    std::optional<PlayMode> playState_;
    double singleSpeed_ = 1.0;
    double multiSpeed_ = 1.0;
    double maxSpeed_ = kFastestSpeed;
    std::optional<RecordItem> lastPlayedItem_;
    uint32_t pendingSeekTick_ = 0;
    std::optional<SystemTime> keptPicture_;  // what the pending seek shows, when not the timeline's time
    std::array<bool, kChannelCapacity> savedChecks_{};
    uint16_t monthCacheYear_ = 0;
    uint16_t monthCacheMonth_ = 0;
    std::unique_ptr<DayScanner> scanner_;  // null: day scans run on the calling thread
    std::optional<ActiveScan> activeScan_;
    uint64_t scanSerial_ = 0;  // moved on by every scan started or cancelled
    bool scrubbing_ = false;   // a drag's key-frame seeks went out since the last chosen time
    std::optional<PlayMode> resumeAfterScrub_;  // the running state a drag stopped, resumed at the release
    ScrubSlots scrub_;                          // last: its workers end before anything they use
};

}  // namespace kestrel
