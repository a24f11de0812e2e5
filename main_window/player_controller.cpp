/*
 * Carries out the main window's commands on the panes it was given: transport modes, hour and
 * minute steps, speed steps within a bound, and moving on to the next or previous recording. A
 * time change does not seek at once. MarkPendingSeek stamps the tick, and OnDeferredSeekTimer
 * seeks every bound pane once kDeferredSeekMs has passed. OnPlayClockTimer follows one playing
 * pane, moving timeline and clock and pulling the other panes to its time. Most changes end in
 * RefreshControls, which recomputes the control states and hands the image-adjust hook to the
 * focused pane.
 */
#include "player_controller.h"

#include <cstring>
#include <utility>
#include <vector>

#include "parallel_for.h"
#include "ppi_table.h"
#include "record_rules.h"
#include "res_string.h"

namespace kestrel {
namespace {

// The modes in which pictures advance on their own. An empty state (no transport command yet) is
// not running.
bool IsRunningState(std::optional<PlayMode> state) {
    return state == PlayMode::Play || state == PlayMode::FastForward || state == PlayMode::FastBackward;
}

bool SameDay(const SystemTime& a, const SystemTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// An item counts as empty when the first four bytes of its path are zero.
bool IsEmptyItem(const std::optional<RecordItem>& item) {
    if (!item) return true;
    return item->path[0] == 0 && item->path[1] == 0 && item->path[2] == 0 && item->path[3] == 0;
}

// The text with its first "%d" and first "%s" replaced; a table's text is never used as a format string.
std::string Substitute(std::string text, int number, const std::string& word) {
    // Only the first of each is replaced, number first. For example, "%d up to %s" with 4 and "x2"
    // gives "4 up to x2".
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(number));
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, word);
    return text;
}

// Both stamps are compared byte for byte, so every field of them counts, not only the second of
// the day.
bool SameItem(const RecordItem& a, const RecordItem& b) {
    return std::memcmp(&a.begin, &b.begin, sizeof a.begin) == 0 &&
           std::memcmp(&a.end, &b.end, sizeof a.end) == 0 && a.Path() == b.Path();
}

}  // namespace

// Linear search of the ascending table: 3.0 gives index 7 (x4), 0.3 gives 4 (1/2), and anything
// above 10 gives the last index.
int SpeedIndex(double factor) {
    for (int i = 0; i < static_cast<int>(kSpeedTable.size()); ++i)
        if (factor <= kSpeedTable[static_cast<std::size_t>(i)].factor) return i;
    return static_cast<int>(kSpeedTable.size()) - 1;
}

PlayerController::PlayerController(PlayerView& view, const PpiTable& table, std::function<uint32_t()> tick)
    : view_(view), table_(table), tick_(std::move(tick)) {}

void PlayerController::SetPanes(std::vector<PaneControl*> panes) {
    // Pads or cuts the list to kPaneCount, so every pane index below 32 is valid. Missing panes
    // stay null, and the loops here skip them.
    panes.resize(kPaneCount, nullptr);
    ResetScrub();  // before the old panes go: their scrub seeks end first
    panes_ = std::move(panes);
}

// ---- State ---------------------------------------------------------------------------------------------

double PlayerController::CurrentViewSpeed() const { return multiView_ ? multiSpeed_ : singleSpeed_; }

// Asks the view for each entry of the channel list in turn.
int PlayerController::CheckedCount() const {
    int n = 0;
    for (int i = 0; i < ChannelCount(); ++i)
        if (view_.ChannelChecked(i)) ++n;
    return n;
}

bool PlayerController::IsRunning() const { return IsRunningState(playState_); }

// Null for a focused index outside the pane list, for example before SetPanes.
PaneControl* PlayerController::FocusedPaneObject() const {
    if (focusedPane_ < 0 || focusedPane_ >= static_cast<int>(panes_.size())) return nullptr;
    return panes_[static_cast<std::size_t>(focusedPane_)];
}

// Searches by pointer identity; -1 for null or a record not in the list.
int PlayerController::ChannelIndexOf(const ChannelRecord* record) const {
    if (record == nullptr) return -1;
    for (int i = 0; i < ChannelCount(); ++i)
        if (channels_.ValueAt(i) == record) return i;
    return -1;
}

// Derives every control's state from the checked count, the view kind and whether playback runs.
// Layout buttons stay off while Only One is on or playback runs. Otherwise each needs its channel
// count: 6 channels enable buttons 1, 4 and 6 (needs 5), but not 9 (needs 7).
ControlStates PlayerController::CurrentControlStates() const {
    ControlStates states;
    const int n = CheckedCount();
    const bool multi = multiView_;
    const bool running = IsRunning();
    const bool extended = view_.ExtendedMode();

    states.zoomSnapshotPrint = n >= 1 && !multi;
    states.smartSearch = extended && states.zoomSnapshotPrint;
    states.muteChecked = view_.MixerMuted();
    states.onlyOneChecked = onlyOne_;
    if (!onlyOne_ && !running) {
        const int c = ChannelCount();
        for (std::size_t i = 0; i < kLayoutCommands.size(); ++i)
            states.layoutButtons[i] = c >= kLayoutCommands[i].neededChannels;
    }
    states.transport = n >= 1;
    states.playChecked = IsPlayState(PlayMode::Play);
    states.skipForwardChecked = IsPlayState(PlayMode::FastForward);
    states.skipBackwardChecked = IsPlayState(PlayMode::FastBackward);
    states.stopShown = states.playChecked;
    states.running = running;
    states.speedText = kSpeedTable[static_cast<std::size_t>(SpeedIndex(CurrentViewSpeed()))].text;
    // At the table's last speed there is no bound to name; below it the bound is what stops speed +.
    if (maxSpeed_ < kFastestSpeed && CurrentViewSpeed() >= maxSpeed_)
        states.speedPlusTooltip =
            Substitute(LoadResString(kSpeedPlusAtBoundTooltip), n,
                       kSpeedTable[static_cast<std::size_t>(SpeedIndex(maxSpeed_))].text);
    else
        states.speedPlusTooltip = LoadResString(FindControl(kSpeedPlus)->tooltip);
    states.imageAdjust = !multi && !running;
    states.setPlayPosition = n >= 1;
    return states;
}

void PlayerController::RefreshControls() {
    view_.ApplyControlStates(CurrentControlStates());
    UpdateImageAdjust();
}

void PlayerController::UpdateImageAdjust() {
    const bool enable = !multiView_ && !IsRunning();
    // Here -1 means no pane may adjust, so the loop below takes the hook from every pane.
    const int adjusted = enable ? focusedPane_ : -1;
    // Every other pane gives the hook up before the focused one takes it: the panes share one backup
    // of the unprocessed picture, which a pane losing the hook still needs to show its own picture.
    for (std::size_t i = 0; i < panes_.size(); ++i)
        if (panes_[i] != nullptr && static_cast<int>(i) != adjusted) panes_[i]->EnableImageAdjust(false);
    if (adjusted >= 0 && static_cast<std::size_t>(adjusted) < panes_.size() && panes_[std::size_t(adjusted)])
        panes_[std::size_t(adjusted)]->EnableImageAdjust(true);
}

// ---- Commands ------------------------------------------------------------------------------------------

bool PlayerController::OnCommand(int id) {
    // True for each id a case or a layout button handles; any other id returns false without
    // touching state.
    switch (id) {
        case kHourPlus:
            HourStep(1);
            break;
        case kHourMinus:
            HourStep(-1);
            break;
        case kMinutePlus:
            MinuteStep(1);
            break;
        case kMinuteMinus:
            MinuteStep(-1);
            break;
        case kSpeedMinus: {
            // One step down the table, never below its first entry. SetSpeed then applies the
            // bounds.
            const int i = SpeedIndex(CurrentViewSpeed()) - 1;
            SetSpeed(kSpeedTable[static_cast<std::size_t>(i < 0 ? 0 : i)].factor);
            break;
        }
        case kSpeedPlus: {
            // One step up, capped at the table's last entry. SetSpeed clamps it to maxSpeed_, so
            // at the bound this changes nothing.
            const int i = SpeedIndex(CurrentViewSpeed()) + 1;
            const int last = static_cast<int>(kSpeedTable.size()) - 1;
            SetSpeed(kSpeedTable[static_cast<std::size_t>(i > last ? last : i)].factor);
            break;
        }
        case kFirst:
            First();
            break;
        case kLast:
            Last();
            break;
        case kPlay:
            Transport(PlayMode::Play);
            break;
        case kStop:
            Stop();
            break;
        case kFrameForward:
            Transport(PlayMode::FrameForward);
            break;
        case kFrameBackward:  // one picture back, exactly
            Transport(PlayMode::StepBackward);
            break;
        // The key-frame step back uses the FrameBackward mode, while the plain frame-back button
        // uses StepBackward.
        case kKeyFrameBackward:
            Transport(PlayMode::FrameBackward);
            break;
        case kStepForward:
            StepFrame(PlayMode::StepForward);
            break;
        case kStepBackward:
            StepFrame(PlayMode::StepBackward);
            break;
        case kSkipForward:
            ToggleSkip(PlayMode::FastForward);
            break;
        case kSkipBackward:
            ToggleSkip(PlayMode::FastBackward);
            break;
        case kOnlyOne:
            OnlyOne();
            break;
        case kZoom:
            Zoom();
            break;
        case kPlayOrStop:
            PlayOrStop();
            break;
        case kNextChannel:
            StepSingleChannel(1);
            break;
        case kPreviousChannel:
            StepSingleChannel(-1);
            break;
        default:
            // A grid id shows that grid. No id keeps the single view's current layout on the
            // focused pane. Either way, the command then checks that many first channels.
            for (const LayoutCommand& command : kLayoutCommands) {
                if (command.id != id) continue;
                if (command.layout)
                    ApplyLayout(*command.layout, -1);
                else
                    ApplyLayout(singleLayout_, focusedPane_);
                SelectFirstChannels(command.channels);
                return true;
            }
            return false;
    }
    return true;
}

void PlayerController::Transport(PlayMode mode) {
    // The notice is only feedback: the panes still get Play and the state still changes.
    if (mode == PlayMode::Play && !AnythingToPlay()) view_.ShowNotice(LoadResString(kNothingToPlayString));
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(mode);
    playState_ = mode;
    RefreshControls();
    // The resync comes after the refresh, once the bound panes are already in Play, so that they
    // all continue from one common time.
    if (mode == PlayMode::Play) ResyncPanes();
}

void PlayerController::Stop() {
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(PlayMode::Stop);
    // Forgetting the item makes the next move to another recording start from the timeline's
    // minute.
    lastPlayedItem_.reset();
    playState_ = PlayMode::Stop;
    RefreshControls();
}

void PlayerController::ToggleSkip(PlayMode fast) {
    // Pressing the fast mode already on goes back to Play; otherwise it switches to that fast
    // mode.
    const PlayMode mode = IsPlayState(fast) ? PlayMode::Play : fast;
    playState_ = mode;
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(mode);
    RefreshControls();
    if (mode == PlayMode::Play) ResyncPanes();
}

// Lines all bound panes up on the first one that reports a time. They are sought there and set to
// Play again, since a seek leaves them halted. Nothing happens outside Play or when no pane
// reports a time.
void PlayerController::ResyncPanes() {
    if (!IsPlayState(PlayMode::Play)) return;
    SystemTime time{};
    bool found = false;
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr && pane->GetCurrentTime(&time)) {
            found = true;
            break;
        }
    if (!found) return;
    // The leading pane's own date is used, not the calendar's.
    SeekBoundPanes(time, time.hour, time.minute, time.second);
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(PlayMode::Play);
}

void PlayerController::SeekBoundPanes(const SystemTime& day, int hour, int minute, int second) {
    SeekBoundPanesWith([&](PaneControl& pane) {
        pane.SeekTo(day.year, day.month, day.day, static_cast<uint16_t>(hour), static_cast<uint16_t>(minute),
                    static_cast<uint16_t>(second));
    });
}

// Seeks run in parallel only when every bound pane allows seeks from any thread. A single pane
// that does not makes them all run one after another on this thread.
void PlayerController::SeekBoundPanesWith(const std::function<void(PaneControl&)>& seek) {
    std::vector<PaneControl*> bound;
    bool anyThread = true;
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) {
            bound.push_back(pane);
            anyThread = anyThread && pane->SeeksFromAnyThread();
        }
    // Each pane opens its recording and seeks in it on its own: side by side they take the time of the
    // slowest few instead of the sum of all (16 panes: see bench-seek).
    if (anyThread) {
        ForEachInParallel(bound.size(), [&](std::size_t i) { seek(*bound[i]); });
    } else {
        for (PaneControl* pane : bound) seek(*pane);
    }
}

// Puts the timeline at the earliest start of the calendar day over all bound channels and leaves
// the seek to the deferred timer. Heads at 08:15 and 07:40 give minute 460. No recording that day
// changes nothing.
void PlayerController::First() {
    const SystemTime day = view_.CalendarDay();
    const RecordItem* best = nullptr;
    for (PaneControl* pane : panes_) {
        ChannelRecord* channel = pane != nullptr ? pane->BoundChannel() : nullptr;
        if (channel == nullptr) continue;
        const RecordItem* item = ChannelRecord::ItemOf(channel->FindDayHead(day.year, day.month, day.day));
        if (item != nullptr && (best == nullptr || SecondsOfDay(item->begin) < SecondsOfDay(best->begin)))
            best = item;
    }
    if (best == nullptr) return;
    view_.SetTimelineMinutes(best->begin.hour * 60 + best->begin.minute);
    MarkPendingSeek();
}

// The mirror of First for the latest end, to its minute: an end at 17:59:50 gives minute 1079.
void PlayerController::Last() {
    const SystemTime day = view_.CalendarDay();
    const RecordItem* best = nullptr;
    for (PaneControl* pane : panes_) {
        ChannelRecord* channel = pane != nullptr ? pane->BoundChannel() : nullptr;
        if (channel == nullptr) continue;
        const RecordItem* item = ChannelRecord::ItemOf(channel->FindDayTail(day.year, day.month, day.day));
        if (item != nullptr && (best == nullptr || SecondsOfDay(item->end) > SecondsOfDay(best->end)))
            best = item;
    }
    if (best == nullptr) return;
    view_.SetTimelineMinutes(best->end.hour * 60 + best->end.minute);
    MarkPendingSeek();
}

// Keeps the clock fields and read-outs in step; the timeline is left to the caller.
void PlayerController::SetClock(int hour, int minute) {
    hour_ = hour;
    minute_ = minute;
    view_.SetHourDisplay(hour);
    view_.SetMinuteDisplay(minute);
}

// Wraps 23 + 1 to 0 and 0 − 1 to 23 without touching the day, then moves the timeline to the new
// hour at the current minute.
void PlayerController::HourStep(int delta) {
    int h = hour_ + delta;
    if (h < 0) h = 23;
    if (h >= 24) h = 0;
    SetClock(h, minute_);
    view_.SetTimelineMinutes(h * 60 + minute_);
    MarkPendingSeek();
}

// At 10:59, +1 sets minute 0, then HourStep gives 11:00; at 10:00, −1 gives 09:59. At 23:59, +1
// gives 00:00 on the same day.
void PlayerController::MinuteStep(int delta) {
    const int m = minute_ + delta;
    if (m < 0 || m > 59) {
        // Past the hour's edge: the minute wraps and the hour steps (which sets the timeline).
        SetClock(hour_, m < 0 ? 59 : 0);
        HourStep(delta);
        return;
    }
    SetClock(hour_, m);
    view_.SetTimelineMinutes(hour_ * 60 + m);
    MarkPendingSeek();
}

// ---- Deferred seek and play clock ----------------------------------------------------------------------

void PlayerController::MarkPendingSeek() {
    // 0 means "nothing pending", so a change at tick 0 is kept as tick 1.
    const uint32_t now = tick_();
    pendingSeekTick_ = now != 0 ? now : 1;
    keptPicture_.reset();  // a new time was chosen: the timeline's
}

void PlayerController::OnDeferredSeekTimer() {
    // Each change restamps, so a burst of changes seeks once, kDeferredSeekMs after the last. The
    // unsigned difference survives the 32-bit wrap: stamp 4294967200 and now 100 give 196 ms.
    if (pendingSeekTick_ == 0 || static_cast<uint32_t>(tick_() - pendingSeekTick_) < kDeferredSeekMs) return;
    pendingSeekTick_ = 0;
    // A kept picture wins over the timeline. Timeline, clock and panes go to its exact time, and
    // it is used up.
    if (const std::optional<SystemTime> kept = std::exchange(keptPicture_, std::nullopt)) {
        view_.SetTimelineSeconds(SecondsOfDay(*kept));
        SetClock(kept->hour, kept->minute);
        SeekBoundPanesToPicture(*kept);
    } else {
        // Otherwise the timeline's second is sought on the calendar day: 45296 s gives 12:34:56.
        const int t = view_.TimelineSeconds();
        SetClock(t / 3600, t / 60 % 60);
        SeekBoundPanes(view_.CalendarDay(), t / 3600, t / 60 % 60, t % 60);
    }
    // A seek halts the panes on its picture. One that lands while the window plays (a time chosen, or a
    // day read, just before Play) lets them play on from there, as Play's own resync does.
    if (IsRunning())
        for (PaneControl* pane : panes_)
            if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(*playState_);
}

// Runs only while playing. The leader is the first bound pane whose time falls on the calendar
// day. That time moves the timeline and clock, and every other pane, bound or not, is told to play
// from it.
void PlayerController::OnPlayClockTimer() {
    if (!IsRunning()) return;
    const SystemTime day = view_.CalendarDay();
    PaneControl* leader = nullptr;
    SystemTime time{};
    for (PaneControl* pane : panes_) {
        if (pane == nullptr || pane->BoundChannel() == nullptr) continue;
        SystemTime current{};
        if (pane->GetCurrentTime(&current) && SameDay(current, day)) {
            leader = pane;
            time = current;
            break;
        }
    }
    if (leader != nullptr) {
        view_.SetTimelineSeconds(SecondsOfDay(time));
        SetClock(time.hour, time.minute);
        for (PaneControl* pane : panes_)
            if (pane != nullptr && pane != leader) pane->PlayFrom(time, *playState_);
    }

    // While any pane has a file open, playback goes on. Only when none is open does the controller
    // move to another recording in the play direction, stopping when there is none.
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->IsFileOpen()) return;
    const bool backward = IsPlayState(PlayMode::FastBackward) || IsPlayState(PlayMode::FrameBackward) ||
                          IsPlayState(PlayMode::StepBackward);
    const bool found = backward ? SeekPreviousRecording() : SeekNextRecording();
    if (!found) Stop();
}

void PlayerController::ItemFinished(const RecordItem& item) {
    // Any transport mode but Stop keeps the item.
    if (playState_ && *playState_ >= PlayMode::Play && *playState_ != PlayMode::Stop &&
        *playState_ <= PlayMode::StepBackward)
        lastPlayedItem_ = item;
}

RecordItem PlayerController::EmptyLastPlayedFromTimeline() const {
    RecordItem item;
    const SystemTime day = view_.CalendarDay();
    const int t = view_.TimelineMinutes();
    item.begin.year = day.year;
    item.begin.month = day.month;
    item.begin.day = day.day;
    item.begin.hour = static_cast<uint16_t>(t / 60);
    item.begin.minute = static_cast<uint16_t>(t % 60);
    item.end = item.begin;
    return item;
}

// Walks each bound channel's day from its head to the first item that begins at or after the last
// item's end and is not that item. The earliest such begin over all channels wins, and every pane
// plays from it in the current mode. False when no channel has one.
bool PlayerController::SeekNextRecording() {
    // After Stop, or before any item finished, the search starts from the timeline's minute.
    if (IsEmptyItem(lastPlayedItem_)) lastPlayedItem_ = EmptyLastPlayedFromTimeline();
    const SystemTime& day = lastPlayedItem_->begin;
    const int t = SecondsOfDay(lastPlayedItem_->end);
    const RecordItem* best = nullptr;
    for (PaneControl* pane : panes_) {
        ChannelRecord* channel = pane != nullptr ? pane->BoundChannel() : nullptr;
        if (channel == nullptr) continue;
        for (ListNode* node = channel->FindDayHead(day.year, day.month, day.day); node != nullptr;
             node = ChannelRecord::Next(node)) {
            const RecordItem* item = ChannelRecord::ItemOf(node);
            // A recording shorter than a second begins where it ends: it is not its own successor.
            if (SecondsOfDay(item->begin) < t || SameItem(*item, *lastPlayedItem_)) continue;
            if (best == nullptr || SecondsOfDay(item->begin) < SecondsOfDay(best->begin)) best = item;
            break;
        }
    }
    if (best == nullptr) return false;
    const SystemTime begin = best->begin;
    for (PaneControl* pane : panes_)
        if (pane != nullptr) pane->PlayFrom(begin, PlayModeForSeek());
    return true;
}

// The mirror of SeekNextRecording. It walks each day from its tail to the last item ending at or
// before the last item's begin. The latest end wins, and the panes play from that end.
bool PlayerController::SeekPreviousRecording() {
    if (IsEmptyItem(lastPlayedItem_)) lastPlayedItem_ = EmptyLastPlayedFromTimeline();
    const SystemTime& day = lastPlayedItem_->begin;
    const int t = SecondsOfDay(lastPlayedItem_->begin);
    const RecordItem* best = nullptr;
    for (PaneControl* pane : panes_) {
        ChannelRecord* channel = pane != nullptr ? pane->BoundChannel() : nullptr;
        if (channel == nullptr) continue;
        for (ListNode* node = channel->FindDayTail(day.year, day.month, day.day); node != nullptr;
             node = ChannelRecord::Prev(node)) {
            const RecordItem* item = ChannelRecord::ItemOf(node);
            if (SecondsOfDay(item->end) > t || SameItem(*item, *lastPlayedItem_)) continue;
            if (best == nullptr || SecondsOfDay(item->end) > SecondsOfDay(best->end)) best = item;
            break;
        }
    }
    if (best == nullptr) return false;
    const SystemTime end = best->end;
    for (PaneControl* pane : panes_)
        if (pane != nullptr) pane->PlayFrom(end, PlayModeForSeek());
    return true;
}

// ---- Speed ---------------------------------------------------------------------------------------------

void PlayerController::SetSpeed(double factor) {
    // Clamps to kSlowestSpeed up to maxSpeed_. Single and multi view each keep their own speed. An
    // unchanged value reaches no pane and refreshes nothing.
    if (factor > maxSpeed_) factor = maxSpeed_;
    if (factor < kSlowestSpeed) factor = kSlowestSpeed;
    double& current = multiView_ ? multiSpeed_ : singleSpeed_;
    if (factor == current) return;
    current = factor;
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetSpeed(factor);
    RefreshControls();
}

void PlayerController::SetMaxSpeed(double factor) {
    // Bounds below kLowestSpeedBound are ignored. Reapplying the current speed pulls it down to a
    // lower bound; a raised bound leaves the speed as is.
    if (factor < kLowestSpeedBound || factor == maxSpeed_) return;
    maxSpeed_ = factor;
    const double speed = CurrentViewSpeed();
    SetSpeed(speed);
    // Speed +'s tooltip names the bound, so a new bound is shown also when the speed stays.
    if (CurrentViewSpeed() == speed) RefreshControls();
}

void PlayerController::ApplySpeedBound(int checked) {
    // Takes the first entry whose count covers the checked channels: 3 channels give bound 2.0,
    // from the entry for 4. Above 8 the bound becomes 1.0 and the speed is set to 0.5, even from a
    // slower one.
    for (const SpeedBound& bound : kSpeedBounds) {
        if (checked > bound.checked) continue;
        SetMaxSpeed(bound.bound);
        return;
    }
    SetMaxSpeed(kCrowdedBound);
    SetSpeed(kCrowdedSpeed);
}

// ---- Set Play Position and the jump of the motion search -----------------------------------------------

void PlayerController::PlayPositionStart(int& hour, int& minute, int& second) {
    // Starts from the timeline's minute with second 0, but takes the focused pane's current time
    // when it reports one.
    const int t = view_.TimelineMinutes();
    hour = t / 60;
    minute = t % 60;
    second = 0;
    SystemTime time{};
    PaneControl* focused = FocusedPaneObject();
    if (focused != nullptr && focused->GetCurrentTime(&time)) {
        hour = time.hour;
        minute = time.minute;
        second = time.second;
    }
}

void PlayerController::SetPlayPosition(int hour, int minute, int second) {
    // A time with any part out of range changes nothing.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return;
    SetClock(hour, minute);
    view_.SetTimelineSeconds((hour * 60 + minute) * 60 + second);  // the cursor to the chosen second
    SeekBoundPanes(view_.CalendarDay(), hour, minute, second);
}

void PlayerController::OnGotoTime(int secondsOfDay) {
    // The time comes in a message: one outside the day would put the displays and panes out of range.
    if (secondsOfDay < 0 || secondsOfDay >= kSecondsPerDay) return;
    // For example, 3725 s gives 01:02:05.
    SetPlayPosition(secondsOfDay / 3600, secondsOfDay % 3600 / 60, secondsOfDay % 60);
}

}  // namespace kestrel
