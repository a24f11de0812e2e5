/*
 * Paints a skinnable month calendar and handles day picking. A MonthGridModel holds the selected
 * date, the cell layout and the per-day enabled state. properties_ receives values from the host,
 * while applied_ is the snapshot taken at the last successful UpdateUI, and only that snapshot
 * drives painting. The required order is Init (creates the month buttons), then UpdateUI (loads
 * images and fonts and takes the snapshot), then painting. Every route that changes the date goes
 * through SelectDate, which is the only place that emits SelChange.
 */
#include "month_grid.h"

#include <QDate>
#include <QMouseEvent>
#include <QPainter>

#include "color_ref.h"
#include "res_string.h"
#include "skin_button.h"
#include "skin_font.h"
#include "skin_image.h"

namespace kestrel {

using namespace monthgrid;

namespace {

// The fourth field is a default used by some entries, for example grey grid lines and
// white-on-dark-blue selection colours. Entries without one take the value-initialised default.
constexpr PropertyInfo kProperties[] = {
    {ImageBack, "ImageBack", PropertyKind::String},
    {MainAreaX, "MainAreaX", PropertyKind::Int},
    {MainAreaY, "MainAreaY", PropertyKind::Int},
    {MainAreaCX, "MainAreaCX", PropertyKind::Int},
    {MainAreaCY, "MainAreaCY", PropertyKind::Int},
    {GridColor, "GridColor", PropertyKind::Int, 0x808080},
    {WeekColor, "WeekColor", PropertyKind::Int},
    {DayColor, "DayColor", PropertyKind::Int},
    {SelTextColor, "SelTextColor", PropertyKind::Int, 0xFFFFFF},
    {SelBackColor, "SelBackColor", PropertyKind::Int, 0x800000},
    {DayDisableColor, "DayDisableColor", PropertyKind::Int, 0x808080},
    {WeekFontWidth, "WeekFontWidth", PropertyKind::Int},
    {WeekFontHeight, "WeekFontHeight", PropertyKind::Int},
    {WeekFontWeight, "WeekFontWeight", PropertyKind::Int},
    {WeekFontName, "WeekFontName", PropertyKind::String},
    {DayFontWidth, "DayFontWidth", PropertyKind::Int},
    {DayFontHeight, "DayFontHeight", PropertyKind::Int},
    {DayFontWeight, "DayFontWeight", PropertyKind::Int},
    {DayFontName, "DayFontName", PropertyKind::String},
    {GridShow, "GridShow", PropertyKind::Bool},
    {TitleX, "TitleX", PropertyKind::Int},
    {TitleY, "TitleY", PropertyKind::Int},
    {TitleCX, "TitleCX", PropertyKind::Int},
    {TitleCY, "TitleCY", PropertyKind::Int},
    {TitleFontWidth, "TitleFontWidth", PropertyKind::Int},
    {TitleFontHeight, "TitleFontHeight", PropertyKind::Int},
    {TitleFontWeight, "TitleFontWeight", PropertyKind::Int},
    {TitleFontName, "TitleFontName", PropertyKind::String},
    {TitleTextColor, "TitleTextColor", PropertyKind::Int},
    {ImageDay, "ImageDay", PropertyKind::String},
    {ImageDaySel, "ImageDaySel", PropertyKind::String},
    {ImageDayDisable, "ImageDayDisable", PropertyKind::String},
    {ImageToday, "ImageToday", PropertyKind::String},
    {ImageTodaySel, "ImageTodaySel", PropertyKind::String},
    {WeekShow, "WeekShow", PropertyKind::Bool, 1},
    {Btn1X, "Btn1X", PropertyKind::Int},
    {Btn1Y, "Btn1Y", PropertyKind::Int},
    {Btn1Image, "Btn1Image", PropertyKind::String},
    {Btn2X, "Btn2X", PropertyKind::Int},
    {Btn2Y, "Btn2Y", PropertyKind::Int},
    {Btn2Image, "Btn2Image", PropertyKind::String},
    {BtnRepeatTime, "BtnRepeatTime", PropertyKind::Int},
    {DayShadowEnable, "DayShadowEnable", PropertyKind::Bool},
};
// Adding or removing a property breaks the build until this count is updated.
static_assert(std::size(kProperties) == 43);

CalendarDate LocalToday() {
    const QDate today = QDate::currentDate();
    return {today.year(), today.month(), today.day()};
}

// A null image draws nothing. An image 20 wide in a 30-wide cell starts 5 pixels in, and an image
// larger than its cell gets a negative offset and spills outside evenly.
void DrawCentred(QPainter& painter, const QImage& image, const QRect& cell) {
    if (image.isNull()) return;
    painter.drawImage(cell.x() + (cell.width() - image.width()) / 2,
                      cell.y() + (cell.height() - image.height()) / 2, image);
}

// Gives the shadow colour, for example (255,0,0) becomes (0,255,255).
QColor Inverse(const QColor& c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); }

}  // namespace

// The texts depend only on the current language. English joins year and month with "/" and ends
// with a space; other languages use the CJK year and month characters. The weekday list starts on
// Sunday, matching column 0.
CalendarTexts CalendarTextsForLanguage() {
    if (CurrentLanguage() == Language::Eng)
        return {QStringLiteral("/"),
                QStringLiteral(" "),
                {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                 QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")}};
    // The simplified and traditional characters of these names are the same.
    return {QStringLiteral("\u5E74"),
            QStringLiteral("\u6708"),
            {QStringLiteral("\u65E5"), QStringLiteral("\u4E00"), QStringLiteral("\u4E8C"),
             QStringLiteral("\u4E09"), QStringLiteral("\u56DB"), QStringLiteral("\u4E94"),
             QStringLiteral("\u516D")}};
}

// Numbers are not zero-padded, so month 3 shows as 3, not 03.
QString CalendarTitle(int year, int month, const CalendarTexts& texts) {
    return QString::number(year) + texts.yearSuffix + QString::number(month) + texts.monthSuffix;
}

// Both property bags start from the table defaults. The model starts on today's local date, and
// today_ holds a function so the "today" marker follows the clock at each paint.
MonthGrid::MonthGrid(QWidget* parent)
    : QWidget(parent),
      properties_(kProperties),
      applied_(kProperties),
      model_(LocalToday()),
      today_(LocalToday) {
    // paintEvent covers the whole widget, either with the back image (UpdateUI resizes the widget
    // to it) or with a palette fill, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MonthGrid::~MonthGrid() = default;

// Repeated calls are harmless. The buttons stay hidden until UpdateUI finds their images, take the
// current enabled state and never take focus.
bool MonthGrid::Init() {
    if (initialised_) return true;
    previous_ = new SkinButton(this, kPreviousMonthButton);
    next_ = new SkinButton(this, kNextMonthButton);
    for (SkinButton* button : {previous_.data(), next_.data()}) {
        button->hide();
        button->setEnabled(enabled_);
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(previous_, &SkinButton::command, this, [this] { stepMonth(-1); });
    connect(next_, &SkinButton::command, this, [this] { stepMonth(+1); });
    initialised_ = true;
    return true;
}

// Clears loaded images and fonts and deletes both buttons, which nulls their QPointers. The
// repaint then falls back to the palette fill. UpdateUI fails until Init runs again.
void MonthGrid::UnInit() {
    if (!initialised_) return;
    back_ = day_ = daySelected_ = dayDisabled_ = todayImage_ = todaySelected_ = QImage();
    weekFont_ = dayFont_ = titleFont_ = QFont();
    delete previous_.data();
    delete next_.data();
    initialised_ = false;
    update();
}

// Fails, changing nothing, before Init or when the back image fails to load. Other images are
// loaded without checking, so a missing one is simply not drawn. applied_ is copied last, so
// painting switches to the new values only after a full success.
bool MonthGrid::UpdateUI() {
    if (!initialised_) return false;
    const PropertyBag& p = properties_;
    QImage back;
    if (!LoadSkinImage(p.text(ImageBack), &back, resourceRoot_)) return false;
    back_ = back;
    resize(back_.size());
    area_ = {p.number(MainAreaX), p.number(MainAreaY), p.number(MainAreaCX), p.number(MainAreaCY)};
    LoadSkinImage(p.text(ImageDay), &day_, resourceRoot_);
    LoadSkinImage(p.text(ImageDaySel), &daySelected_, resourceRoot_);
    LoadSkinImage(p.text(ImageDayDisable), &dayDisabled_, resourceRoot_);
    LoadSkinImage(p.text(ImageToday), &todayImage_, resourceRoot_);
    LoadSkinImage(p.text(ImageTodaySel), &todaySelected_, resourceRoot_);
    // Takes property ids, not values. setButtonImages reports whether pictures were found, and
    // that result decides visibility.
    const auto placeButton = [&](SkinButton* button, int x, int y, int images) {
        button->move(p.number(x), p.number(y));
        // A button without pictures would be an invisible click target.
        button->setVisible(button->setButtonImages(p.text(images), resourceRoot_));
    };
    placeButton(previous_, Btn1X, Btn1Y, Btn1Image);
    placeButton(next_, Btn2X, Btn2Y, Btn2Image);
    weekFont_ = MakeSkinFont(p.text(WeekFontName), p.number(WeekFontHeight), p.number(WeekFontWidth),
                             p.number(WeekFontWeight));
    dayFont_ = MakeSkinFont(p.text(DayFontName), p.number(DayFontHeight), p.number(DayFontWidth),
                            p.number(DayFontWeight));
    titleFont_ = MakeSkinFont(p.text(TitleFontName), p.number(TitleFontHeight), p.number(TitleFontWidth),
                              p.number(TitleFontWeight));
    applied_ = properties_;
    update();
    return true;
}

// Returns false before Init or while disabled. An unchanged date returns true with no repaint and
// no signal; fire chooses whether listeners hear of a real change.
bool MonthGrid::SelectDate(CalendarDate date, bool fire) {
    if (!initialised_ || !enabled_) return false;
    if (model_.select(date) == MonthGridModel::Outcome::Unchanged) return true;
    update();
    if (fire) emit SelChange();
    return true;
}

// When storeDayState returns true, the selection moves to the first enabled day of the shown month
// and fires SelChange. The result is always true, and the grid repaints either way.
bool MonthGrid::SetDayState(uint32_t state) {
    if (model_.storeDayState(state)) {
        const CalendarDate current = model_.selection();
        SelectDate({current.year, current.month, model_.firstEnabledDay()}, true);
    }
    update();
    return true;
}

// Only a real change touches the buttons and repaints. Calling Enable before Init returns false,
// because the buttons do not exist yet.
bool MonthGrid::Enable(bool enable) {
    if (!initialised_) return false;
    if (enable != enabled_) {
        enabled_ = enable;
        previous_->setEnabled(enable);
        next_->setEnabled(enable);
        update();
    }
    return true;
}

// The model works out the target date, and routing it through SelectDate means a disabled grid
// ignores the month buttons.
void MonthGrid::stepMonth(int direction) { SelectDate(model_.steppedMonth(direction), true); }

GridArea MonthGrid::gridArea() const { return area_; }

// The +1 row leaves row 0 for weekday names. With x 10, y 20, column width 30 and row height 20,
// cell 8 is column 1 and row 2, which gives a rectangle at 40,60 of size 30 x 20.
QRect MonthGrid::cellRect(int cell) const {
    const GridArea a = gridArea();
    return QRect(a.x + (cell % 7) * a.columnWidth(), a.y + (cell / 7 + 1) * a.rowHeight(), a.columnWidth(),
                 a.rowHeight());
}

// A day of 0 marks a cell outside the month, so clicks there, on disabled days, from other
// buttons, before Init or while disabled do nothing.
void MonthGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !initialised_ || !enabled_) return;
    const QPoint at = event->position().toPoint();
    const int day = model_.dayInCell(CellAtPoint(gridArea(), at.x(), at.y()));
    if (day != 0 && !model_.isDisabled(day))
        SelectDate({model_.selection().year, model_.selection().month, day}, true);
}

void MonthGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Uses applied_, not properties_, so property changes made since the last UpdateUI stay
    // invisible.
    const PropertyBag& p = applied_;
    if (back_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(0, 0, back_);

    const CalendarTexts texts = CalendarTextsForLanguage();
    const CalendarDate selected = model_.selection();
    painter.setFont(titleFont_);
    painter.setPen(ColorFromRef(p.number(TitleTextColor)));
    painter.drawText(QRect(p.number(TitleX), p.number(TitleY), p.number(TitleCX), p.number(TitleCY)),
                     Qt::AlignCenter | Qt::TextSingleLine,
                     CalendarTitle(selected.year, selected.month, texts));

    const GridArea a = gridArea();
    // An empty grid area still shows the background and title but no weekday names or days.
    if (a.columnWidth() <= 0 || a.rowHeight() <= 0) return;
    if (p.flag(WeekShow)) {
        painter.setFont(weekFont_);
        painter.setPen(ColorFromRef(p.number(WeekColor)));
        for (int column = 0; column < 7; ++column)
            painter.drawText(QRect(a.x + column * a.columnWidth(), a.y, a.columnWidth(), a.rowHeight()),
                             Qt::AlignCenter | Qt::TextSingleLine, texts.weekdays.value(column));
    }

    // An empty today_ yields a default-constructed date instead of calling it.
    const CalendarDate today = today_ ? today_() : CalendarDate{};
    const bool todayShown = today.year == selected.year && today.month == selected.month;
    painter.setFont(dayFont_);
    for (int cell = 0; cell < kMonthGridCells; ++cell) {
        const int day = model_.dayInCell(cell);
        if (day == 0) continue;
        const QRect r = cellRect(cell);
        const bool isSelected = day == selected.day;
        const bool disabled = model_.isDisabled(day);
        // A selected day prefers the selection image. Without one it uses a colour fill, unless
        // SelBackColor equals kNoSelectionFill, in which case it gets no background at all.
        if (isSelected) {
            if (!daySelected_.isNull())
                DrawCentred(painter, daySelected_, r);
            else if (p.number(SelBackColor) != kNoSelectionFill)
                painter.fillRect(r, ColorFromRef(p.number(SelBackColor)));
        } else {
            DrawCentred(painter, disabled ? dayDisabled_ : day_, r);
        }
        // The today marker appears only while today's month is shown and is drawn over the day
        // image. A disabled, unselected today gets none.
        if (todayShown && day == today.day) {
            if (isSelected)
                DrawCentred(painter, todaySelected_, r);
            else if (!disabled)
                DrawCentred(painter, todayImage_, r);
        }
        // Text colour priority is selected, then disabled, then normal.
        const QColor color = ColorFromRef(p.number(isSelected ? SelTextColor
                                                   : disabled ? DayDisableColor
                                                              : DayColor));
        const QString number = QString::number(day);
        // The shadow is drawn first, one pixel down and right, so the real text lies on top of it.
        if (p.flag(DayShadowEnable)) {
            painter.setPen(Inverse(color));
            painter.drawText(r.translated(1, 1), Qt::AlignCenter | Qt::TextSingleLine, number);
        }
        painter.setPen(color);
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, number);
    }

    // Eight lines each way bound the 7 columns and the 7 rows, counting the weekday row. They are
    // drawn last, so they lie over the cell images.
    if (p.flag(GridShow)) {
        painter.setPen(ColorFromRef(p.number(GridColor)));
        const int right = a.x + 7 * a.columnWidth();
        const int bottom = a.y + 7 * a.rowHeight();
        for (int i = 0; i <= 7; ++i) {
            painter.drawLine(a.x, a.y + i * a.rowHeight(), right, a.y + i * a.rowHeight());
            painter.drawLine(a.x + i * a.columnWidth(), a.y, a.x + i * a.columnWidth(), bottom);
        }
    }
}

}  // namespace kestrel
