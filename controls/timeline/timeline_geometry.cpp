#include "timeline_geometry.h"

#include <algorithm>
#include <cstdint>

#include "time_strip_dispids.h"

namespace kestrel {

using timestrip::kMinutesPerDay;

QRect NormalisedArea(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

int MinuteAtDrag(int x, int scrollX, int contentWidth) {
    if (contentWidth <= 0) return 0;
    const int64_t clamped = std::clamp<int64_t>(x, -int64_t(scrollX), int64_t(contentWidth) - scrollX);
    const int64_t minute = (clamped + scrollX) * kMinutesPerDay / contentWidth;
    return static_cast<int>(std::min<int64_t>(minute, kMinutesPerDay - 1));
}

int MinuteAtClick(int x, int scrollX, int contentWidth) {
    if (contentWidth <= 0) return 0;
    const int64_t minute = (int64_t(std::max(x, 0)) + scrollX) * kMinutesPerDay / contentWidth;
    return static_cast<int>(std::clamp<int64_t>(minute, 0, kMinutesPerDay - 1));
}

int ZoomedWidth(int contentWidth, int visibleWidth) {
    if (contentWidth < 2880) return 2880;
    if (contentWidth < 5760) return 5760;
    return visibleWidth;
}

int ClampScroll(int scroll, int contentSize, int visibleSize) {
    return std::clamp(scroll, 0, std::max(0, contentSize - visibleSize));
}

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

}  // namespace kestrel
