// The day and picture-time read-out of the main window: the calendar's day (weekday and date in the
// user-interface language), the active pane's picture time to the second and its frame within the
// second. The read-outs are placed and dressed from the skin's info_day, info_time and info_frame keys;
// a skin without them (no width) shows none. A click on the time opens Set Play Position.
#pragma once

#include <ppi.h>

#include <QDate>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "res_string.h"

namespace kestrel {

// What the active pane shows: its wall-clock time and its frame within the second (-1: unknown).
struct PictureClock {
    SystemTime time{};
    int frame = -1;
};

// "Thu 2026-12-17", "2026年12月17日 星期四" (the weekday in the language's own words).
QString FormatDeskDay(const QDate& day, Language language);
// "14:37:05", or "--:--:--" without a picture.
QString FormatPictureTime(const std::optional<PictureClock>& clock);
// "Frame 12" in the language; empty without a picture or while the frame is unknown.
QString FormatPictureFrame(const std::optional<PictureClock>& clock, Language language);

// A read-out label that reports a left click.
class ClickableReadOut : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class DeskReadOut {
public:
    // `day` gives the calendar's day, `clock` the active pane's picture (none: no picture), `open` is
    // called when the time is clicked. The labels are children of `window`.
    DeskReadOut(QWidget* window, std::function<QDate()> day,
                std::function<std::optional<PictureClock>()> clock, std::function<void()> open);
    // Places and dresses the labels from the skin (the skin's folder is current) and starts updating.
    void Dress();
    // Reads the day and the picture again (the timer does it every kRefreshMs while the window lives).
    void Refresh();
    void Stop() { timer_.stop(); }
    QDate DayOf() const { return dayOf_(); }
    QLabel* Day() const { return day_; }
    QLabel* Time() const { return time_; }
    QLabel* Frame() const { return frame_; }

    // Often enough that a step or a played frame shows at once to the eye.
    static constexpr int kRefreshMs = 100;

private:
    std::function<QDate()> dayOf_;
    std::function<std::optional<PictureClock>()> clockOf_;
    QLabel* day_ = nullptr;
    ClickableReadOut* time_ = nullptr;
    QLabel* frame_ = nullptr;
    Language language_ = Language::Eng;
    QTimer timer_;
};

}  // namespace kestrel
