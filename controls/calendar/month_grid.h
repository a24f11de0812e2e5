// The calendar control: a skinned month grid with two month buttons. Its state is a MonthGridModel;
// its look comes from the properties that the container sets by DISPID and applies with UpdateUI.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "month_grid_dispids.h"
#include "month_grid_model.h"
#include "property_bag.h"
#include "skin_button.h"

namespace kestrel {

// Weekday names (Sunday first) and the year and month suffixes of the title, in the user's language.
struct CalendarTexts {
    QString yearSuffix;
    QString monthSuffix;
    QStringList weekdays;
};
CalendarTexts CalendarTextsForLanguage();
QString CalendarTitle(int year, int month, const CalendarTexts& texts);

class MonthGrid : public QWidget {
    Q_OBJECT
public:
    explicit MonthGrid(QWidget* parent = nullptr);
    ~MonthGrid() override;

    PropertyBag& properties() { return properties_; }

    // The methods of the automation interface.
    bool Init();
    void UnInit();
    bool UpdateUI();
    bool SetCurSel(int year, int month, int day) { return SelectDate({year, month, day}, false); }
    int GetCurYear() const { return model_.selection().year; }
    int GetCurMonth() const { return model_.selection().month; }
    int GetCurDay() const { return model_.selection().day; }
    bool SetDayState(uint32_t state);
    uint32_t GetDayState() const { return model_.dayState(); }
    int GetVersion() const { return monthgrid::kVersion; }
    bool Enable(bool enable);
    int GetDayCount() const { return initialised_ ? model_.dayCount() : 0; }

    bool SelectDate(CalendarDate date, bool fire);

    bool isInitialised() const { return initialised_; }
    const MonthGridModel& model() const { return model_; }
    SkinButton* previousButton() const { return previous_; }
    SkinButton* nextButton() const { return next_; }
    // The rectangle of a cell in control coordinates.
    QRect cellRect(int cell) const;

    // Today's date, read at every paint; the local clock unless a test replaces it.
    void setTodaySource(std::function<CalendarDate()> source) { today_ = std::move(source); }
    // Where "#ID" and "#Name" pictures of the properties are found.
    void setResourceRoot(const QString& root) { resourceRoot_ = root; }

signals:
    void SelChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    GridArea gridArea() const;
    void stepMonth(int direction);

    PropertyBag properties_;
    PropertyBag applied_;  // the properties as the last UpdateUI applied them
    MonthGridModel model_;
    bool initialised_ = false;
    bool enabled_ = true;
    QString resourceRoot_ = QStringLiteral(":/MonthGrid");
    std::function<CalendarDate()> today_;

    // Applied by UpdateUI.
    GridArea area_;
    QImage back_;
    QImage day_, daySelected_, dayDisabled_, todayImage_, todaySelected_;
    QFont weekFont_, dayFont_, titleFont_;
    QPointer<SkinButton> previous_;
    QPointer<SkinButton> next_;
};

}  // namespace kestrel
