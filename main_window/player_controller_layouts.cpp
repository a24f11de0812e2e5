// The layouts and the views: the geometry of the eleven layouts, the layout for the checked count, the
// layout buttons, Zoom, Only One and the double-click between the views.
#include "player_controller.h"

namespace kestrel {

// Lays out the play area and switches between the single view and the multi-pane view.
// ComputeLayoutTable builds each layout's pane rectangles once. ApplyLayout shows one of them, and
// ApplyLayoutForCount chooses one from how many channels are checked. Only One, Zoom and the
// double-click change the checks or the single layout, rebind the panes through
// AssignChannelsToPanes, and then lay out again. savedChecks_ holds the checks that were in place
// before a view shrank to one channel, so the way back can restore them.
LayoutTable ComputeLayoutTable(int width, int height, int x, int y) {
    LayoutTable table{};
    auto grid = [&](int n) {
        std::array<PaneRect, 25> cells{};
        // Integer division leaves a remainder; the last column and last row take it. For example,
        // width 1000 with n 3 gives w 333, and the third column ends at 999 + 1 = 1000.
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
    // Spans a block of cells from the top-left corner of first to the bottom-right corner of last.
    auto merged = [](const PaneRect& first, const PaneRect& last) {
        return PaneRect{first.left, first.top, last.right, last.bottom};
    };
    auto fillGrid = [&](Layout& layout, int n) {
        const auto cells = grid(n);
        layout.paneCount = n * n;
        for (int i = 0; i < n * n; ++i)
            layout.rects[static_cast<std::size_t>(i)] = cells[static_cast<std::size_t>(i)];
    };
    fillGrid(table[LayoutId::Grid4], 2);
    fillGrid(table[LayoutId::Grid9], 3);
    fillGrid(table[LayoutId::Grid16], 4);
    fillGrid(table[LayoutId::Grid25], 5);

    const auto g3 = grid(3);
    Layout& six = table[LayoutId::Grid6];
    six.paneCount = 6;
    // Cells 0 to 4 of the 3x3 grid give a 2x2 block in the top left. The other five panes are the
    // two cells right of it and the whole bottom row.
    six.rects[0] = merged(g3[0], g3[4]);
    int k = 1;
    for (int cell : {2, 5, 6, 7, 8})
        six.rects[static_cast<std::size_t>(k++)] = g3[static_cast<std::size_t>(cell)];

    const auto g4 = grid(4);
    Layout& ten = table[LayoutId::Grid10];
    ten.paneCount = 10;
    // Two 2x2 blocks fill the top half. The bottom eight cells, 8 to 15, follow as rects 2 to 9.
    ten.rects[0] = merged(g4[0], g4[5]);
    ten.rects[1] = merged(g4[2], g4[7]);
    for (int cell = 8; cell < 16; ++cell)
        ten.rects[static_cast<std::size_t>(cell - 6)] = g4[static_cast<std::size_t>(cell)];

    Layout& thirteen = table[LayoutId::Grid13];
    thirteen.paneCount = 13;
    // One 2x2 block in the top left, with the remaining twelve cells after it in row order.
    thirteen.rects[0] = merged(g4[0], g4[5]);
    k = 1;
    for (int cell : {2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        thirteen.rects[static_cast<std::size_t>(k++)] = g4[static_cast<std::size_t>(cell)];

    // The three centred single layouts grow in equal steps from the base size towards the play area.
    const int d = (width - kBasePaneWidth) / 3, e = (height - kBasePaneHeight) / 3;
    // Centres a w by h rectangle in the play area, offset by x and y.
    auto centred = [&](int w, int h) {
        const int left = x + (width - w) / 2, top = y + (height - h) / 2;
        return PaneRect{left, top, left + w, top + h};
    };
    int step = 0;
    for (LayoutId id : {LayoutId::SingleBase, LayoutId::SingleLarger, LayoutId::SingleLargest}) {
        table[id].paneCount = 1;
        // If the base width were 400 and the area 1000 wide, d is 200, so the three widths are
        // 400, 600 and 800. The full area then comes from SingleFull alone.
        table[id].rects[0] = centred(kBasePaneWidth + step * d, kBasePaneHeight + step * e);
        ++step;
    }
    table[LayoutId::SingleFull].paneCount = 1;
    table[LayoutId::SingleFull].rects[0] = {x, y, x + width, y + height};
    return table;
}

// ---- Layouts and channel modes -------------------------------------------------------------------------

void PlayerController::ApplyLayout(LayoutId layout, int pane) {
    // An id outside the table is ignored, and the view stays unchanged.
    if (static_cast<int>(layout) < 0 || static_cast<int>(layout) >= kLayoutCount) return;
    const Layout& chosen = layouts_[layout];
    // Multi layouts ignore pane. A single layout needs a valid pane, otherwise nothing happens.
    if (chosen.paneCount > 1) {
        view_.ShowMultiLayout(chosen);
        multiView_ = true;
        multiLayout_ = layout;
        UpdateImageAdjust();
    } else if (chosen.paneCount == 1 && pane >= 0 && pane < kPaneCount) {
        view_.ShowSinglePane(pane, chosen.rects[0]);
        multiView_ = false;
        singleLayout_ = layout;
        focusedPane_ = pane;
        UpdateImageAdjust();
    }
}

// Chooses the smallest grid that fits the checked count. For example, 7 gives Grid9 and 10 gives
// Grid13. With more than 25 checked, the layout is left as it is and only the controls refresh.
void PlayerController::ApplyLayoutForCount() {
    const int n = CheckedCount();
    if (n == 0) {
        // With nothing checked, the panes are hidden and the view counts as single.
        view_.HideAllPanes(focusedPane_);
        multiView_ = false;
    } else if (n == 1) {
        ApplyLayout(singleLayout_, focusedPane_);
    } else if (n <= 25) {
        // Ten channels take the 13-pane layout: the 10-pane one is only the button's.
        const LayoutId layout = n <= 4    ? LayoutId::Grid4
                                : n <= 6  ? LayoutId::Grid6
                                : n <= 9  ? LayoutId::Grid9
                                : n <= 13 ? LayoutId::Grid13
                                : n <= 16 ? LayoutId::Grid16
                                          : LayoutId::Grid25;
        ApplyLayout(layout, -1);
    }
    RefreshControls();
}

// Binds the checked channels in list order to panes 0 onward, stopping once the panes run out, and
// unbinds every pane after them. For example, checks on channels 1, 4 and 7 bind panes 0, 1 and 2,
// and the call returns 3. A null pane slot still uses up a position.
int PlayerController::BindCheckedChannels() {
    std::size_t k = 0;
    for (int i = 0; i < ChannelCount() && k < panes_.size(); ++i) {
        if (!view_.ChannelChecked(i)) continue;
        if (panes_[k] != nullptr) panes_[k]->BindChannel(channels_.ValueAt(i));
        ++k;
    }
    const int checked = static_cast<int>(k);
    for (; k < panes_.size(); ++k)
        if (panes_[k] != nullptr) panes_[k]->BindChannel(nullptr);
    return checked;
}

void PlayerController::SelectFirstChannels(int count) {
    // Unchecks every channel past count, so the earlier checks are cleared. The panes are rebound,
    // but no new layout is applied here.
    for (int i = 0; i < ChannelCount(); ++i) view_.SetChannelChecked(i, i < count);
    AssignChannelsToPanes();
}

void PlayerController::Zoom() {
    // Zoom only works in the single view with a channel shown. Any single layout other than the
    // first three steps back to SingleBase.
    if (multiView_ || CheckedCount() < 1) return;
    // Zoom steps through the single layouts, from the largest back to the base size.
    singleLayout_ = singleLayout_ == LayoutId::SingleBase      ? LayoutId::SingleLarger
                    : singleLayout_ == LayoutId::SingleLarger  ? LayoutId::SingleLargest
                    : singleLayout_ == LayoutId::SingleLargest ? LayoutId::SingleFull
                                                               : LayoutId::SingleBase;
    ApplyLayout(singleLayout_, focusedPane_);
}

void PlayerController::SaveChecks() {
    // Cleared first, so positions past the current list come back unchecked on a restore.
    savedChecks_.fill(false);
    for (int i = 0; i < ChannelCount() && i < kChannelCapacity; ++i)
        savedChecks_[static_cast<std::size_t>(i)] = view_.ChannelChecked(i);
}

// Turning Only One off restores the checks saved when it was turned on. Turning it on saves them,
// then keeps a single channel: the first checked one in a grid, or the focused pane's channel in
// the single view.
void PlayerController::OnlyOne() {
    onlyOne_ = !onlyOne_;
    const int count = ChannelCount();
    if (!onlyOne_) {
        for (int i = 0; i < count && i < kChannelCapacity; ++i)
            view_.SetChannelChecked(i, savedChecks_[static_cast<std::size_t>(i)]);
    } else {
        SaveChecks();
        if (multiView_) {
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
            // When fewer than kChannelCapacity channels exist and the focused pane has none bound,
            // j lands on the first position past the list. Then every channel ends up unchecked.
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
    // With Only One on, the clicked channel replaces the others. The checked flag is not
    // consulted.
    if (onlyOne_)
        for (int i = 0; i < ChannelCount(); ++i)
            if (i != index && view_.ChannelChecked(i)) view_.SetChannelChecked(i, false);
    AssignChannelsToPanes();
    ApplyLayoutForCount();
}

// Returns 1 when the view switched and 0 when it stayed. A grid goes to the clicked pane's channel
// alone; the single view goes back to the saved checks. Either way, the position shown is carried
// over by seeking.
int PlayerController::OnPaneDoubleClick(int pane) {
    const bool inRange =
        pane >= 0 && pane < static_cast<int>(panes_.size()) && panes_[static_cast<std::size_t>(pane)];
    SystemTime time{};
    bool haveTime = false;
    // The picture on show is kept to the frame; without one, the pane's second as before.
    std::optional<SystemTime> picture;
    if (multiView_) {
        // A grid with only one checked channel has no single view to go to.
        if (CheckedCount() < 2) return 0;
        Stop();
        int channel = -1;
        // If the pane is out of range, channel stays -1 and every channel is unchecked.
        if (inRange) {
            PaneControl* clicked = panes_[static_cast<std::size_t>(pane)];
            channel = ChannelIndexOf(clicked->BoundChannel());
            haveTime = clicked->GetCurrentTime(&time);
            SystemTime shown{};
            if (clicked->BoundChannel() != nullptr && clicked->GetPictureTime(&shown)) picture = shown;
        }
        // The speed is kept aside across the rebinding and layout, which runs ApplySpeedBound, and
        // then put back unchanged.
        const double speed = multiSpeed_;
        // These saved checks are what the double-click in the single view restores.
        SaveChecks();
        for (int i = 0; i < ChannelCount(); ++i)
            if (i != channel && view_.ChannelChecked(i)) view_.SetChannelChecked(i, false);
        AssignChannelsToPanes();
        if (picture) {
            SetClock(picture->hour, picture->minute);
            if (PaneControl* focused = FocusedPaneObject()) focused->SeekToPicture(*picture);
        } else if (haveTime) {
            SetClock(time.hour, time.minute);
            if (PaneControl* focused = FocusedPaneObject())
                focused->SeekTo(time.year, time.month, time.day, time.hour, time.minute, time.second);
        }
        ApplyLayoutForCount();
        multiSpeed_ = speed;
    } else {
        int saved = 0;
        for (int i = 0; i < ChannelCount() && i < kChannelCapacity; ++i)
            if (savedChecks_[static_cast<std::size_t>(i)]) ++saved;
        // The way back needs at least two saved channels; otherwise the single view stays.
        if (saved < 2) return 0;
        Stop();
        if (PaneControl* focused = FocusedPaneObject()) {
            haveTime = focused->GetCurrentTime(&time);
            SystemTime shown{};
            if (focused->BoundChannel() != nullptr && focused->GetPictureTime(&shown)) picture = shown;
        }
        const double speed = singleSpeed_;
        for (int i = 0; i < ChannelCount() && i < kChannelCapacity; ++i)
            view_.SetChannelChecked(i, savedChecks_[static_cast<std::size_t>(i)]);
        AssignChannelsToPanes();
        if (picture) {
            SetClock(picture->hour, picture->minute);
            // Every pane bound from the restored checks is moved to the same frame.
            SeekBoundPanesToPicture(*picture);
        } else if (haveTime) {
            SetClock(time.hour, time.minute);
            SeekBoundPanes(time, time.hour, time.minute, time.second);
        }
        ApplyLayoutForCount();
        singleSpeed_ = speed;
    }
    // The seek just made replaces the pending one that AssignChannelsToPanes marked.
    CancelPendingSeek();
    SetSpeed(CurrentViewSpeed());
    if (PaneControl* focused = FocusedPaneObject()) focused->MakeActive();
    RefreshControls();
    return 1;
}

}  // namespace kestrel
