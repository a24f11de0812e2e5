// The calendar's state without a window: the selected date, the 6 x 7 month grid, the mask of
// disabled days, and the geometry that maps a click to a cell.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

inline constexpr int kMonthGridCells = 42;  // 6 rows x 7 columns, Sunday first
inline constexpr int kMinCalendarYear = 1999;
inline constexpr int kMaxCalendarYear = 2199;

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const CalendarDate&) const = default;
};

// Weekday of a date, 0 = Sunday; days in a month (0 for a month outside 1..12).
int WeekdayOf(int year, int month, int day);
int DaysInMonth(int year, int month);

class MonthGridModel {
public:
    // Starts on the given date with its month laid out, so the first selection compares with a real
    // month (a stored 0/0/0 would clamp to 1999-01-01 and leave that month without cells).
    explicit MonthGridModel(CalendarDate start = {2000, 1, 1});

    // What a selection did.
    enum class Outcome { Refused, Unchanged, Changed };

    // The selection algorithm: clamps the stored selection, compares, stores, lays out the month when
    // it changed (clearing the day state), moves a disabled day to the first enabled one. The caller
    // repaints and fires on Changed. month and day are clamped to 1..12 and 0..31.
    Outcome select(CalendarDate date);

    // Stores the mask. True when it changed and the selected day is now disabled: the caller then
    // selects firstEnabledDay() with an event.
    bool storeDayState(uint32_t mask);

    CalendarDate selection() const { return selection_; }
    uint32_t dayState() const { return dayState_; }
    // Day of a cell, 0 for an empty one (or an index outside 0..41).
    int dayInCell(int cell) const;
    int dayCount() const;
    // Bits 1..31: a disabled day. Day 0 is no day and is never disabled.
    bool isDisabled(int day) const;
    // The first enabled day met while scanning cells 0..30, 0 when there is none.
    int firstEnabledDay() const;

    // Month steps of the two buttons: -1 previous, +1 next (December <-> January across years).
    CalendarDate steppedMonth(int direction) const;

private:
    void layOut();

    CalendarDate selection_;
    uint32_t dayState_ = 0;
    std::array<uint8_t, kMonthGridCells> cells_{};
};

// The grid area in control coordinates: a week row and six day rows of MainAreaCY / 7 pixels, seven
// columns of MainAreaCX / 7 pixels.
struct GridArea {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    int columnWidth() const { return cx / 7; }
    int rowHeight() const { return cy / 7; }
};

// The cell under a point of the day rows, or -1: outside the day rows, in the leftover pixels right
// of the seventh column or below the sixth row, or when the area is too small to have cells.
int CellAtPoint(const GridArea& area, int x, int y);

}  // namespace kestrel
