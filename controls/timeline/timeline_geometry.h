// The timeline's arithmetic as pure functions: rectangles, pointer to minute, zoom, scrolling, ruler.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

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

}  // namespace kestrel
