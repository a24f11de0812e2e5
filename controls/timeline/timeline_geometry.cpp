/*
 * Pure arithmetic of the timeline control, with no state and no drawing. It maps pointer positions
 * to minutes and seconds and drives the three fixed zoom widths, the continuous zoom and the wheel
 * scrolling. It also lays out the ruler's ticks and labels and tests hover hits. Every product
 * that could pass 32 bits is done in int64_t and clamped before it is narrowed.
 */
#include "timeline_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "time_strip_dispids.h"

namespace kestrel {

using timestrip::kMinutesPerDay;
using timestrip::kSecondsPerDay;

QRect NormalisedArea(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Clamping x to [-scrollX, W - scrollX] keeps the content x in [0, W], and x = W would give 1440,
// hence the final min. For example, W = 2880, scrollX = 1000 and x = 440 give 1440 * 1440 / 2880 =
// minute 720.
int MinuteAtDrag(int x, int scrollX, int contentWidth) {
    if (contentWidth <= 0) return 0;
    const int64_t clamped = std::clamp<int64_t>(x, -int64_t(scrollX), int64_t(contentWidth) - scrollX);
    const int64_t minute = (clamped + scrollX) * kMinutesPerDay / contentWidth;
    return static_cast<int>(std::min<int64_t>(minute, kMinutesPerDay - 1));
}

// Only negative x is clamped here. A point past the content's end is caught by clamping the result
// to 1439.
int MinuteAtClick(int x, int scrollX, int contentWidth) {
    if (contentWidth <= 0) return 0;
    const int64_t minute = (int64_t(std::max(x, 0)) + scrollX) * kMinutesPerDay / contentWidth;
    return static_cast<int>(std::clamp<int64_t>(minute, 0, kMinutesPerDay - 1));
}

// Each double-click steps through the cycle. For example, a view 1000 wide goes to 2880, then
// 5760, then back to 1000.
int ZoomedWidth(int contentWidth, int visibleWidth) {
    if (contentWidth < 2880) return 2880;
    if (contentWidth < 5760) return 5760;
    return visibleWidth;
}

int ClampScroll(int scroll, int contentSize, int visibleSize) {
    return std::clamp(scroll, 0, std::max(0, contentSize - visibleSize));
}

// A minute's content x grows by (new - old) * m / 1440, so adding that to the scroll keeps it
// under the same screen x. For example, old 1440, new 2880, minute 720 and scroll 0 give scroll
// 720.
int ZoomedScroll(int scrollX, int oldWidth, int newWidth, int minute, int visibleWidth) {
    const int64_t scroll = scrollX + (int64_t(newWidth) - oldWidth) * minute / kMinutesPerDay;
    return ClampScroll(static_cast<int>(std::clamp<int64_t>(scroll, INT32_MIN, INT32_MAX)), newWidth,
                       visibleWidth);
}

int ScrollToShow(int cx, int scrollX, int contentWidth, int visibleWidth) {
    if (cx < scrollX) return ClampScroll(cx - 100, contentWidth, visibleWidth);
    if (cx > scrollX + visibleWidth) return ClampScroll(cx - visibleWidth + 100, contentWidth, visibleWidth);
    return scrollX;
}

// A width of 2880 gives 120 pixels an hour and so 2 ticks; 5760 gives 240 and so 6.
int TicksPerHour(int contentWidth) {
    const int hourWidth = contentWidth / 24;
    if (hourWidth < 120) return 1;
    if (hourWidth < 240) return 2;
    return 6;
}

std::vector<RulerMark> RulerMarks(int contentWidth) {
    std::vector<RulerMark> marks;
    const int ticks = TicksPerHour(contentWidth);
    for (int hour = 0; hour < 24; ++hour) {
        const int x = static_cast<int>(int64_t(contentWidth) * hour / 24);
        for (int k = 0; k < ticks; ++k) {
            RulerMark mark;
            // k == 3 is reached only with 6 ticks an hour, where it falls at half past the hour.
            // Every other sub-tick stays unlabelled.
            mark.x = x + static_cast<int>(int64_t(contentWidth) * k / (24 * ticks));
            if (k == 0) {
                mark.height = 12;
                mark.label =
                    ticks == 1 ? QString::asprintf("%02d", hour) : QString::asprintf("%02d:00", hour);
            } else if (k == 3) {
                mark.height = 10;
                mark.label = QString::asprintf("%02d:30", hour);
            } else {
                mark.height = 6;
            }
            marks.push_back(mark);
        }
    }
    return marks;
}

int SecondAtDrag(int x, int scrollX, int contentWidth) {
    if (contentWidth <= 0) return 0;
    const int64_t clamped = std::clamp<int64_t>(x, -int64_t(scrollX), int64_t(contentWidth) - scrollX);
    const int64_t second = (clamped + scrollX) * kSecondsPerDay / contentWidth;
    return static_cast<int>(std::min<int64_t>(second, kSecondsPerDay - 1));
}

int SecondAtClick(int x, int scrollX, int contentWidth) {
    if (contentWidth <= 0) return 0;
    const int64_t second = (int64_t(std::max(x, 0)) + scrollX) * kSecondsPerDay / contentWidth;
    return static_cast<int>(std::clamp<int64_t>(second, 0, kSecondsPerDay - 1));
}

// Integer division rounds down, so this is the left edge of the second's pixel.
int XOfSecond(int second, int contentWidth) {
    return static_cast<int>(int64_t(second) * contentWidth / kSecondsPerDay);
}

// A view 800 wide allows 800 * 86400 / 120 = 576000 pixels. The cap at INT32_MAX / 2 leaves room
// for later additions of scroll and x.
int MaxContentWidth(int visibleWidth) {
    return static_cast<int>(std::min<int64_t>(
        int64_t(std::max(visibleWidth, 0)) * kSecondsPerDay / kMinShownSeconds, INT32_MAX / 2));
}

namespace {

// The view of content width `width` that keeps the content fraction `fraction` at view x `anchorX`.
ZoomView Anchored(double width, double fraction, int anchorX, int visibleWidth) {
    // The width is rounded after it is clamped, and the scroll is computed from that rounded
    // width, so the anchored point stays within half a pixel.
    const int w = static_cast<int>(std::lround(
        std::clamp(width, double(std::max(visibleWidth, 0)), double(MaxContentWidth(visibleWidth)))));
    const double scroll = fraction * w - anchorX;
    const int s = static_cast<int>(std::lround(std::clamp(scroll, double(INT32_MIN), double(INT32_MAX))));
    return {w, ClampScroll(s, w, visibleWidth)};
}

}  // namespace

ZoomView WheelZoom(int contentWidth, int scrollX, int visibleWidth, int pointerX, int wheelDelta) {
    if (contentWidth <= 0 || visibleWidth <= 0) return {contentWidth, scrollX};
    // fraction is the share of the day under the pointer. For example, W = 1000, scroll 0, pointer
    // 500 and one notch give width 1500 and scroll 750 - 500 = 250.
    const double fraction = (double(pointerX) + scrollX) / contentWidth;
    const double width = contentWidth * std::pow(kWheelZoomFactor, wheelDelta / 120.0);
    return Anchored(width, fraction, pointerX, visibleWidth);
}

ZoomView ZoomToSeconds(int seconds, int visibleWidth, int anchor, int anchorX) {
    // With nothing to show, the view falls back to the fitted width, unscrolled.
    if (visibleWidth <= 0 || seconds <= 0) return {std::max(visibleWidth, 0), 0};
    const double width = double(visibleWidth) * kSecondsPerDay / seconds;
    return Anchored(width, double(anchor) / kSecondsPerDay, anchorX, visibleWidth);
}

int WheelScroll(int scrollX, int contentWidth, int visibleWidth, int wheelDelta) {
    // The step is an eighth of the view per notch. For example, a view 800 wide with a delta of
    // 120 steps 100 pixels, and a positive delta lowers the scroll.
    const int64_t step = int64_t(std::max(visibleWidth, 8)) / 8 * wheelDelta / 120;
    const int64_t scroll = std::clamp<int64_t>(int64_t(scrollX) - step, 0, INT32_MAX);
    return ClampScroll(static_cast<int>(scroll), contentWidth, visibleWidth);
}

int ShownSeconds(int contentWidth, int visibleWidth) {
    if (contentWidth <= 0) return kSecondsPerDay;
    // The min makes content narrower than the view count as the whole day. The contentWidth / 2
    // term rounds to the nearest second.
    const int64_t shown =
        (int64_t(std::min(visibleWidth, contentWidth)) * kSecondsPerDay + contentWidth / 2) / contentWidth;
    return static_cast<int>(shown);
}

int FirstShownSecond(int scrollX, int contentWidth) { return SecondAtClick(0, scrollX, contentWidth); }

RulerSteps RulerStepsFor(int contentWidth) {
    const auto spacing = [&](int seconds) { return double(seconds) * contentWidth / kSecondsPerDay; };
    RulerSteps steps;
    // The list runs from coarse to fine, so the last step that passes is the finest. If none
    // passes, the default of 3600 stays.
    for (int label : {3600, 600, 60, 10, 1})
        if (spacing(label) >= kMinLabelSpacing) steps.labelSeconds = label;
    steps.tickSeconds = steps.labelSeconds;
    // For example, 57600 pixels (2/3 pixel a second) give label 600. The ticks then refine through
    // 300, 60 and 30 to 10 (6.7 pixels); 5 is too close.
    for (int tick : {1800, 600, 300, 60, 30, 10, 5, 1})
        if (tick < steps.labelSeconds && steps.labelSeconds % tick == 0 && spacing(tick) >= kMinTickSpacing)
            steps.tickSeconds = tick;
    return steps;
}

QString RulerLabel(int second) {
    if (second % 60 != 0) return QString::asprintf(":%02d", second % 60);
    return QString::asprintf("%02d:%02d", second / 3600, second / 60 % 60);
}

std::vector<RulerMark> RulerMarksIn(int contentWidth, int fromX, int toX) {
    std::vector<RulerMark> marks;
    if (contentWidth <= 0 || toX <= fromX) return marks;
    // Up to the second fixed zoom width the ruler keeps the fixed levels' hour-based marks,
    // filtered to the range.
    if (contentWidth <= 5760) {
        for (RulerMark& mark : RulerMarks(contentWidth))
            if (mark.x >= fromX && mark.x < toX) marks.push_back(std::move(mark));
        return marks;
    }
    const RulerSteps steps = RulerStepsFor(contentWidth);
    const int tick = steps.tickSeconds;
    // The walk starts on the tick at or before fromX, so the first visible tick is not skipped.
    const int first = std::max(0, SecondAtClick(fromX, 0, contentWidth) / tick * tick);
    for (int second = first; second < kSecondsPerDay; second += tick) {
        const int x = XOfSecond(second, contentWidth);
        if (x >= toX) break;
        if (x < fromX) continue;
        RulerMark mark;
        mark.x = x;
        if (second % steps.labelSeconds == 0) {
            mark.height = 12;
            mark.label = RulerLabel(second);
        } else {
            // The half mark exists only for an even label step. For example, labels of 600 give
            // 10-high ticks at every 300; labels of 1 have none.
            const bool half = steps.labelSeconds % 2 == 0 && second % (steps.labelSeconds / 2) == 0;
            mark.height = half ? 10 : 6;
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

int ChannelWheelScroll(int scrollY, int contentHeight, int visibleHeight, int rowHeight, int wheelDelta) {
    // A delta smaller than a notch, as some touch-pads send, still moves one row in its direction.
    const int rows = wheelDelta / 120 != 0 ? wheelDelta / 120
                                           : (wheelDelta > 0   ? 1
                                              : wheelDelta < 0 ? -1
                                                               : 0);
    return ClampScroll(scrollY - rows * std::max(rowHeight, 1), contentHeight, visibleHeight);
}

QString ClockText(int second) {
    const int s = std::clamp(second, 0, timestrip::kSecondsPerDay - 1);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Widening to whole minutes takes 125..130 to 120..179. The overlap test is inclusive at both
// ends.
bool ItemUnder(int first, int last, int beginSecond, int endSecond, bool wholeMinutes) {
    if (wholeMinutes) {
        beginSecond -= beginSecond % 60;
        endSecond += 59 - endSecond % 60;
    }
    return first <= endSecond && last >= beginSecond;
}

}  // namespace kestrel
