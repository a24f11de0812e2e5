// The timeline widget through real mouse events on the offscreen platform: cursor drags and clicks,
// SetTime, zoom double-clicks, Ctrl+wheel zoom down to seconds and the plain wheel, scrubbing, channel
// buttons, the cached grid and OnDrawItem, invalid indexes.
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include "skin_button.h"
#include "time_strip.h"
#include "timeline_geometry.h"

using namespace kestrel;
using namespace kestrel::timestrip;

namespace {

constexpr int kMainX = 100;
constexpr int kVisible = 720;
constexpr int kButtonHeight = 20;
constexpr int kChannels = 4;

void SendMouse(QWidget* w, QEvent::Type type, int x, int y = 10) {
    const QPointF local(x, y);
    QMouseEvent event(type, local, w->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// One wheel turn of `notches` (positive: away from the user) at x, with Ctrl held when zoom.
void Wheel(QWidget* w, int x, int notches, bool zoom) {
    const QPointF local(x, 10);
    QWheelEvent event(local, w->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      zoom ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

void DoubleClick(QWidget* w, int x) {
    SendMouse(w, QEvent::MouseButtonPress, x);
    SendMouse(w, QEvent::MouseButtonRelease, x);
    SendMouse(w, QEvent::MouseButtonDblClick, x);
    SendMouse(w, QEvent::MouseButtonRelease, x);
}

}  // namespace

class TstTimeStrip : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString button_, barBack_, barThumb_;

    QString picture(const QString& name, QSize size, QColor color) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir_.filePath(name);
        image.save(path);
        return "#File|" + path + "|";
    }

    static void setArea(PropertyBag& p, Property x1, Property x2, Property y1, Property y2, QRect r) {
        p.setNumber(x1, r.left());
        p.setNumber(x2, r.right());
        p.setNumber(y1, r.top());
        p.setNumber(y2, r.bottom());
    }

    std::unique_ptr<TimeStrip> dressed(int buttons = kChannels) {
        auto strip = std::make_unique<TimeStrip>();
        strip->resize(860, 260);
        PropertyBag& p = strip->properties();
        setArea(p, BtnX1, BtnX2, BtnY1, BtnY2, QRect(0, 20, kMainX, 200));
        setArea(p, TimeX1, TimeX2, TimeY1, TimeY2, QRect(kMainX, 0, kVisible, 20));
        setArea(p, MainX1, MainX2, MainY1, MainY2, QRect(kMainX, 20, kVisible, 200));
        setArea(p, HorzBarX1, HorzBarX2, HorzBarY1, HorzBarY2, QRect(kMainX, 220, kVisible, 16));
        setArea(p, VertBarX1, VertBarX2, VertBarY1, VertBarY2, QRect(kMainX + kVisible, 20, 16, 200));
        p.setText(BtnImage, button_ + "||||");
        p.setNumber(BtnCount, buttons);
        for (Property back : {HorzBarImageBack, VertBarImageBack}) p.setText(back, barBack_);
        for (Property thumb : {HorzBarImageThumb, VertBarImageThumb}) p.setText(thumb, barThumb_);
        p.setNumber(MainClrBack, 0xFFFFFF);
        p.setNumber(MainClrSelect, 0x00FF00);
        strip->Init();
        strip->UpdateUI();
        strip->show();
        QCoreApplication::processEvents();
        return strip;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        button_ = picture("button.png", QSize(kMainX, kButtonHeight), Qt::gray);
        barBack_ = picture("bar.png", QSize(16, 16), Qt::darkGray);
        barThumb_ = picture("thumb.png", QSize(12, 12), Qt::lightGray);
    }

    void methodsBeforeInit() {
        TimeStrip strip;
        QVERIFY(!strip.UpdateUI());
        QVERIFY(!strip.SetTime(10));
        QCOMPARE(strip.GetTime(), 0);
        QVERIFY(!strip.BtnSetText(0, "CH01"));
        QVERIFY(!strip.GetBtnChecked(0));
        QVERIFY(!strip.SetBtnChecked(0, true));
        QVERIFY(!strip.EnableCtrl(0, false));
        QVERIFY(!strip.SetBtnTooltip(0, "tip"));
        QCOMPARE(strip.GetVersion(), 108);
        QVERIFY(!strip.SetTimeSec(10));
        QVERIFY(!strip.SetShownSeconds(120));
        QCOMPARE(strip.GetTimeSec(), 0);
    }

    void layoutFromProperties() {
        auto strip = dressed();
        QCOMPARE(strip->mainArea()->geometry(), QRect(kMainX, 20, kVisible, 200));
        QCOMPARE(strip->buttonCount(), kChannels);
        QCOMPARE(strip->contentWidth(), kVisible);
        QCOMPARE(strip->contentHeight(), kChannels * kButtonHeight);
        QCOMPARE(strip->cyOneChannel(), double(kButtonHeight));
        QCOMPARE(strip->button(2)->pos(), QPoint(0, 2 * kButtonHeight));
        QCOMPARE(strip->button(0)->controlId(), 5678);

        // Reversed sides are swapped; more than 32 buttons give 32.
        PropertyBag& p = strip->properties();
        setArea(p, MainX2, MainX1, MainY2, MainY1, QRect(kMainX, 20, kVisible, 200));
        p.setNumber(BtnCount, 40);
        QVERIFY(strip->UpdateUI());
        QCOMPARE(strip->mainArea()->geometry(), QRect(kMainX, 20, kVisible, 200));
        QCOMPARE(strip->buttonCount(), 32);
    }

    void dragsClampToTheDay() {
        auto strip = dressed();
        QSignalSpy changed(strip.get(), &TimeStrip::OnTimeChanged);
        QWidget* main = strip->mainArea();
        SendMouse(main, QEvent::MouseButtonPress, 360);
        QCOMPARE(strip->GetTime(), 720);
        SendMouse(main, QEvent::MouseMove, 5000);
        QCOMPARE(strip->GetTime(), 1439);
        SendMouse(main, QEvent::MouseMove, -300);
        QCOMPARE(strip->GetTime(), 0);
        SendMouse(main, QEvent::MouseButtonRelease, -300);
        SendMouse(main, QEvent::MouseMove, 200);  // no button held: no drag
        QCOMPARE(strip->GetTime(), 0);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.last().at(0).toInt(), 0);
    }

    void rulerClickSetsTheTime() {
        auto strip = dressed();
        QSignalSpy changed(strip.get(), &TimeStrip::OnTimeChanged);
        SendMouse(strip->ruler(), QEvent::MouseButtonPress, 180);
        QCOMPARE(strip->GetTime(), 360);
        QCOMPARE(changed.count(), 1);
    }

    void dragWithinOneMinuteFiresNothing() {
        auto strip = dressed();
        DoubleClick(strip->mainArea(), 360);  // 2880 pixels: two per minute
        QCOMPARE(strip->contentWidth(), 2880);
        QSignalSpy changed(strip.get(), &TimeStrip::OnTimeChanged);
        const int x = 2 * 700 - strip->scrollX();  // first pixel of minute 700
        SendMouse(strip->mainArea(), QEvent::MouseButtonPress, x);
        SendMouse(strip->mainArea(), QEvent::MouseMove, x + 1);
        SendMouse(strip->mainArea(), QEvent::MouseButtonRelease, x + 1);
        QCOMPARE(strip->GetTime(), 700);
        QCOMPARE(changed.count(), 1);  // the press; the move stayed in the minute
    }

    void setTimeNeverFiresAndScrollsIntoView() {
        auto strip = dressed();
        DoubleClick(strip->mainArea(), 0);
        QCOMPARE(strip->contentWidth(), 2880);
        QCOMPARE(strip->scrollX(), 0);
        QSignalSpy changed(strip.get(), &TimeStrip::OnTimeChanged);
        QVERIFY(strip->SetTime(600));  // cx 1200, right of the view
        QCOMPARE(strip->scrollX(), 1200 - kVisible + 100);
        QVERIFY(strip->SetTime(2000));
        QCOMPARE(strip->GetTime(), 1439);
        QCOMPARE(strip->scrollX(), 2880 - kVisible);
        QVERIFY(strip->SetTime(10));
        QCOMPARE(strip->scrollX(), 0);
        QCoreApplication::processEvents();  // the bar's own messages must not move it back
        QCOMPARE(strip->scrollX(), 0);
        QCOMPARE(strip->horizontalBar()->position(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void threeZoomsReturnToTheFittedWidth_data() {
        QTest::addColumn<bool>("onRuler");
        QTest::newRow("main area") << false;
        QTest::newRow("ruler") << true;
    }

    void threeZoomsReturnToTheFittedWidth() {
        QFETCH(bool, onRuler);
        auto strip = dressed();
        QWidget* target = onRuler ? static_cast<QWidget*>(strip->ruler()) : strip->mainArea();
        const int x = 300;
        QSignalSpy changed(strip.get(), &TimeStrip::OnTimeChanged);
        const int widths[] = {2880, 5760, kVisible};
        for (int width : widths) {
            DoubleClick(target, x);
            QCOMPARE(strip->contentWidth(), width);
            const int minute = strip->GetTime();
            const int shownAt = static_cast<int>(minute * strip->cxOneMinute()) - strip->scrollX();
            QVERIFY2(std::abs(shownAt - x) <= 1,
                     qPrintable(QString("minute %1 at %2").arg(minute).arg(shownAt)));
            QCOMPARE(strip->horizontalBar()->lineStep(), std::max(1, width / 144));
            QCOMPARE(strip->horizontalBar()->maximum(), width - kVisible);
        }
        QCOMPARE(strip->scrollX(), 0);
        QCOMPARE(strip->GetTime(), 600);
        QVERIFY(changed.count() >= 1);
    }

    void cursorMovesDoNotRedrawTheGridButChecksDo() {
        auto strip = dressed();
        int draws = 0;
        connect(strip.get(), &TimeStrip::OnDrawItem, this, [&](QPainter*, double, double) { ++draws; });
        strip->grab();
        QVERIFY(strip->hasGridImage());
        draws = 0;

        strip->SetTime(100);
        SendMouse(strip->mainArea(), QEvent::MouseButtonPress, 400);
        SendMouse(strip->mainArea(), QEvent::MouseButtonRelease, 400);
        strip->grab();
        QCOMPARE(draws, 0);

        QSignalSpy checked(strip.get(), &TimeStrip::OnBtnChecked);
        QTest::mouseClick(strip->button(1), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).toInt(), 1);
        QCOMPARE(checked.at(0).at(1).toBool(), true);
        QVERIFY(strip->GetBtnChecked(1));
        const QImage& grid = strip->gridImage();
        QCOMPARE(draws, 1);
        QCOMPARE(grid.pixelColor(5, kButtonHeight + 5), QColor(Qt::green));  // row 1 selected
        QCOMPARE(grid.pixelColor(5, 2 * kButtonHeight + 5), QColor(Qt::white));

        QVERIFY(strip->SetBtnChecked(1, false));  // no event, but a new grid
        strip->gridImage();
        QCOMPARE(draws, 2);
        QCOMPARE(checked.count(), 1);
    }

    void drawItemPaintsWithDrawRect() {
        auto strip = dressed();
        connect(strip.get(), &TimeStrip::OnDrawItem, strip.get(),
                [&](QPainter* painter, double cx, double cy) {
                    QCOMPARE(cx, kVisible / 1440.0);
                    QCOMPARE(cy, double(kButtonHeight));
                    strip->DrawRect(painter, 0x0000FF, 2, 120,
                                    240);  // red, 02:00 to 04:00 on channel 2: x 60..119
                    strip->RedrawItem();   // from inside the event: no second round
                });
        strip->RedrawItem();
        const QImage& grid = strip->gridImage();
        QCOMPARE(grid.pixelColor(90, 2 * kButtonHeight + 10), QColor(Qt::red));
        QCOMPARE(grid.pixelColor(121, 2 * kButtonHeight + 10), QColor(Qt::white));
        QCOMPARE(grid.pixelColor(95, 3 * kButtonHeight + 10), QColor(Qt::white));
        QVERIFY(strip->hasGridImage());
    }

    void invalidIndexes_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        QTest::newRow("count") << kChannels;
        QTest::newRow("far") << 1000;
    }

    void invalidIndexes() {
        QFETCH(int, index);
        auto strip = dressed();
        QVERIFY(!strip->BtnSetText(index, "x"));
        QVERIFY(!strip->SetBtnTooltip(index, "x"));
        QVERIFY(!strip->SetBtnChecked(index, true));
        QVERIFY(!strip->GetBtnChecked(index));
        QVERIFY(!strip->EnableCtrl(index == kChannels ? 5 : index, true));
    }

    void buttonsTextsTooltipsAndAreas() {
        auto strip = dressed();
        QVERIFY(strip->BtnSetText(0, "CH01"));
        QVERIFY(strip->SetBtnTooltip(0, "Front door"));
        QCOMPARE(strip->button(0)->text(), QString("CH01"));
        QCOMPARE(strip->button(0)->toolTip(), QString("Front door"));
        for (int area = MainArea; area <= VertBarArea; ++area) QVERIFY(strip->EnableCtrl(area, false));
        QVERIFY(!strip->mainArea()->isEnabled());
        QVERIFY(!strip->buttonPanel()->isEnabled());
        QVERIFY(!strip->verticalBar()->isEnabled());
    }

    void verticalScrollMovesButtonsAndGrid() {
        auto strip = dressed(20);  // 400 pixels of channels in 200 visible
        QCOMPARE(strip->verticalBar()->maximum(), 200);
        strip->verticalBar()->setPosition(60);
        QCoreApplication::processEvents();
        QCOMPARE(strip->scrollY(), 60);
        QCOMPARE(strip->button(3)->y(), 3 * kButtonHeight - 60);

        DoubleClick(strip->mainArea(), 0);  // 2880 wide
        strip->horizontalBar()->setPosition(500);
        QCoreApplication::processEvents();
        QCOMPARE(strip->scrollX(), 500);
        SendMouse(strip->ruler(), QEvent::MouseButtonPress, 100);  // (100 + 500) / 2
        QCOMPARE(strip->GetTime(), 300);
    }

    // A bar shows only while there is something to scroll: the whole day fits at the fitted zoom, four
    // channels fit the main area. UpdateUI, which shows every area, keeps an empty bar hidden.
    void barsShowOnlyWithSomethingToScroll() {
        auto strip = dressed();
        SkinScrollBar* hbar = strip->horizontalBar();
        QVERIFY(hbar->isHidden());
        QVERIFY(strip->verticalBar()->isHidden());
        DoubleClick(strip->mainArea(), 300);
        QVERIFY(hbar->isVisible());
        DoubleClick(strip->mainArea(), 300);
        DoubleClick(strip->mainArea(), 300);  // back to the fitted width
        QCOMPARE(strip->contentWidth(), kVisible);
        QVERIFY(hbar->isHidden());
        QVERIFY(strip->UpdateUI());
        QVERIFY(hbar->isHidden());

        auto tall = dressed(20);  // 400 pixels of channels in 200 visible
        QVERIFY(tall->verticalBar()->isVisible());
        QVERIFY(tall->horizontalBar()->isHidden());
    }

    void resizeRebuildsTheGridAtTheNewWidth() {
        auto strip = dressed();
        int draws = 0;
        connect(strip.get(), &TimeStrip::OnDrawItem, this, [&](QPainter*, double, double) { ++draws; });
        QCOMPARE(strip->gridImage().width(), kVisible);
        draws = 0;
        strip->mainArea()->setGeometry(kMainX, 20, 480, 200);
        QVERIFY(!strip->hasGridImage());
        QCOMPARE(strip->gridImage().width(), 480);
        QCOMPARE(strip->cxOneMinute(), 480 / 1440.0);
        QCOMPARE(draws, 1);
    }

    // Ctrl+wheel zooms around the pointer from the whole day down to two minutes and back; the plain wheel
    // scrolls in time; neither moves the cursor nor fires anything.
    void ctrlWheelZoomsAroundThePointerAndWheelScrolls_data() {
        QTest::addColumn<bool>("onRuler");
        QTest::newRow("main area") << false;
        QTest::newRow("ruler") << true;
    }

    void ctrlWheelZoomsAroundThePointerAndWheelScrolls() {
        QFETCH(bool, onRuler);
        auto strip = dressed();
        QWidget* target = onRuler ? static_cast<QWidget*>(strip->ruler()) : strip->mainArea();
        QSignalSpy minutes(strip.get(), &TimeStrip::OnTimeChanged);
        QSignalSpy chosen(strip.get(), &TimeStrip::OnTimeSecChanged);
        QVERIFY(strip->SetTimeSec(1000));
        const int x = 500;
        const int under = SecondAtClick(x, 0, kVisible);  // 16:40:00
        for (int notch = 0; notch < 30; ++notch) {
            Wheel(target, x, 1, true);
            const int now = SecondAtClick(x, strip->scrollX(), strip->contentWidth());
            QVERIFY2(std::abs(now - under) <= 180,  // half a pixel of rounding a notch at most
                     qPrintable(QString("%1 for %2").arg(now).arg(under)));
        }
        QCOMPARE(strip->contentWidth(), kVisible * 720);
        QCOMPARE(strip->GetShownSeconds(), 120);
        QCOMPARE(strip->horizontalBar()->maximum(), kVisible * 720 - kVisible);
        QVERIFY(strip->horizontalBar()->isVisible());
        QVERIFY(strip->ruler()->grab().width() > 0);  // the ruler paints its second marks

        const int scroll = strip->scrollX();
        Wheel(target, x, -2, false);  // towards the user: later, a quarter of the view
        QCOMPARE(strip->scrollX(), scroll + 2 * kVisible / 8);
        QCOMPARE(strip->horizontalBar()->position(), strip->scrollX());
        Wheel(target, x, 2, false);
        QCOMPARE(strip->scrollX(), scroll);

        for (int notch = 0; notch < 30; ++notch) Wheel(target, x, -1, true);
        QCOMPARE(strip->contentWidth(), kVisible);
        QCOMPARE(strip->scrollX(), 0);
        QCOMPARE(strip->GetShownSeconds(), 86400);
        QCOMPARE(strip->GetTimeSec(), 1000);
        QCOMPARE(minutes.count(), 0);
        QCOMPARE(chosen.count(), 0);
    }

    // At two minutes across the view every second has six pixels: a click chooses the second under the
    // pointer, the cursor is drawn on that second's pixel, and bars are drawn to the second.
    void clickAtTheDeepestZoomChoosesTheSecond() {
        auto strip = dressed();
        connect(strip.get(), &TimeStrip::OnDrawItem, strip.get(), [&](QPainter* painter, double, double) {
            strip->DrawRectSec(painter, 0x0000FF, 1, 12 * 3600 + 10, 12 * 3600 + 20);  // red, 10 s
        });
        QVERIFY(strip->SetTimeSec(12 * 3600));
        QVERIFY(strip->SetShownSeconds(120));  // 11:59:00 .. 12:01:00 around the centre
        QCOMPARE(strip->contentWidth(), kVisible * 720);
        QCOMPARE(FirstShownSecond(strip->scrollX(), strip->contentWidth()), 12 * 3600 - 60);
        QSignalSpy minutes(strip.get(), &TimeStrip::OnTimeChanged);
        QSignalSpy chosen(strip.get(), &TimeStrip::OnTimeSecChanged);
        QSignalSpy scrubs(strip.get(), &TimeStrip::OnScrub);

        const int x = 6 * (60 + 37) + 3;  // inside 12:00:37
        SendMouse(strip->mainArea(), QEvent::MouseButtonPress, x);
        SendMouse(strip->mainArea(), QEvent::MouseButtonRelease, x);
        QCOMPARE(strip->GetTimeSec(), 12 * 3600 + 37);
        QCOMPARE(strip->GetTime(), 12 * 60);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 12 * 3600 + 37);
        QCOMPARE(scrubs.count(), 0);
        QCOMPARE(minutes.count(), 0);  // the minute stayed

        // Only a window around the view is cached at this width.
        const QImage& grid = strip->gridImage();
        QVERIFY(grid.width() < strip->contentWidth());
        const QImage shown = strip->mainArea()->grab().toImage();
        const int y = kButtonHeight + 10;
        // The cursor: three pixels of its colour (blue by default) centred on the second's pixel, edged
        // darker on both sides, below a handle at the top.
        const int cursor = 6 * (60 + 37);
        for (int dx : {-1, 0, 1}) QCOMPARE(shown.pixelColor(cursor + dx, 12), QColor(Qt::blue));
        for (int dx : {-2, 2}) QVERIFY(shown.pixelColor(cursor + dx, 12).lightness() < 160);
        QCOMPARE(shown.pixelColor(cursor - 3, 12), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(cursor + 3, 12), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(cursor - 3, 1), QColor(Qt::blue));  // the handle
        QCOMPARE(shown.pixelColor(cursor - 4, 8), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(6 * 70, y), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(6 * 80 - 1, y), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(6 * 80, y), QColor(0xC0, 0xC0, 0xC0));  // the grid's 12:00:20 line
        QCOMPARE(shown.pixelColor(6 * 80 + 1, y), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(6 * 70 - 1, y), QColor(Qt::white));

        // Scrolled a view's width away the window is rebuilt and the bar keeps its seconds.
        const int origin = strip->gridOrigin();
        Wheel(strip->mainArea(), x, 16, false);  // two views back in time: 11:55:00 .. 11:57:00
        strip->gridImage();
        QVERIFY(strip->gridOrigin() < origin);
        Wheel(strip->mainArea(), x, -16, false);
        const QImage again = strip->mainArea()->grab().toImage();
        QCOMPARE(again.pixelColor(6 * 70, y), QColor(Qt::red));
        QCOMPARE(again.pixelColor(6 * 80 + 1, y), QColor(Qt::white));
    }

    // A drag fires OnScrub at every new second under the pointer and OnTimeSecChanged once at the release;
    // the container cannot move the cursor away from the hand holding it.
    void dragScrubsAndTheReleaseChooses() {
        auto strip = dressed();
        QVERIFY(strip->SetShownSeconds(600));  // 1.2 pixels a second
        const int first = FirstShownSecond(strip->scrollX(), strip->contentWidth());
        QSignalSpy scrubs(strip.get(), &TimeStrip::OnScrub);
        QSignalSpy chosen(strip.get(), &TimeStrip::OnTimeSecChanged);
        QWidget* main = strip->mainArea();
        SendMouse(main, QEvent::MouseButtonPress, 100);
        QCOMPARE(scrubs.count(), 0);
        for (int x = 110; x <= 200; x += 10) SendMouse(main, QEvent::MouseMove, x);
        SendMouse(main, QEvent::MouseMove, 200);  // the same second again: nothing new
        QCOMPARE(scrubs.count(), 10);
        QVERIFY(strip->SetTimeSec(5));  // the container's clock while the cursor is held
        QCOMPARE(strip->GetTimeSec(), SecondAtDrag(200, strip->scrollX(), strip->contentWidth()));
        QCOMPARE(chosen.count(), 0);
        SendMouse(main, QEvent::MouseButtonRelease, 200);
        QCOMPARE(chosen.count(), 1);
        const int last = chosen.at(0).at(0).toInt();
        QCOMPARE(last, scrubs.last().at(0).toInt());
        QVERIFY(last >= first + 166 && last <= first + 167);  // 200 pixels of 1.2 a second
        SendMouse(main, QEvent::MouseButtonRelease, 200);     // a second release chooses nothing
        QCOMPARE(chosen.count(), 1);
        QVERIFY(strip->SetTimeSec(5));
        QCOMPARE(strip->GetTimeSec(), 5);

        // Disabled while held (Play disables the bar area): the drag ends without a release.
        SendMouse(main, QEvent::MouseButtonPress, 100);
        QVERIFY(strip->dragging());
        QVERIFY(strip->EnableCtrl(MainArea, false));
        QVERIFY(!strip->dragging());
        QVERIFY(strip->SetTimeSec(7));
        QCOMPARE(strip->GetTimeSec(), 7);
    }

    // Hovering: a bar tells its text (at the fixed zooms over its whole minutes, deeper to the second),
    // the ruler the time under the pointer; a rebuilt grid takes the texts given while it is drawn.
    void hoverTexts_data() {
        QTest::addColumn<int>("shownSeconds");  // 86400: the fitted zoom, half a pixel a minute
        QTest::addColumn<QPoint>("at");         // main-area coordinates
        QTest::addColumn<QString>("tip");
        // 12:00:10 .. 12:00:19 on channel 1 (rows of 20 pixels); at the fitted zoom 2 minutes a pixel.
        QTest::newRow("fitted, on the bar") << 86400 << QPoint(360, 30) << "motion";
        QTest::newRow("fitted, other channel") << 86400 << QPoint(360, 50) << "";
        QTest::newRow("fitted, an hour later") << 86400 << QPoint(390, 30) << "";
        // At 120 seconds across 720 pixels (6 a second) centred on 12:00:00, x 0 is 11:59:00.
        QTest::newRow("deep, first second") << 120 << QPoint(6 * 70 + 2, 30) << "motion";
        QTest::newRow("deep, last second") << 120 << QPoint(6 * 79 + 5, 30) << "motion";
        QTest::newRow("deep, a second after") << 120 << QPoint(6 * 80 + 2, 30) << "";
        QTest::newRow("deep, a second before") << 120 << QPoint(6 * 69 + 2, 30) << "";
    }
    void hoverTexts() {
        QFETCH(int, shownSeconds);
        QFETCH(QPoint, at);
        QFETCH(QString, tip);
        auto strip = dressed();
        QVERIFY(!TimeStrip().SetItemTip(0, 0, 1, "x"));  // nothing before Init
        connect(strip.get(), &TimeStrip::OnDrawItem, strip.get(), [&](QPainter*, double, double) {
            QVERIFY(strip->SetItemTip(1, 12 * 3600 + 10, 12 * 3600 + 19, "motion"));
            QVERIFY(!strip->SetItemTip(kChannels, 0, 10, "no such channel"));
            QVERIFY(!strip->SetItemTip(0, 10, 5, "reversed"));
        });
        QVERIFY(strip->SetTimeSec(12 * 3600));
        if (shownSeconds != 86400) QVERIFY(strip->SetShownSeconds(shownSeconds));
        strip->RedrawItem();
        strip->gridImage();  // drawn: the texts are given
        QCOMPARE(strip->itemTipAt(at), tip);
        strip->RedrawItem();
        strip->gridImage();  // drawn again: the same texts, not twice
        QCOMPARE(strip->itemTipAt(at), tip);

        // The ruler's time under the pointer, and through a tooltip event.
        const int second = SecondAtClick(at.x(), strip->scrollX(), strip->contentWidth());
        QCOMPARE(strip->rulerTipAt(at.x()), ClockText(second));
        QHelpEvent help(QEvent::ToolTip, QPoint(at.x(), 5), strip->ruler()->mapToGlobal(QPoint(at.x(), 5)));
        QApplication::sendEvent(strip->ruler(), &help);
        QCOMPARE(QToolTip::text(), ClockText(second));
        QToolTip::hideText();
    }

    void clockTexts() {
        QCOMPARE(ClockText(0), QString("00:00:00"));
        QCOMPARE(ClockText(12 * 3600 + 5 * 60 + 9), QString("12:05:09"));
        QCOMPARE(ClockText(86399), QString("23:59:59"));
        QCOMPARE(ClockText(90000), QString("23:59:59"));
    }

    // The wheel over the channel buttons scrolls the channels a row a notch; the legend is the header's
    // tooltip, which a button without a tooltip of its own shows too.
    void wheelOverButtonsScrollsChannelsAndLegend() {
        auto strip = dressed(20);  // 400 pixels of channels in 200 visible
        // A real wheel turn over a button reaches the control through the button and the panel, which
        // take none; an event sent by hand is not passed on, so it goes to the control at the button.
        Wheel(strip.get(), 5, -2, false);
        QCOMPARE(strip->scrollY(), 2 * kButtonHeight);
        QCOMPARE(strip->button(3)->y(), kButtonHeight);
        QCOMPARE(strip->verticalBar()->position(), 2 * kButtonHeight);
        Wheel(strip.get(), 5, 1, false);
        QCOMPARE(strip->scrollY(), kButtonHeight);
        Wheel(strip.get(), 5, -50, false);
        QCOMPARE(strip->scrollY(), 200);            // clamped to the last page
        QCOMPARE(strip->GetShownSeconds(), 86400);  // time neither scrolled nor zoomed
        QCOMPARE(strip->scrollX(), 0);

        QVERIFY(strip->SetLegend("legend"));
        QCOMPARE(strip->buttonPanel()->toolTip(), QString("legend"));
        QCOMPARE(strip->toolTip(), QString("legend"));
    }

    void zeroWidthMainAreaIsHarmless() {
        auto strip = dressed();
        strip->mainArea()->setGeometry(kMainX, 20, 0, 200);
        QCoreApplication::processEvents();
        QCOMPARE(strip->contentWidth(), 0);
        SendMouse(strip->mainArea(), QEvent::MouseButtonPress, 10);
        SendMouse(strip->mainArea(), QEvent::MouseButtonRelease, 10);
        DoubleClick(strip->mainArea(), 10);
        SendMouse(strip->ruler(), QEvent::MouseButtonPress, 10);
        QVERIFY(strip->SetTime(700));
        QCOMPARE(strip->GetTime(), 700);
        QVERIFY(!strip->grab().isNull());
    }
};

QTEST_MAIN(TstTimeStrip)
#include "tst_time_strip.moc"
