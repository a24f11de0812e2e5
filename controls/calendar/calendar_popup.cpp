/*
 * Shows a month calendar in a borderless top-level window and passes its events to the owning main
 * window. The constructor sizes the window from dialog units and links the grid's SelChange to a
 * posted DateSelectedMessage. createCalendar must run after construction to create and show the
 * control inside that window. In the extended skin mode, losing activation posts a
 * PopupDeactivatedMessage that names the newly active window. DressMonthGrid copies every
 * calendar_* skin value into the matching grid property.
 */
#include "calendar_popup.h"

#include <QApplication>

#include "skin_profile.h"
#include "window_message.h"

namespace kestrel {

namespace {

// Dialog units of the pop-up's template in pixels of the default dialog font (4 x 8 units per 6 x 13
// pixel character cell).
QRect DialogUnits(int x, int y, int cx, int cy) {
    // Multiplying before dividing keeps precision, and integer division truncates. For example,
    // 125 x 77 units gives 125*6/4 = 187 (from 187.5) by 77*13/8 = 125 (from 125.125) pixels.
    return QRect(x * 6 / 4, y * 13 / 8, cx * 6 / 4, cy * 13 / 8);
}

}  // namespace

CalendarPopup::CalendarPopup(QWidget* mainWindow, bool extendedSkinMode)
    : QWidget(mainWindow, Qt::Window | Qt::FramelessWindowHint),
      extendedSkinMode_(extendedSkinMode),
      calendar_(this) {
    // The pop-up is 125 x 77 units, which is 187 x 125 pixels, and its origin is ignored.
    resize(DialogUnits(0, 0, 125, 77).size());
    // The message is posted, not sent, so the owner reads the new selection later from its own
    // event loop. Without a parent, nothing is posted.
    connect(&calendar_, &CMonthGrid::SelChange, this, [this] {
        if (QWidget* owner = parentWidget()) QCoreApplication::postEvent(owner, new DateSelectedMessage);
    });
}

bool CalendarPopup::createCalendar() {
    // The control's rectangle 7,7,111,63 works out to x 10, y 11, 166 x 102 pixels, which fits
    // inside the pop-up with a margin. The widget is shown explicitly only once it exists.
    if (!calendar_.Create(this, DialogUnits(7, 7, 111, 63), kCalendarControlId)) return false;
    calendar_.widget()->show();
    return true;
}

void CalendarPopup::changeEvent(QEvent* event) {
    // The base handler runs first so that isActiveWindow() already reflects the change.
    QWidget::changeEvent(event);
    // QApplication already names the window that became active when the old one hears of the change.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && extendedSkinMode_) {
        // The message carries QApplication::activeWindow(), which is null when focus has left the
        // application, plus the pop-up itself so the owner can tell which window lost activation.
        if (QWidget* owner = parentWidget())
            QCoreApplication::postEvent(owner,
                                        new PopupDeactivatedMessage(QApplication::activeWindow(), this));
    }
}

// Text keys are stored as strings and number keys through ReadSkinInt. Flag keys become true for
// any nonzero value. The order of the calls does not matter, because each one sets an independent
// property.
void DressMonthGrid(CMonthGrid& c) {
    using namespace monthgrid;
    const auto text = [&](Property p, const char* key) {
        c.SetText(p, ReadSkinString(QString::fromLatin1(key)));
    };
    const auto number = [&](Property p, const char* key) {
        c.SetNumber(p, ReadSkinInt(QString::fromLatin1(key)));
    };
    const auto flag = [&](Property p, const char* key) {
        c.SetFlag(p, ReadSkinInt(QString::fromLatin1(key)) != 0);
    };
    text(ImageBack, "calendar_back_image");
    number(MainAreaX, "calendar_main_x");
    number(MainAreaY, "calendar_main_y");
    number(MainAreaCX, "calendar_main_cx");
    number(MainAreaCY, "calendar_main_cy");
    number(GridColor, "calendar_grid_color");
    flag(GridShow, "calendar_grid_show");
    number(WeekFontWidth, "calendar_week_font_width");
    number(WeekFontHeight, "calendar_week_font_height");
    number(WeekFontWeight, "calendar_week_font_weight");
    text(WeekFontName, "calendar_week_font_name");
    number(WeekColor, "calendar_week_text_color");
    flag(WeekShow, "calendar_week_show");
    number(DayFontWidth, "calendar_day_font_width");
    number(DayFontHeight, "calendar_day_font_height");
    number(DayFontWeight, "calendar_day_font_weight");
    text(DayFontName, "calendar_day_font_name");
    number(DayColor, "calendar_day_text_color");
    flag(DayShadowEnable, "calendar_day_text_shadow");
    number(DayDisableColor, "calendar_day_disable_color");
    number(SelTextColor, "calendar_day_sel_text_color");
    number(SelBackColor, "calendar_day_sel_back_color");
    text(ImageDay, "calendar_day_image");
    text(ImageDaySel, "calendar_day_sel_image");
    text(ImageDayDisable, "calendar_day_disable_image");
    text(ImageToday, "calendar_today_image");
    text(ImageTodaySel, "calendar_today_sel_image");
    number(TitleX, "calendar_title_x");
    number(TitleY, "calendar_title_y");
    number(TitleCX, "calendar_title_cx");
    number(TitleCY, "calendar_title_cy");
    number(TitleTextColor, "calendar_title_text_color");
    number(TitleFontWidth, "calendar_title_font_width");
    number(TitleFontHeight, "calendar_title_font_height");
    number(TitleFontWeight, "calendar_title_font_weight");
    text(TitleFontName, "calendar_title_font_name");
    number(Btn1X, "calendar_btn1_x");
    number(Btn1Y, "calendar_btn1_y");
    text(Btn1Image, "calendar_btn1_image");
    number(Btn2X, "calendar_btn2_x");
    number(Btn2Y, "calendar_btn2_y");
    text(Btn2Image, "calendar_btn2_image");
    number(BtnRepeatTime, "calendar_btn_repeat_time");
}

}  // namespace kestrel
