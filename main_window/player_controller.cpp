#include "player_controller.h"

#include "control_ids.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ppi_table.h"
#include "record_rules.h"

namespace kestrel {
namespace {


constexpr int kSecondsPerDay = 24 * 3600;

bool IsRunningState(int state) { return state == 2 || state == 6 || state == 7; }

bool SameDay(const SystemTime& a, const SystemTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// An item counts as empty when the first four bytes of its path are zero.
bool IsEmptyItem(const std::optional<RecordItem>& item) {
    if (!item) return true;
    return item->path[0] == 0 && item->path[1] == 0 && item->path[2] == 0 && item->path[3] == 0;
}

// What one PPI_EnumDayRecord call fills: the channel and the day it asked for.
struct DayEnumeration {
    ChannelRecord* record = nullptr;
    uint16_t year = 0, month = 0, day = 0;
};

int32_t AddChannelCallback(void* context, uint32_t channel, const char* buttonText, const char* tooltipText) {
    auto* list = static_cast<KeyedTable<ChannelRecord>*>(context);
    try {
        const ChannelEntry entry = MakeChannelEntry(channel, buttonText, tooltipText);
        list->Add(entry.number,
                  std::make_unique<ChannelRecord>(entry.number, entry.buttonText, entry.tooltipText));
    } catch (const std::bad_alloc&) {
        // The channel is not kept; the enumeration goes on.
    }
    return 1;
}

int32_t AddDayRecordCallback(void* context, uint32_t recordType, const char* path, SystemTime* begin,
                             SystemTime* end) {
    const auto* request = static_cast<const DayEnumeration*>(context);
    try {
        const std::optional<DayRecordEntry> entry =
            AcceptDayRecord(request->year, request->month, request->day, recordType, path, begin, end);
        if (!entry) return 1;
        RecordItem item;
        item.begin = entry->begin;
        item.end = entry->end;
        item.recordType = entry->recordType;
        if (item.SetPath(entry->path)) request->record->AddItem(item);
    } catch (const std::bad_alloc&) {
        // The recording is not listed; the enumeration goes on.
    }
    return 1;
}

bool SameItem(const RecordItem& a, const RecordItem& b) {
    return std::memcmp(&a.begin, &b.begin, sizeof a.begin) == 0 &&
           std::memcmp(&a.end, &b.end, sizeof a.end) == 0 && a.Path() == b.Path();
}

int Truncate(double value) { return static_cast<int>(std::trunc(value)); }

}  // namespace

LayoutTable ComputeLayoutTable(int width, int height, int x, int y) {
    LayoutTable table{};
    auto grid = [&](int n) {
        std::array<PaneRect, 25> cells{};
        const int w = width / n, h = height / n;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                PaneRect& cell = cells[static_cast<std::size_t>(r * n + c)];
                cell = {c * w, r * h, (c + 1) * w, (r + 1) * h};
                if (c == n - 1) cell.right += width % n;
                if (r == n - 1) cell.bottom += height % n;
            }
        return cells;
    };
    auto merged = [](const PaneRect& first, const PaneRect& last) {
        return PaneRect{first.left, first.top, last.right, last.bottom};
    };
    auto fillGrid = [&](Layout& layout, int n) {
        const auto cells = grid(n);
        layout.paneCount = n * n;
        for (int i = 0; i < n * n; ++i)
            layout.rects[static_cast<std::size_t>(i)] = cells[static_cast<std::size_t>(i)];
    };
    fillGrid(table[0], 2);
    fillGrid(table[2], 3);
    fillGrid(table[5], 4);
    fillGrid(table[6], 5);

    const auto g3 = grid(3);
    table[1].paneCount = 6;
    table[1].rects[0] = merged(g3[0], g3[4]);
    int k = 1;
    for (int cell : {2, 5, 6, 7, 8})
        table[1].rects[static_cast<std::size_t>(k++)] = g3[static_cast<std::size_t>(cell)];

    const auto g4 = grid(4);
    table[3].paneCount = 10;
    table[3].rects[0] = merged(g4[0], g4[5]);
    table[3].rects[1] = merged(g4[2], g4[7]);
    for (int cell = 8; cell < 16; ++cell)
        table[3].rects[static_cast<std::size_t>(cell - 6)] = g4[static_cast<std::size_t>(cell)];

    table[4].paneCount = 13;
    table[4].rects[0] = merged(g4[0], g4[5]);
    k = 1;
    for (int cell : {2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        table[4].rects[static_cast<std::size_t>(k++)] = g4[static_cast<std::size_t>(cell)];

    const int d = (width - 352) / 3, e = (height - 288) / 3;
    auto centred = [&](int w, int h) {
        const int left = x + (width - w) / 2, top = y + (height - h) / 2;
        return PaneRect{left, top, left + w, top + h};
    };
    for (int i = 0; i < 3; ++i) {
        table[static_cast<std::size_t>(7 + i)].paneCount = 1;
        table[static_cast<std::size_t>(7 + i)].rects[0] = centred(352 + i * d, 288 + i * e);
    }
    table[10].paneCount = 1;
    table[10].rects[0] = {x, y, x + width, y + height};
    return table;
}

int SpeedIndex(double factor) {
    for (int i = 0; i < static_cast<int>(kSpeedTable.size()); ++i)
        if (factor <= kSpeedTable[static_cast<std::size_t>(i)].factor) return i;
    return static_cast<int>(kSpeedTable.size()) - 1;
}

PlayerController::PlayerController(PlayerView& view, const PpiTable& table, std::function<uint32_t()> tick)
    : view_(view), table_(table), tick_(std::move(tick)) {}

void PlayerController::SetPanes(std::vector<PaneControl*> panes) {
    panes.resize(kPaneCount, nullptr);
    panes_ = std::move(panes);
}

// ---- Channel list --------------------------------------------------------------------------------------

void PlayerController::LoadChannelList() {
    DestroyChannelList();
    channels_.Allocate(kChannelCapacity);
    table_.EnumChannel(&AddChannelCallback, &channels_);
}

void PlayerController::DestroyChannelList() {
    // Panes hold the records without owning them: none may keep one that is about to go.
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->BindChannel(nullptr);
    channels_.Clear();
}

// ---- State ---------------------------------------------------------------------------------------------

double PlayerController::CurrentViewSpeed() const { return view_.IsMultiView() ? multiSpeed_ : singleSpeed_; }

int PlayerController::CheckedCount() const {
    int n = 0;
    for (int i = 0; i < ChannelCount(); ++i)
        if (view_.ChannelChecked(i)) ++n;
    return n;
}

bool PlayerController::IsRunning() const { return IsRunningState(playState_); }

PaneControl* PlayerController::FocusedPaneObject() const {
    if (focusedPane_ < 0 || focusedPane_ >= static_cast<int>(panes_.size())) return nullptr;
    return panes_[static_cast<std::size_t>(focusedPane_)];
}

int PlayerController::ChannelIndexOf(const ChannelRecord* record) const {
    if (record == nullptr) return -1;
    for (int i = 0; i < ChannelCount(); ++i)
        if (channels_.ValueAt(i) == record) return i;
    return -1;
}

ControlStates PlayerController::CurrentControlStates() const {
    ControlStates states;
    const int n = CheckedCount();
    const bool multi = view_.IsMultiView();
    const bool running = IsRunning();
    const bool extended = view_.ExtendedMode();

    states.zoomSnapshotPrint = n >= 1 && !multi;
    states.smartSearch = extended && states.zoomSnapshotPrint;
    states.muteChecked = extended && view_.MixerMuted();
    if (!view_.OnlyOneChecked() && !running) {
        const int c = ChannelCount();
        // 1-, 4-, 6-, 9-, 10-, 13-, 16-, 25-channel buttons need at least this many channels.
        constexpr std::array<int, 8> kNeeded{1, 2, 5, 7, 10, 11, 14, 17};
        for (std::size_t i = 0; i < kNeeded.size(); ++i) states.layoutButtons[i] = c >= kNeeded[i];
    }
    states.transport = n >= 1;
    states.playChecked = playState_ == static_cast<int>(PlayMode::Play);
    states.skipForwardChecked = playState_ == static_cast<int>(PlayMode::FastForward);
    states.skipBackwardChecked = playState_ == static_cast<int>(PlayMode::FastBackward);
    states.stopShown = states.playChecked;
    states.running = running;
    states.speedText = kSpeedTable[static_cast<std::size_t>(SpeedIndex(CurrentViewSpeed()))].text;
    states.imageAdjust = !multi && !running;
    states.setPlayPosition = n >= 1;
    return states;
}

void PlayerController::RefreshControls() {
    view_.ApplyControlStates(CurrentControlStates());
    UpdateImageAdjust();
}

void PlayerController::UpdateImageAdjust() {
    const bool enable = !view_.IsMultiView() && !IsRunning();
    for (std::size_t i = 0; i < panes_.size(); ++i)
        if (panes_[i] != nullptr) panes_[i]->EnableImageAdjust(enable && static_cast<int>(i) == focusedPane_);
}

// ---- Commands ------------------------------------------------------------------------------------------

bool PlayerController::OnCommand(int id) {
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
            const int i = SpeedIndex(CurrentViewSpeed()) - 1;
            SetSpeed(kSpeedTable[static_cast<std::size_t>(i < 0 ? 0 : i)].factor);
            break;
        }
        case kSpeedPlus: {
            const int i = SpeedIndex(CurrentViewSpeed()) + 1;
            SetSpeed(kSpeedTable[static_cast<std::size_t>(i > 10 ? 10 : i)].factor);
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
        case kFrameBackward:
            Transport(PlayMode::FrameBackward);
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
        case kLayout1:
            ApplyLayout(singleLayout_, focusedPane_);
            SelectFirstChannels(1);
            break;
        case kLayout4:
            ApplyLayout(0, -1);
            SelectFirstChannels(4);
            break;
        case kLayout6:
            ApplyLayout(1, -1);
            SelectFirstChannels(6);
            break;
        case kLayout9:
            ApplyLayout(2, -1);
            SelectFirstChannels(9);
            break;
        case kLayout10:
            ApplyLayout(3, -1);
            SelectFirstChannels(10);
            break;
        case kLayout13:
            ApplyLayout(4, -1);
            SelectFirstChannels(13);
            break;
        case kLayout16:
            ApplyLayout(5, -1);
            SelectFirstChannels(16);
            break;
        case kLayout25:
            ApplyLayout(6, -1);
            SelectFirstChannels(25);
            break;
        default:
            return false;
    }
    return true;
}

void PlayerController::Transport(PlayMode mode) {
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(mode);
    playState_ = static_cast<int>(mode);
    RefreshControls();
    if (mode == PlayMode::Play) ResyncPanes();
}

void PlayerController::Stop() {
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(PlayMode::Stop);
    lastPlayedItem_.reset();
    playState_ = static_cast<int>(PlayMode::Stop);
    RefreshControls();
}

void PlayerController::ToggleSkip(PlayMode fast) {
    const PlayMode mode = playState_ == static_cast<int>(fast) ? PlayMode::Play : fast;
    playState_ = static_cast<int>(mode);
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(mode);
    RefreshControls();
    if (mode == PlayMode::Play) ResyncPanes();
}

void PlayerController::ResyncPanes() {
    if (playState_ != static_cast<int>(PlayMode::Play)) return;
    SystemTime time{};
    bool found = false;
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr && pane->GetCurrentTime(&time)) {
            found = true;
            break;
        }
    if (!found) return;
    SeekBoundPanes(time, time.hour, time.minute, time.second);
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetPlayMode(PlayMode::Play);
}

void PlayerController::SeekBoundPanes(const SystemTime& day, int hour, int minute, int second) {
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr)
            pane->SeekTo(day.year, day.month, day.day, static_cast<uint16_t>(hour),
                         static_cast<uint16_t>(minute), static_cast<uint16_t>(second));
}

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

void PlayerController::HourStep(int delta) {
    int h = view_.HourDisplay() + delta;
    if (h < 0) h = 23;
    if (h >= 24) h = 0;
    view_.SetHourDisplay(h);
    view_.SetTimelineMinutes(h * 60 + view_.MinuteDisplay());
    MarkPendingSeek();
}

void PlayerController::MinuteStep(int delta) {
    const int m = view_.MinuteDisplay() + delta;
    if (m < 0 || m > 59) {
        // Past the hour's edge: the minute wraps and the hour steps (which sets the timeline).
        view_.SetMinuteDisplay(m < 0 ? 59 : 0);
        HourStep(delta);
        return;
    }
    view_.SetMinuteDisplay(m);
    view_.SetTimelineMinutes(view_.HourDisplay() * 60 + m);
    MarkPendingSeek();
}

// ---- Deferred seek and play clock ----------------------------------------------------------------------

void PlayerController::MarkPendingSeek() {
    // 0 means "nothing pending", so a change at tick 0 is kept as tick 1.
    const uint32_t now = tick_();
    pendingSeekTick_ = now != 0 ? now : 1;
}

void PlayerController::OnDeferredSeekTimer() {
    if (pendingSeekTick_ == 0 || static_cast<uint32_t>(tick_() - pendingSeekTick_) < kDeferredSeekMs) return;
    pendingSeekTick_ = 0;
    const int t = view_.TimelineMinutes();
    view_.SetHourDisplay(t / 60);
    view_.SetMinuteDisplay(t % 60);
    SeekBoundPanes(view_.CalendarDay(), t / 60, t % 60, 0);
}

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
        view_.SetTimelineMinutes(time.hour * 60 + time.minute);
        view_.SetHourDisplay(time.hour);
        view_.SetMinuteDisplay(time.minute);
        for (PaneControl* pane : panes_)
            if (pane != nullptr && pane != leader) pane->PlayFrom(time, static_cast<PlayMode>(playState_));
    }

    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->IsFileOpen()) return;
    const bool backward = playState_ == static_cast<int>(PlayMode::FastBackward) ||
                          playState_ == static_cast<int>(PlayMode::FrameBackward);
    const bool found = backward ? SeekPreviousRecording() : SeekNextRecording();
    if (!found) Stop();
}

void PlayerController::ItemFinished(const RecordItem& item) {
    if (playState_ >= static_cast<int>(PlayMode::Play) && playState_ != static_cast<int>(PlayMode::Stop) &&
        playState_ <= static_cast<int>(PlayMode::FastBackward))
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

bool PlayerController::SeekNextRecording() {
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
        if (pane != nullptr) pane->PlayFrom(begin, static_cast<PlayMode>(playState_));
    return true;
}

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
        if (pane != nullptr) pane->PlayFrom(end, static_cast<PlayMode>(playState_));
    return true;
}

// ---- Speed ---------------------------------------------------------------------------------------------

void PlayerController::SetSpeed(double factor) {
    if (factor > maxSpeed_) factor = maxSpeed_;
    if (factor < kSpeedTable[0].factor) factor = kSpeedTable[0].factor;
    double& current = view_.IsMultiView() ? multiSpeed_ : singleSpeed_;
    if (factor == current) return;
    current = factor;
    for (PaneControl* pane : panes_)
        if (pane != nullptr && pane->BoundChannel() != nullptr) pane->SetSpeed(factor);
    RefreshControls();
}

void PlayerController::SetMaxSpeed(double factor) {
    if (factor < 0.5 || factor == maxSpeed_) return;
    maxSpeed_ = factor;
    SetSpeed(CurrentViewSpeed());
}

void PlayerController::ApplySpeedBound(int checked) {
    if (checked <= 1) {
        SetMaxSpeed(10.0);
    } else if (checked == 2) {
        SetMaxSpeed(4.0);
    } else if (checked <= 4) {
        SetMaxSpeed(2.0);
    } else if (checked <= 8) {
        SetMaxSpeed(1.0);
    } else {
        SetMaxSpeed(1.0);
        SetSpeed(0.5);
    }
}

// ---- Set Play Position and the jump of the motion search -----------------------------------------------

void PlayerController::PlayPositionStart(int& hour, int& minute, int& second) {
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
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return;
    view_.SetHourDisplay(hour);
    view_.SetMinuteDisplay(minute);
    view_.SetTimelineMinutes(hour * 60 + minute);
    SeekBoundPanes(view_.CalendarDay(), hour, minute, second);
}

void PlayerController::OnGotoTime(int secondsOfDay) {
    // The time comes in a message: one outside the day would put the displays and panes out of range.
    if (secondsOfDay < 0 || secondsOfDay >= kSecondsPerDay) return;
    SetPlayPosition(secondsOfDay / 3600, secondsOfDay % 3600 / 60, secondsOfDay % 60);
}

// ---- Layouts and channel modes -------------------------------------------------------------------------

void PlayerController::ApplyLayout(int layout, int pane) {
    if (layout < 0 || layout > 10) return;
    const Layout& chosen = layouts_[static_cast<std::size_t>(layout)];
    if (chosen.paneCount > 1) {
        view_.ShowMultiLayout(chosen);
        multiLayout_ = layout;
        UpdateImageAdjust();
    } else if (chosen.paneCount == 1 && pane >= 0 && pane < kPaneCount) {
        view_.ShowSinglePane(pane, chosen.rects[0]);
        singleLayout_ = layout;
        focusedPane_ = pane;
        UpdateImageAdjust();
    }
}

void PlayerController::ApplyLayoutForCount() {
    const int n = CheckedCount();
    if (n == 0) {
        view_.HideAllPanes(focusedPane_);
    } else if (n == 1) {
        ApplyLayout(singleLayout_, focusedPane_);
    } else if (n <= 25) {
        const int layout = n <= 4 ? 0 : n <= 6 ? 1 : n <= 9 ? 2 : n <= 13 ? 4 : n <= 16 ? 5 : 6;
        ApplyLayout(layout, -1);
    }
    RefreshControls();
}

void PlayerController::AssignChannelsToPanes() {
    std::size_t k = 0;
    for (int i = 0; i < ChannelCount() && k < panes_.size(); ++i) {
        if (!view_.ChannelChecked(i)) continue;
        if (panes_[k] != nullptr) panes_[k]->BindChannel(channels_.ValueAt(i));
        ++k;
    }
    const int checked = static_cast<int>(k);
    for (; k < panes_.size(); ++k)
        if (panes_[k] != nullptr) panes_[k]->BindChannel(nullptr);
    focusedPane_ = 0;
    RefreshControls();
    MarkPendingSeek();
    ApplySpeedBound(checked);
}

void PlayerController::SelectFirstChannels(int count) {
    for (int i = 0; i < ChannelCount(); ++i) view_.SetChannelChecked(i, i < count);
    AssignChannelsToPanes();
}

void PlayerController::Zoom() {
    if (view_.IsMultiView() || CheckedCount() < 1) return;
    const int next = singleLayout_ == 7 ? 8 : singleLayout_ == 8 ? 9 : singleLayout_ == 9 ? 10 : 7;
    singleLayout_ = next;
    ApplyLayout(singleLayout_, focusedPane_);
}

void PlayerController::SaveChecks() {
    savedChecks_.fill(false);
    for (int i = 0; i < ChannelCount() && i < kChannelCapacity; ++i)
        savedChecks_[static_cast<std::size_t>(i)] = view_.ChannelChecked(i);
}

void PlayerController::OnlyOne() {
    const int count = ChannelCount();
    if (!view_.OnlyOneChecked()) {
        for (int i = 0; i < count && i < kChannelCapacity; ++i)
            view_.SetChannelChecked(i, savedChecks_[static_cast<std::size_t>(i)]);
    } else {
        SaveChecks();
        if (view_.IsMultiView()) {
            bool kept = false;
            for (int i = 0; i < count; ++i) {
                if (!view_.ChannelChecked(i)) continue;
                if (kept) view_.SetChannelChecked(i, false);
                kept = true;
            }
        } else {
            PaneControl* focused = FocusedPaneObject();
            const ChannelRecord* bound = focused != nullptr ? focused->BoundChannel() : nullptr;
            // The first of 32 entries that is the focused pane's record, entries past the list being none.
            int j = 0;
            for (int i = 0; i < kChannelCapacity; ++i)
                if ((i < count ? channels_.ValueAt(i) : nullptr) == bound) {
                    j = i;
                    break;
                }
            for (int i = 0; i < count; ++i)
                if (i != j && view_.ChannelChecked(i)) view_.SetChannelChecked(i, false);
            if (j < count && !view_.ChannelChecked(j)) view_.SetChannelChecked(j, true);
        }
    }
    AssignChannelsToPanes();
    ApplyLayoutForCount();
    RefreshControls();
}

void PlayerController::OnBtnChecked(int index, bool checked) {
    (void)checked;  // the timeline has already changed the button
    if (view_.OnlyOneChecked())
        for (int i = 0; i < ChannelCount(); ++i)
            if (i != index && view_.ChannelChecked(i)) view_.SetChannelChecked(i, false);
    AssignChannelsToPanes();
    ApplyLayoutForCount();
}

int PlayerController::OnPaneDoubleClick(int pane) {
    const bool inRange =
        pane >= 0 && pane < static_cast<int>(panes_.size()) && panes_[static_cast<std::size_t>(pane)];
    SystemTime time{};
    bool haveTime = false;
    if (view_.IsMultiView()) {
        if (CheckedCount() < 2) return 0;
        Stop();
        int channel = -1;
        if (inRange) {
            PaneControl* clicked = panes_[static_cast<std::size_t>(pane)];
            channel = ChannelIndexOf(clicked->BoundChannel());
            haveTime = clicked->GetCurrentTime(&time);
        }
        const double speed = multiSpeed_;
        SaveChecks();
        for (int i = 0; i < ChannelCount(); ++i)
            if (i != channel && view_.ChannelChecked(i)) view_.SetChannelChecked(i, false);
        AssignChannelsToPanes();
        if (haveTime) {
            view_.SetHourDisplay(time.hour);
            view_.SetMinuteDisplay(time.minute);
            if (PaneControl* focused = FocusedPaneObject())
                focused->SeekTo(time.year, time.month, time.day, time.hour, time.minute, time.second);
        }
        ApplyLayoutForCount();
        multiSpeed_ = speed;
    } else {
        int saved = 0;
        for (int i = 0; i < ChannelCount() && i < kChannelCapacity; ++i)
            if (savedChecks_[static_cast<std::size_t>(i)]) ++saved;
        if (saved < 2) return 0;
        Stop();
        if (PaneControl* focused = FocusedPaneObject()) haveTime = focused->GetCurrentTime(&time);
        const double speed = singleSpeed_;
        for (int i = 0; i < ChannelCount() && i < kChannelCapacity; ++i)
            view_.SetChannelChecked(i, savedChecks_[static_cast<std::size_t>(i)]);
        AssignChannelsToPanes();
        if (haveTime) {
            view_.SetHourDisplay(time.hour);
            view_.SetMinuteDisplay(time.minute);
            SeekBoundPanes(time, time.hour, time.minute, time.second);
        }
        ApplyLayoutForCount();
        singleSpeed_ = speed;
    }
    pendingSeekTick_ = 0;
    SetSpeed(CurrentViewSpeed());
    if (PaneControl* focused = FocusedPaneObject()) focused->MakeActive();
    RefreshControls();
    return 1;
}

// ---- Day records and their bars ------------------------------------------------------------------------

void PlayerController::LoadDayRecords(bool force) {
    const SystemTime day = view_.CalendarDay();
    if (force || day.year != monthCacheYear_ || day.month != monthCacheMonth_) {
        monthCacheYear_ = day.year;
        monthCacheMonth_ = day.month;
        const int days = view_.CalendarDayCount();
        const uint32_t mask = table_.GetMonthRecord(day.year, day.month, static_cast<uint16_t>(days));
        view_.SetCalendarDayState(~mask);
    }
    const int count = ChannelCount();
    for (int i = 0; i < count; ++i) {
        ChannelRecord* record = channels_.ValueAt(i);
        if (record == nullptr || record->FindDayHead(day.year, day.month, day.day) != nullptr) continue;
        if (record->cachedYear == day.year && record->cachedMonth == day.month &&
            record->cachedDay == day.day)
            continue;
        record->cachedYear = day.year;
        record->cachedMonth = day.month;
        record->cachedDay = day.day;
        view_.ShowScanProgress(i + 1, count + 1);
        DayEnumeration request{record, day.year, day.month, day.day};
        table_.EnumDayRecord(static_cast<int32_t>(record->Number()), day.year, day.month, day.day,
                             &AddDayRecordCallback, &request);
    }
    view_.HideScanProgress();
    view_.RedrawTimelineBars();
    MarkPendingSeek();
}

void PlayerController::DrawBars(double minuteWidth, double channelHeight,
                                const std::function<int(int index)>& pictureHeight,
                                const std::function<void(int index, int x1, int y1, int x2, int y2)>& draw) {
    const SystemTime day = view_.CalendarDay();
    for (int i = 0; i < ChannelCount(); ++i) {
        const ChannelRecord* record = channels_.ValueAt(i);
        if (record == nullptr) continue;
        for (ListNode* node = record->FindDayHead(day.year, day.month, day.day); node != nullptr;
             node = ChannelRecord::Next(node)) {
            const RecordItem* item = ChannelRecord::ItemOf(node);
            const int index = item->recordType < 6 ? static_cast<int>(item->recordType) : 0;
            const int h = pictureHeight(index);
            if (h < 0) continue;
            const int x1 = Truncate((item->begin.hour * 60 + item->begin.minute) * minuteWidth);
            int x2 = 0;
            const int beginKey = DateKey(item->begin), endKey = DateKey(item->end);
            if (endKey == beginKey)
                x2 = Truncate((item->end.hour * 60 + item->end.minute + 1) * minuteWidth);
            else if (endKey > beginKey)
                x2 = Truncate(1440 * minuteWidth);
            else
                continue;
            if (x2 == x1) x2 = x1 + 1;
            int y1 = 0, y2 = 0;
            if (h <= channelHeight) {
                y1 = Truncate((channelHeight - h) * 0.5 + i * channelHeight);
                y2 = y1 + h;
            } else {
                y1 = Truncate(i * channelHeight) + 1;
                y2 = Truncate((i + 1) * channelHeight) - 1;
            }
            draw(index, x1, y1, x2, y2);
        }
    }
}

}  // namespace kestrel
