// The calendar's selection rules, month layout, day state and click geometry, as tables.
#include <gtest/gtest.h>

#include "month_grid_model.h"

namespace kestrel {
namespace {

// Checks MonthGridModel as plain data, with no widget. Parameterised tables drive the month
// layout, the outcomes of select() and CellAtPoint's mapping from pixels to cells; plain tests
// cover month stepping and the day-state mask. Each table row builds a fresh model from its start
// date, so no state passes between rows. In the day-state tests, storeDayState only reports that
// the selected day became disabled, and the test then selects firstEnabledDay() itself.
struct LayoutCase {
    const char* name;
    int year, month;
    int firstCell, lastCell;
};

class MonthLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MonthLayout, DaysFillConsecutiveCellsFromTheFirstWeekday) {
    const LayoutCase& c = GetParam();
    const MonthGridModel model({c.year, c.month, 1});
    const int days = DaysInMonth(c.year, c.month);
    EXPECT_EQ(model.dayCount(), days);
    for (int cell = 0; cell < kMonthGridCells; ++cell) {
        // A cell holds a day only from firstCell to lastCell, numbered from 1 at firstCell. For
        // August 2026 (6, 36), cell 6 expects day 1, cell 36 expects 36 - 6 + 1 = 31, and every
        // other cell expects 0.
        const int expected = cell >= c.firstCell && cell <= c.lastCell ? cell - c.firstCell + 1 : 0;
        EXPECT_EQ(model.dayInCell(cell), expected) << "cell " << cell;
    }
    // Indexes just outside the grid on either side must also read as empty.
    EXPECT_EQ(model.dayInCell(-1), 0);
    EXPECT_EQ(model.dayInCell(42), 0);
}

// Each row's span also fixes the day count: February 2026 spans cells 0 to 27 for 28 days, and
// leap February 2028 spans cells 2 to 30 for 29 days. The name field becomes the test name.
INSTANTIATE_TEST_SUITE_P(Months, MonthLayout,
                         ::testing::Values(LayoutCase{"SaturdayStartUsesSixRows", 2026, 8, 6, 36},
                                           LayoutCase{"SundayStartFebruaryFourRows", 2026, 2, 0, 27},
                                           LayoutCase{"LeapFebruary", 2028, 2, 2, 30},
                                           LayoutCase{"FirstYear", 1999, 1, 5, 35},
                                           LayoutCase{"LastYearDecember", 2199, 12, 0, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// One call to select() on a model built at start: the outcome that call returns and the date the
// model holds afterwards.
struct SelectCase {
    const char* name;
    CalendarDate start;
    CalendarDate requested;
    MonthGridModel::Outcome outcome;
    CalendarDate expected;
};

class Selection : public ::testing::TestWithParam<SelectCase> {};

TEST_P(Selection, FollowsTheSelectionRules) {
    const SelectCase& c = GetParam();
    MonthGridModel model(c.start);
    EXPECT_EQ(model.select(c.requested), c.outcome);
    EXPECT_EQ(model.selection(), c.expected);
}

using O = MonthGridModel::Outcome;
// The rows pin the edge cases. A day past the end of the target month lands on day 1, not on the
// month's last day: 31 February gives 1 February. A month of 14 is clamped to 12, so the request
// equals the stored date and nothing changes. The stored year 2300 is clamped to 2199 before
// comparing, so a request for 2199 is Unchanged, while a requested year of 2500 is kept as given.
INSTANTIATE_TEST_SUITE_P(
    Dates, Selection,
    ::testing::Values(
        SelectCase{"SameDateIsUnchanged", {2026, 12, 16}, {2026, 12, 16}, O::Unchanged, {2026, 12, 16}},
        SelectCase{
            "ThirtyFirstJanuaryToFebruaryGivesFirst", {2026, 1, 31}, {2026, 2, 31}, O::Changed, {2026, 2, 1}},
        SelectCase{"ThirtyFirstToThirtyDayMonth", {2026, 3, 31}, {2026, 4, 31}, O::Changed, {2026, 4, 1}},
        SelectCase{"DayInTheSameMonth", {2026, 12, 16}, {2026, 12, 3}, O::Changed, {2026, 12, 3}},
        SelectCase{"StoredYearOutOfRangeIsClampedBeforeComparing",
                   {2300, 5, 5},
                   {2199, 5, 5},
                   O::Unchanged,
                   {2199, 5, 5}},
        SelectCase{
            "MonthOutsideTheYearIsClamped", {2026, 12, 16}, {2026, 14, 16}, O::Unchanged, {2026, 12, 16}},
        SelectCase{
            "YearBeyondTheRangeIsStoredAsGiven", {2026, 12, 16}, {2500, 1, 2}, O::Changed, {2500, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// steppedMonth only moves the month. It carries the year across December and January and leaves
// the day as it was, even when that day does not exist in the new month.
TEST(MonthSteps, CrossTheYearBoundaryBothWays) {
    const MonthGridModel december({2026, 12, 16});
    EXPECT_EQ(december.steppedMonth(+1), (CalendarDate{2027, 1, 16}));
    const MonthGridModel january({2027, 1, 31});
    EXPECT_EQ(january.steppedMonth(-1), (CalendarDate{2026, 12, 31}));
    EXPECT_EQ(january.steppedMonth(+1), (CalendarDate{2027, 2, 31}));  // select() then moves to day 1
}

// Sets bit d for each listed day d, so bit 0 stays free. Days must lie from 0 to 31 to fit the
// 32-bit mask, and a set bit marks a disabled day.
uint32_t DaysMask(std::initializer_list<int> days) {
    uint32_t mask = 0;
    for (int d : days) mask |= 1u << d;
    return mask;
}

TEST(DayState, DisablingTheSelectedDayAsksToMoveToTheFirstEnabledCell) {
    MonthGridModel model({2026, 12, 1});
    EXPECT_FALSE(model.storeDayState(DaysMask({5, 6})));  // selected day still enabled
    // Disabling day 1, which is the selected day, makes storeDayState answer true. The first day
    // whose bit is clear is then 4.
    EXPECT_TRUE(model.storeDayState(DaysMask({1, 2, 3})));
    EXPECT_EQ(model.firstEnabledDay(), 4);
    EXPECT_EQ(model.select({2026, 12, model.firstEnabledDay()}), O::Changed);
    EXPECT_EQ(model.selection().day, 4);
    EXPECT_EQ(model.dayState(), DaysMask({1, 2, 3}));        // same month: the mask stays
    EXPECT_FALSE(model.storeDayState(DaysMask({1, 2, 3})));  // unchanged mask does nothing
}

TEST(DayState, FirstEnabledDayIsSearchedOverCellsNotDays) {
    // August 2026 starts on a Saturday: cells 0..30 hold days 1..25 only.
    MonthGridModel model({2026, 8, 1});
    // Disabling days 1 to 25 leaves no enabled day in cells 0 to 30, so firstEnabledDay answers 0,
    // and select() then accepts that 0 as the stored day.
    uint32_t mask = 0;
    for (int d = 1; d <= 25; ++d) mask |= 1u << d;
    EXPECT_TRUE(model.storeDayState(mask));
    EXPECT_EQ(model.firstEnabledDay(), 0);  // day 26 is enabled but sits in cell 31
    model.select({2026, 8, 0});
    EXPECT_EQ(model.selection().day, 0);
    EXPECT_FALSE(model.isDisabled(0));  // day 0 is no day, even with bit 0 set
}

TEST(DayState, SelectingASelectedDisabledDayMovesIt) {
    // Asking for a disabled day does not store it. Day 3 is disabled, so select() lands on day 1,
    // the first enabled day, and reports Changed against the old day 20.
    MonthGridModel model({2026, 12, 20});
    model.storeDayState(DaysMask({3}));
    EXPECT_EQ(model.select({2026, 12, 3}), O::Changed);
    EXPECT_EQ(model.selection().day, 1);
}

TEST(DayState, MonthChangeClearsIt) {
    // A mask of all ones disables every day. Moving to January still keeps day 16 and resets the
    // mask to zero, so a mask never carries over into another month.
    MonthGridModel model({2026, 12, 16});
    model.storeDayState(~0u);
    model.select({2027, 1, 16});
    EXPECT_EQ(model.dayState(), 0u);
    EXPECT_EQ(model.selection(), (CalendarDate{2027, 1, 16}));
}

// One point in a grid area, and the cell CellAtPoint should return for it, or -1 where no day cell
// is hit.
struct HitCase {
    const char* name;
    GridArea area;
    int x, y;
    int cell;
};

class Hit : public ::testing::TestWithParam<HitCase> {};

TEST_P(Hit, MapsPointsToCells) {
    const HitCase& c = GetParam();
    EXPECT_EQ(CellAtPoint(c.area, c.x, c.y), c.cell);
}

// In {10, 20, 70, 70} a cell is 70 / 7 = 10 pixels square, and the first row, y 20 to 29, is the
// week row. The point (79, 89) sits in column (79 - 10) / 10 = 6 and day row (89 - 20) / 10 - 1 =
// 5, giving cell 5 * 7 + 6 = 41. With a size of 76 the cells still cover only 70 pixels, so the 6
// leftover pixels hit nothing. A side under 7 pixels gives cells of size 0 that nothing can hit.
INSTANTIATE_TEST_SUITE_P(Points, Hit,
                         ::testing::Values(HitCase{"WeekRow", {10, 20, 70, 70}, 15, 25, -1},
                                           HitCase{"FirstCell", {10, 20, 70, 70}, 10, 30, 0},
                                           HitCase{"LastCell", {10, 20, 70, 70}, 79, 89, 41},
                                           HitCase{"LeftOfArea", {10, 20, 70, 70}, 9, 30, -1},
                                           HitCase{"RightOfArea", {10, 20, 70, 70}, 80, 30, -1},
                                           HitCase{"LeftoverColumnPixels", {10, 20, 76, 70}, 83, 30, -1},
                                           HitCase{"LeftoverRowPixels", {10, 20, 70, 76}, 15, 95, -1},
                                           HitCase{
                                               "LeftoverCornerNeverPastCell41", {0, 0, 76, 76}, 75, 75, -1},
                                           HitCase{"AreaNarrowerThanSevenPixels", {0, 0, 6, 70}, 3, 30, -1},
                                           HitCase{"AreaLowerThanSevenPixels", {0, 0, 70, 6}, 3, 3, -1},
                                           HitCase{"EmptyArea", {0, 0, 0, 0}, 0, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel
