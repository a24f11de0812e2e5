// TimeStrip.ocx through the boundary: dressed from a skin file by DressTimeStrip, its three events
// reaching CTimeStrip, and record bars drawn with DrawRect by DISPID from inside OnDrawItem.
#include <QAbstractButton>
#include <QFile>
#include <QHelpEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "skin_profile.h"
#include "time_strip_wrapper.h"

using namespace kestrel;
using namespace kestrel::timestrip;

namespace {

// Reads the directory from KESTREL_BIN_DIR on each call. When the variable is unset, the path is
// just "/TimeStrip.ocx".
QString ModulePath() { return qEnvironmentVariable("KESTREL_BIN_DIR") + "/TimeStrip.ocx"; }

// Finds a child area by its "controlId" property, which the tests form as kFirstAreaId plus an
// area index. The first match in findChildren order wins, and nullptr means no child carries the
// id, so callers check the result before using it.
QWidget* AreaById(QWidget* control, int id) {
    for (QWidget* w : control->findChildren<QWidget*>())
        if (w->property("controlId").toInt() == id) return w;
    return nullptr;
}

// The module has its own copy of the skin classes, so its buttons are found as Qt's own buttons.
QAbstractButton* ChannelButton(QWidget* control, const QString& text) {
    for (QAbstractButton* b : control->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

class TstTimelineModule : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    // Writes a gray 60 x 20 button image and a skin file into the temporary directory, then passes
    // the skin to SetSkinPath so every later DressTimeStrip reads these values. The directory
    // lives as long as the test object, so the files stay valid for all test functions.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QImage button(60, 20, QImage::Format_RGB32);
        button.fill(Qt::gray);
        QVERIFY(button.save(dir_.filePath("button.png")));
        QFile skin(dir_.filePath("player_eng.skin"));
        QVERIFY(skin.open(QIODevice::WriteOnly));
        // This layout puts a 60-pixel button column to the left of a 480 x 20 ruler and a 480 x 80
        // main area. Back color 16777215 and select color 65280 are the white and green that the
        // pixel checks expect.
        skin.write(QString("[UI]\n"
                           "search_btn_x=0\nsearch_btn_y=20\nsearch_btn_cx=60\nsearch_btn_cy=80\n"
                           "search_time_x=60\nsearch_time_y=0\nsearch_time_cx=480\nsearch_time_cy=20\n"
                           "search_main_x=60\nsearch_main_y=20\nsearch_main_cx=480\nsearch_main_cy=80\n"
                           "search_btn_image=#File|%1||||\n"
                           "search_main_back_color=16777215\nsearch_main_select_color=65280\n")
                       .arg(dir_.filePath("button.png"))
                       .toUtf8());
        skin.close();
        SetSkinPath(skin.fileName());
    }

    void dressedTimelineTalksThroughTheWrapper() {
        QWidget main;
        main.resize(600, 120);
        CTimeStrip t;
        QVERIFY(t.createFromModule(ModulePath(), kClassId, &main, QRect(0, 0, 600, 120), 1000));
        QCOMPARE(t.GetVersion(), 108);
        QVERIFY(t.Init());
        DressTimeStrip(t, 4);
        // Right and bottom edges are inclusive: search_btn_x 0 plus cx 60 minus one gives 59, and
        // search_main_y 20 plus cy 80 minus one gives 99.
        QCOMPARE(t.propertyInt(BtnX2), 59);
        QCOMPARE(t.propertyInt(MainY2), 99);
        QCOMPARE(t.propertyInt(TimeTextColor), 0xFFFF00);  // default of a missing key
        QCOMPARE(t.propertyText(BtnFontName), QString("fixsys"));
        QVERIFY(t.UpdateUI());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(t.BtnSetText(i, QString("CH%1").arg(i + 1)));
            QVERIFY(t.SetBtnTooltip(i, QString("Camera %1").arg(i + 1)));
        }
        // Only four channels were dressed, so index 4 is out of range and must be refused.
        QVERIFY(!t.BtnSetText(4, "CH5"));

        int draws = 0;
        connect(&t, &CTimeStrip::OnDrawItem, this, [&](QPainter* painter, double cx, double cy) {
            ++draws;
            // cx is pixels per minute: the 480-pixel main area over the 1440 minutes of a day. cy
            // is the row height: 80 pixels over 4 channels.
            QCOMPARE(cx, 480 / 1440.0);
            QCOMPARE(cy, 20.0);
            // Minutes 0..720 at a third of a pixel each cover x 0..240 in row 1 (y 20..40), so
            // (105,30) is red and (305,30) stays background white. The red check means the colour
            // value carries red in its low byte.
            t.DrawRect(painter, 0x0000FF, 1, 0, 720);  // channel 1, midnight to noon
            QVERIFY(t.SetItemTip(1, 0, 43199, "Alarm recording"));
        });
        main.show();
        QWidget* mainArea = AreaById(t.widget(), kFirstAreaId + MainArea);
        QVERIFY(mainArea);
        QImage shot = mainArea->grab().toImage();
        // The grab paints the area once, and the draw handler runs inside that paint.
        QCOMPARE(draws, 1);
        QCOMPARE(shot.pixelColor(105, 30), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(305, 30), QColor(Qt::white));
        // The hover texts travel through the module: the bar's, and the legend on the channel header.
        QHelpEvent help(QEvent::ToolTip, QPoint(105, 30), mainArea->mapToGlobal(QPoint(105, 30)));
        QApplication::sendEvent(mainArea, &help);
        QCOMPARE(QToolTip::text(), QString("Alarm recording"));
        QVERIFY(t.SetLegend("<b>Legend</b>"));
        QCOMPARE(AreaById(t.widget(), kFirstAreaId + ButtonArea)->toolTip(), QString("<b>Legend</b>"));

        QSignalSpy time(&t, &CTimeStrip::OnTimeChanged);
        // A click at x 240 maps back to 240 / (480/1440) = 720 minutes.
        QTest::mouseClick(mainArea, Qt::LeftButton, {}, QPoint(240, 10));
        QCOMPARE(time.count(), 1);
        QCOMPARE(time.at(0).at(0).toInt(), 720);
        QCOMPARE(t.GetTime(), 720);
        // Setting the time from code leaves the count at 1, so only the click raises
        // OnTimeChanged.
        QVERIFY(t.SetTime(60));
        QCOMPARE(time.count(), 1);

        QSignalSpy checked(&t, &CTimeStrip::OnBtnChecked);
        // Button indices are zero-based: the button labelled CH3 reports index 2 with checked
        // true.
        QTest::mouseClick(ChannelButton(t.widget(), "CH3"), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).toInt(), 2);
        QVERIFY(checked.at(0).at(1).toBool());
        QVERIFY(t.GetBtnChecked(2));
        // Checking a channel causes a repaint, so the draw count reaches 2. Row 2 (y 40..60) shows
        // the select color past the bar's end.
        shot = mainArea->grab().toImage();
        QCOMPARE(draws, 2);
        QCOMPARE(shot.pixelColor(305, 50), QColor(Qt::green));  // the checked row

        for (int area : {MainArea, RulerArea, ButtonArea}) QVERIFY(t.EnableCtrl(area, false));
        QVERIFY(!mainArea->isEnabled());
        // Index 7 is none of the areas, and EnableCtrl refuses it.
        QVERIFY(!t.EnableCtrl(7, false));
        // RedrawItem only asks for a repaint; the grab that follows is what runs the draw handler
        // a third time.
        t.RedrawItem();
        mainArea->grab();
        QCOMPARE(draws, 3);
    }

    // The dispatch ids of seconds, zoom and scrubbing, and their events, across the module boundary.
    void secondsZoomAndScrubThroughTheWrapper() {
        // 43140 seconds, which is 11:59:00.
        constexpr int kFirst = 11 * 3600 + 59 * 60;  // the two minutes around noon, the fitted view's centre
        QWidget main;
        main.resize(600, 120);
        CTimeStrip t;
        QVERIFY(t.createFromModule(ModulePath(), kClassId, &main, QRect(0, 0, 600, 120), 1000));
        QVERIFY(t.Init());
        DressTimeStrip(t, 4);
        QVERIFY(t.UpdateUI());
        connect(&t, &CTimeStrip::OnDrawItem, this, [&](QPainter* painter, double, double) {
            t.DrawRectSec(painter, 0x0000FF, 1, kFirst + 30, kFirst + 50);
        });
        main.show();
        QWidget* mainArea = AreaById(t.widget(), kFirstAreaId + MainArea);
        QVERIFY(mainArea);
        // Before any zoom the area shows the whole day, 86400 seconds.
        QCOMPARE(t.GetShownSeconds(), 86400);
        QVERIFY(t.SetTimeSec(8 * 3600 + 60));
        QCOMPARE(t.GetTimeSec(), 8 * 3600 + 60);
        // GetTime reports whole minutes: 28860 seconds is 481 minutes.
        QCOMPARE(t.GetTime(), 8 * 60 + 1);
        QVERIFY(t.SetShownSeconds(120));  // 480 pixels: 4 a second, 11:59:00 .. 12:01:00
        QCOMPARE(t.GetShownSeconds(), 120);
        const QImage shot = mainArea->grab().toImage();
        // At 4 pixels a second, seconds 30..50 of the window span x 120..200. The +1 keeps each
        // probe inside a column rather than on the bar's edge.
        QCOMPARE(shot.pixelColor(4 * 30 + 1, 30), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(4 * 50 + 1, 30), QColor(Qt::white));

        QSignalSpy scrubs(&t, &CTimeStrip::OnScrub);
        QSignalSpy chosen(&t, &CTimeStrip::OnTimeSecChanged);
        // The press at x 41 falls in second 10, and the release at x 362 is second 90.5, which
        // lands on second 90. The drag raises one OnScrub and one OnTimeSecChanged, both carrying
        // the release time.
        QTest::mousePress(mainArea, Qt::LeftButton, {}, QPoint(4 * 10 + 1, 10));
        QTest::mouseMove(mainArea, QPoint(4 * 90 + 2, 10));
        QTest::mouseRelease(mainArea, Qt::LeftButton, {}, QPoint(4 * 90 + 2, 10));
        QCOMPARE(scrubs.count(), 1);
        QCOMPARE(scrubs.at(0).at(0).toInt(), kFirst + 90);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), kFirst + 90);
        QCOMPARE(t.GetTimeSec(), kFirst + 90);
    }
};

QTEST_MAIN(TstTimelineModule)
#include "tst_timeline_module.moc"
