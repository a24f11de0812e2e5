/*
 * Computes calendar arithmetic with std::chrono and keeps MonthGridModel's cells in step with its
 * selection. select and the constructor call layOut whenever the shown month changes, and layOut
 * refills the 42 cells from the weekday of day 1. dayInCell, dayCount and firstEnabledDay read
 * those cells and isDisabled reads the day-state bits, so both must be current before a disabled
 * day is moved. CellAtPoint is separate geometry that turns a click into a cell index.
 */
#include "month_grid_model.h"

#include <algorithm>
#include <chrono>

namespace kestrel {

namespace {

std::chrono::year_month_day Ymd(int year, int month, int day) {
    return {std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
            std::chrono::day{static_cast<unsigned>(day)}};
}

// std::chrono::year holds -32767..32767, so years outside that make the callers return 0 before
// any conversion.
bool YearInChronoRange(int year) { return year >= -32767 && year <= 32767; }

}  // namespace

int WeekdayOf(int year, int month, int day) {
    if (!YearInChronoRange(year)) return 0;
    const auto date = Ymd(year, month, day);
    if (!date.ok()) return 0;
    // c_encoding counts Sunday as 0, matching the Sunday-first columns; an invalid date such as
    // day 31 of a 30-day month already returned 0 above.
    return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding());
}

int DaysInMonth(int year, int month) {
    if (month < 1 || month > 12 || !YearInChronoRange(year)) return 0;
    const std::chrono::year_month_day_last last{
        std::chrono::year{year},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    // year_month_day_last applies leap years: February 2000 gives 29.
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

MonthGridModel::MonthGridModel(CalendarDate start) : selection_(start) { layOut(); }

MonthGridModel::Outcome MonthGridModel::select(CalendarDate date) {
    date.month = std::clamp(date.month, 1, 12);
    date.day = std::clamp(date.day, 0, 31);
    const CalendarDate stored = selection_;
    selection_.year = std::clamp(selection_.year, kMinCalendarYear, kMaxCalendarYear);
    selection_.month = std::clamp(selection_.month, 1, 12);
    selection_.day = std::clamp(selection_.day, 1, 31);
    // A clamped year or month shows another month: the grid follows it.
    if (stored.year != selection_.year || stored.month != selection_.month) layOut();
    if (date == selection_) return Outcome::Unchanged;

    const bool monthChanged = date.year != selection_.year || date.month != selection_.month;
    selection_ = date;
    if (monthChanged) {
        layOut();
        // Day 0 or a day past the month's end falls back to day 1, e.g. day 31 kept when stepping
        // from January to February.
        if (selection_.day < 1 || selection_.day > DaysInMonth(selection_.year, selection_.month))
            selection_.day = 1;
        // The mask belongs to the month shown, so a new month starts with no day disabled.
        dayState_ = 0;
    }
    if (isDisabled(selection_.day)) selection_.day = firstEnabledDay();
    return Outcome::Changed;
}

bool MonthGridModel::storeDayState(uint32_t mask) {
    if (mask == dayState_) return false;
    dayState_ = mask;
    // Example: mask 0x6 sets bits 1 and 2, disabling days 1 and 2; with day 2 selected this
    // returns true.
    return isDisabled(selection_.day);
}

int MonthGridModel::dayInCell(int cell) const {
    if (cell < 0 || cell >= kMonthGridCells) return 0;
    return cells_[static_cast<size_t>(cell)];
}

int MonthGridModel::dayCount() const {
    return static_cast<int>(std::count_if(cells_.begin(), cells_.end(), [](uint8_t d) { return d != 0; }));
}

bool MonthGridModel::isDisabled(int day) const {
    return day >= 1 && day <= 31 && ((dayState_ >> day) & 1u) != 0;
}

int MonthGridModel::firstEnabledDay() const {
    // Cells, not days: a month that starts late in the week has its last days beyond cell 30.
    for (int cell = 0; cell <= 30; ++cell) {
        const int day = dayInCell(cell);
        if (day != 0 && !isDisabled(day)) return day;
    }
    return 0;
}

CalendarDate MonthGridModel::steppedMonth(int direction) const {
    CalendarDate next = selection_;
    next.month += direction < 0 ? -1 : 1;
    if (next.month < 1) {
        next.month = 12;
        --next.year;
    } else if (next.month > 12) {
        next.month = 1;
        ++next.year;
    }
    return next;
}

void MonthGridModel::layOut() {
    cells_.fill(0);
    const int days = DaysInMonth(selection_.year, selection_.month);
    if (days == 0) return;
    const int first = WeekdayOf(selection_.year, selection_.month, 1);
    // Day 1 goes to the cell of its weekday: a month starting on a Wednesday (3) puts day 1 in
    // cell 3 and day 30 in cell 32.
    for (int day = 1; day <= days && first + day - 1 < kMonthGridCells; ++day)
        cells_[static_cast<size_t>(first + day - 1)] = static_cast<uint8_t>(day);
}

int CellAtPoint(const GridArea& area, int x, int y) {
    const int columnWidth = area.columnWidth();
    const int rowHeight = area.rowHeight();
    if (columnWidth <= 0 || rowHeight <= 0) return -1;
    const int dx = x - area.x;
    // dy skips the week row. Example: area 10,20,145,142 gives 20-pixel columns and rows; point
    // (75,65) has dx 65 and dy 25, so column 3, row 1, cell 10. x 150 is inside the area but falls
    // in column 7, so the result is -1.
    const int dy = y - area.y - rowHeight;
    if (dx < 0 || dy < 0 || x >= area.x + area.cx || y >= area.y + area.cy) return -1;
    const int column = dx / columnWidth;
    const int row = dy / rowHeight;
    // The pixels left over by the integer division belong to no cell.
    if (column >= 7 || row >= 6) return -1;
    return row * 7 + column;
}

}  // namespace kestrel
