// CalendarPopup: the borderless window that holds the calendar control (id 1066) and tells the main
// window about a picked day and, in the extended skin mode, about losing activation.
#pragma once

#include <QWidget>

#include "month_grid_wrapper.h"

namespace kestrel {

class CalendarPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCalendarControlId = 1066;

    // A frameless top-level window owned by mainWindow (never a Qt::Popup, which would close itself
    // and grab input). extendedSkinMode: the skin's Flag is 1.
    CalendarPopup(QWidget* mainWindow, bool extendedSkinMode);

    CMonthGrid& calendar() { return calendar_; }
    // Creates the calendar control from the registry; false leaves the pop-up empty.
    bool createCalendar();

protected:
    void changeEvent(QEvent* event) override;

private:
    bool extendedSkinMode_ = false;
    CMonthGrid calendar_;
};

}  // namespace kestrel
