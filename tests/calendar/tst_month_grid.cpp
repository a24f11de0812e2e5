// The calendar widget: its methods before and after Init, events from clicks, buttons and day states,
// and the selection fill, all through real mouse events on the offscreen platform.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "month_grid.h"
#include "scoped_env.h"
#include "skin_button.h"

using namespace kestrel;
using namespace kestrel::monthgrid;

// Drives a MonthGrid widget directly, through its public methods and through real mouse clicks.
// dressed() builds the widget most tests use, in this order: back image, a 140 x 140 main area at
// (10, 30), two buttons from a 16 x 16 image and a red selection fill, then Init, UpdateUI and a
// selection of 2026-12-16. The events table names an action and its argument, how many SelChange
// signals must follow and which date must be selected afterwards. Cell positions come from
// cellRect; only the week-row click and the tiny-area click use fixed pixels.
class TstMonthGrid : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Paths of the back and button images, written once in initTestCase.
    QString back_, button_;

    // Writes a solid image of the given size and colour into the temporary directory and returns
    // its path.
    QString picture(const QString& name, QSize size, QColor color) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir_.filePath(name);
        image.save(path);
        return path;
    }

    // A dressed calendar on 2026-12-16 (December 2026 starts on a Tuesday: day d sits in cell d + 1).
    std::unique_ptr<MonthGrid> dressed() {
        auto grid = std::make_unique<MonthGrid>();
        // Today is pinned to the selected date, 2026-12-16, instead of being read from the clock.
        grid->setTodaySource([] { return CalendarDate{2026, 12, 16}; });
        PropertyBag& p = grid->properties();
        p.setText(ImageBack, "#File|" + back_ + "|");
        p.setNumber(MainAreaX, 10);
        p.setNumber(MainAreaY, 30);
        p.setNumber(MainAreaCX, 140);
        p.setNumber(MainAreaCY, 140);
        p.setNumber(Btn1X, 2);
        p.setNumber(Btn1Y, 2);
        p.setText(Btn1Image, "#File|" + button_ + "|||||");
        p.setNumber(Btn2X, 180);
        p.setNumber(Btn2Y, 2);
        p.setText(Btn2Image, "#File|" + button_ + "|||||");
        p.setNumber(SelBackColor, 0x0000FF);  // red
        // Properties are set before Init. UpdateUI fails without a usable back image, and the
        // helper then returns null, which each caller checks.
        grid->Init();
        if (!grid->UpdateUI()) return nullptr;
        // SetCurSel is refused before Init, so it has to come after it.
        grid->SetCurSel(2026, 12, 16);
        grid->show();
        return grid;
    }

    static QPoint cellCentre(const MonthGrid& grid, int cell) { return grid.cellRect(cell).center(); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        back_ = picture("back.png", QSize(200, 180), QColor(40, 40, 40));
        button_ = picture("button.png", QSize(16, 16), Qt::green);
    }

    // Before Init only the day state and the version answer. Init may be called twice, UpdateUI
    // still fails without a back image, and after UnInit SetCurSel is refused again.
    void methodsBeforeInit() {
        MonthGrid grid;
        QVERIFY(!grid.UpdateUI());
        QVERIFY(!grid.SetCurSel(2026, 1, 1));
        QVERIFY(!grid.Enable(false));
        QCOMPARE(grid.GetDayCount(), 0);
        QVERIFY(grid.SetDayState(0x10));
        QCOMPARE(grid.GetDayState(), 0x10u);
        QCOMPARE(grid.GetVersion(), 107);
        QVERIFY(grid.Init());
        QVERIFY(grid.Init());       // again: still TRUE
        QVERIFY(!grid.UpdateUI());  // no back image
        grid.UnInit();
        QVERIFY(!grid.SetCurSel(2026, 1, 1));
    }

    void updateUiTakesTheBackImageSize() {
        auto grid = dressed();
        QVERIFY(grid);
        // The widget takes the back image's 200 x 180 size, not the main area's 140 x 140.
        QCOMPARE(grid->size(), QSize(200, 180));
        QVERIFY(grid->previousButton()->isVisible());
        QCOMPARE(grid->nextButton()->pos(), QPoint(180, 2));
        QCOMPARE(grid->GetDayCount(), 31);
    }

    // The argument is a day for setcursel and daystate but a cell index for clicks. Day d sits in
    // cell d + 1, so 4 + 1 clicks day 4. Cell 0 lies before day 1 and cell 40 after day 31 in cell
    // 32, so neither changes anything. The SetCurSel rows expect no SelChange. A click, a month
    // button, or a day state that disables the selected day each expect one signal; the day state
    // also moves the selection to day 1.
    void events_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("argument");
        QTest::addColumn<int>("events");
        QTest::addColumn<QDate>("selected");
        QTest::newRow("SetCurSel same date") << "setcursel" << 16 << 0 << QDate(2026, 12, 16);
        QTest::newRow("SetCurSel other day") << "setcursel" << 3 << 0 << QDate(2026, 12, 3);
        QTest::newRow("click enabled day") << "click" << 4 + 1 << 1 << QDate(2026, 12, 4);
        QTest::newRow("click disabled day") << "click-disabled" << 5 + 1 << 0 << QDate(2026, 12, 16);
        QTest::newRow("click empty cell") << "click" << 0 << 0 << QDate(2026, 12, 16);
        QTest::newRow("click empty cell after the month") << "click" << 40 << 0 << QDate(2026, 12, 16);
        QTest::newRow("click week row") << "click-week" << 0 << 0 << QDate(2026, 12, 16);
        QTest::newRow("day state disables the selection") << "daystate" << 16 << 1 << QDate(2026, 12, 1);
        QTest::newRow("day state elsewhere") << "daystate" << 20 << 0 << QDate(2026, 12, 16);
        QTest::newRow("next month from December") << "next" << 0 << 1 << QDate(2027, 1, 16);
        QTest::newRow("previous month") << "previous" << 0 << 1 << QDate(2026, 11, 16);
        QTest::newRow("disabled control ignores clicks")
            << "disabled-click" << 4 + 1 << 0 << QDate(2026, 12, 16);
    }

    void events() {
        QFETCH(QString, action);
        QFETCH(int, argument);
        QFETCH(int, events);
        QFETCH(QDate, selected);
        auto grid = dressed();
        QVERIFY(grid);
        QSignalSpy spy(grid.get(), &MonthGrid::SelChange);
        if (action == "setcursel") {
            QVERIFY(grid->SetCurSel(2026, 12, argument));
        } else if (action == "click") {
            QTest::mouseClick(grid.get(), Qt::LeftButton, {}, cellCentre(*grid, argument));
        } else if (action == "click-disabled") {
            // Day 5 is disabled first, so clicking its cell keeps the 16th and raises nothing.
            grid->SetDayState(1u << 5);
            QTest::mouseClick(grid.get(), Qt::LeftButton, {}, cellCentre(*grid, argument));
        } else if (action == "click-week") {
            // (40, 35) is inside the main area, whose top row from y 30 to 49 (140 / 7 = 20
            // pixels) is the week row.
            QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(40, 35));
        } else if (action == "daystate") {
            QVERIFY(grid->SetDayState(1u << argument));
        } else if (action == "next") {
            QTest::mouseClick(grid->nextButton(), Qt::LeftButton, {}, QPoint(8, 8));
        } else if (action == "previous") {
            QTest::mouseClick(grid->previousButton(), Qt::LeftButton, {}, QPoint(8, 8));
        } else if (action == "disabled-click") {
            // Disabling also disables the month buttons and makes SetCurSel refuse, before the
            // click is tried.
            QVERIFY(grid->Enable(false));
            QVERIFY(!grid->nextButton()->isEnabled());
            QVERIFY(!grid->SetCurSel(2026, 12, 1));
            QTest::mouseClick(grid.get(), Qt::LeftButton, {}, cellCentre(*grid, argument));
        }
        QCOMPARE(spy.count(), events);
        QCOMPARE(QDate(grid->GetCurYear(), grid->GetCurMonth(), grid->GetCurDay()), selected);
    }

    void yearBoundaryButtons() {
        auto grid = dressed();
        QVERIFY(grid);
        // From 2027-01-31, previous gives 2026-12-31. Pressing next twice passes 2027-01-31 and
        // reaches a 31 February, which the selection turns into 2027-02-01.
        QVERIFY(grid->SetCurSel(2027, 1, 31));
        QTest::mouseClick(grid->previousButton(), Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(QDate(grid->GetCurYear(), grid->GetCurMonth(), grid->GetCurDay()), QDate(2026, 12, 31));
        QTest::mouseClick(grid->nextButton(), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(grid->nextButton(), Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(QDate(grid->GetCurYear(), grid->GetCurMonth(), grid->GetCurDay()), QDate(2027, 2, 1));
    }

    void monthChangeClearsDayState() {
        auto grid = dressed();
        QVERIFY(grid);
        // Bits 16 to 31 disable days 16 to 31. The month change by button must still reset the
        // mask to zero.
        grid->SetDayState(0xFFFF0000u);
        QTest::mouseClick(grid->nextButton(), Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(grid->GetDayState(), 0u);
    }

    void selectionFill_data() {
        QTest::addColumn<int>("selBackColor");
        QTest::addColumn<QColor>("corner");
        // 0x0000FF paints red, so the low byte of the number is the red channel.
        QTest::newRow("red fill") << 0x0000FF << QColor(Qt::red);
        QTest::newRow("0x123456 means no fill") << 0x123456 << QColor(40, 40, 40);
    }

    void selectionFill() {
        QFETCH(int, selBackColor);
        QFETCH(QColor, corner);
        auto grid = dressed();
        QVERIFY(grid);
        // The new colour is applied by calling UpdateUI again before grabbing.
        grid->properties().setNumber(SelBackColor, selBackColor);
        QVERIFY(grid->UpdateUI());
        const QImage shot = grid->grab().toImage();
        // Cell 17 holds the selected day 16. The pixel one step in from its top left corner must
        // show the fill, or the background when there is none.
        const QRect selected = grid->cellRect(16 + 1);
        QCOMPARE(shot.pixelColor(selected.topLeft() + QPoint(1, 1)), corner);
        // An unselected cell shows the background.
        QCOMPARE(shot.pixelColor(grid->cellRect(3 + 1).topLeft() + QPoint(1, 1)), QColor(40, 40, 40));
    }

    void tinyGridAreaPaintsAndIgnoresClicks() {
        auto grid = dressed();
        QVERIFY(grid);
        // A 6 x 6 area gives cells of 6 / 7 = 0 pixels. The click at (13, 33) lies inside the
        // area, which starts at (10, 30), yet must select nothing, and painting with the grid
        // shown must still produce an image.
        grid->properties().setNumber(MainAreaCX, 6);
        grid->properties().setNumber(MainAreaCY, 6);
        grid->properties().setNumber(GridShow, 1);
        QVERIFY(grid->UpdateUI());
        QSignalSpy spy(grid.get(), &MonthGrid::SelChange);
        QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(13, 33));
        QVERIFY(!grid->grab().isNull());
        QCOMPARE(spy.count(), 0);
    }

    void titleInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sunday");
        // The English title ends with a space, and each language lists its weekdays starting from
        // Sunday.
        QTest::newRow("eng") << "eng"
                             << "2026/12 "
                             << "Sun";
        QTest::newRow("chs") << "chs" << QString::fromUtf8("2026年12月") << QString::fromUtf8("日");
        QTest::newRow("cht") << "cht" << QString::fromUtf8("2026年12月") << QString::fromUtf8("日");
    }

    void titleInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, sunday);
        // The ScopedEnv lives only inside the lambda, so KESTREL_LANG is set for the call to
        // CalendarTextsForLanguage, whose texts come back by value.
        const CalendarTexts texts = [&] {
            const test::ScopedEnv lang("KESTREL_LANG", language.toStdString());
            return CalendarTextsForLanguage();
        }();
        QCOMPARE(CalendarTitle(2026, 12, texts), title);
        QCOMPARE(texts.weekdays.size(), 7);
        QCOMPARE(texts.weekdays.front(), sunday);
    }
};

QTEST_MAIN(TstMonthGrid)
#include "tst_month_grid.moc"
