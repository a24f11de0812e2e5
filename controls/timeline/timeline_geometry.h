// The timeline's arithmetic as pure functions: rectangles, pointer to minute and second, the fixed and
// the continuous zoom, scrolling, the ruler's marks.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

#include "time_strip_dispids.h"

namespace kestrel {

// An inclusive rectangle (X1, Y1, X2, Y2) with reversed sides swapped.
QRect NormalisedArea(int x1, int y1, int x2, int y2);

// The minute under x (client coordinates of the main area) while dragging: x is clamped to
// [-scrollX, W - scrollX] and the result to 0..1439. 0 when the content has no width.
int MinuteAtDrag(int x, int scrollX, int contentWidth);
// The minute of a click or double-click on the ruler or the main area: negative x counts as 0.
int MinuteAtClick(int x, int scrollX, int contentWidth);

// The content width after a zoom double-click: 2880, then 5760, then back to the visible width.
int ZoomedWidth(int contentWidth, int visibleWidth);
// The scroll offset that keeps minute m at its place on screen after the width changes, clamped.
int ZoomedScroll(int scrollX, int oldWidth, int newWidth, int minute, int visibleWidth);
int ClampScroll(int scroll, int contentSize, int visibleSize);
// The scroll offset after SetTime: the cursor at cx is brought into view with 100 pixels of margin.
int ScrollToShow(int cx, int scrollX, int contentWidth, int visibleWidth);

struct RulerMark {
    int x = 0;       // content coordinate
    int height = 0;  // 12 hour, 10 half hour, 6 other sub-ticks
    QString label;   // empty when unlabelled
};
// Ticks per hour: 1 under 120 pixels an hour, 2 under 240, else 6.
int TicksPerHour(int contentWidth);
std::vector<RulerMark> RulerMarks(int contentWidth);

// --- Seconds and the continuous zoom ---------------------------------------------------------------------
// The content spans the day (86400 s) across contentWidth pixels; the view shows visibleWidth of them from
// scrollX. Continuous zoom runs from the fitted width (the whole day in view) to kMinShownSeconds across
// the view.
inline constexpr int kMinShownSeconds = 120;
// Each wheel notch (120 units) of Ctrl+wheel multiplies the content width by this factor.
inline constexpr double kWheelZoomFactor = 1.5;
// Up to this content width the grid image covers the whole day; beyond, only a window around the view.
inline constexpr int kWholeGridLimit = 8192;

// The second under x (client coordinates of the main area) while dragging (x clamped to the content) and
// of a click (negative x counts as 0). 0 when the content has no width.
int SecondAtDrag(int x, int scrollX, int contentWidth);
int SecondAtClick(int x, int scrollX, int contentWidth);
// The content x of the left edge of second s's pixel.
int XOfSecond(int second, int contentWidth);
// The widest content the zoom allows for this view.
int MaxContentWidth(int visibleWidth);

struct ZoomView {
    int contentWidth = 0;
    int scrollX = 0;
    bool operator==(const ZoomView&) const = default;
};
// Ctrl+wheel: the content width multiplied by kWheelZoomFactor per notch (wheelDelta / 120; negative
// zooms out), clamped to [visibleWidth, MaxContentWidth], the point under pointerX kept where it is.
ZoomView WheelZoom(int contentWidth, int scrollX, int visibleWidth, int pointerX, int wheelDelta);
// The view that shows `seconds` across visibleWidth (clamped to the zoom's range) with second `anchor`
// staying at view x `anchorX`.
ZoomView ZoomToSeconds(int seconds, int visibleWidth, int anchor, int anchorX);
// Plain wheel: an eighth of the view per notch, a positive delta (wheel away) going back in time; clamped.
int WheelScroll(int scrollX, int contentWidth, int visibleWidth, int wheelDelta);
// The seconds the view spans (rounded), and the first second in view.
int ShownSeconds(int contentWidth, int visibleWidth);
int FirstShownSecond(int scrollX, int contentWidth);

// The ruler beyond the three fixed zoom levels: labels every labelSeconds (3600, 600, 60, 10 or 1: the
// smallest at least kMinLabelSpacing pixels apart), ticks every tickSeconds (the smallest divisor step at
// least kMinTickSpacing apart).
inline constexpr int kMinLabelSpacing = 56;
inline constexpr int kMinTickSpacing = 6;
struct RulerSteps {
    int labelSeconds = 3600;
    int tickSeconds = 3600;
    bool operator==(const RulerSteps&) const = default;
};
RulerSteps RulerStepsFor(int contentWidth);
// "HH:00" on an hour, "HH:MM" on a minute, ":SS" within a minute.
QString RulerLabel(int second);
// The marks whose content x lies in [fromX, toX): the fixed levels' marks up to 5760 pixels (RulerMarks),
// the adaptive steps beyond. Label marks are 12 high, the half-way tick between two labels 10, others 6.
std::vector<RulerMark> RulerMarksIn(int contentWidth, int fromX, int toX);

// --- Hovering and the channel list ----------------------------------------------------------------------
// The wheel over the channel buttons: one row a notch (wheelDelta / 120), wheel away going up; clamped.
int ChannelWheelScroll(int scrollY, int contentHeight, int visibleHeight, int rowHeight, int wheelDelta);
// "HH:MM:SS" of a second of the day (clamped to the day).
QString ClockText(int second);
// Whether the pixel of content x (a second range [first, last]) touches an item of [beginSecond,
// endSecond]; with wholeMinutes the item counts from the start of its first minute to the end of its last.
bool ItemUnder(int first, int last, int beginSecond, int endSecond, bool wholeMinutes);

}  // namespace kestrel
