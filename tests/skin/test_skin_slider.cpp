// The skinned slider and scroll bar: thumb geometry, masked thumb drawing, page and line steps, drags,
// the scroll message to the parent, and the edge cases of empty ranges and short tracks.
#include <QSignalSpy>
#include <QtTest>

#include "skin_fixture.h"
#include "skin_slider.h"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Records the scroll messages posted to it.
class ScrollParent : public QWidget {
public:
    // Parallel lists with one entry per scroll message, in the order they arrive.
    QList<int> positions;
    QList<SkinScrollBar*> bars;

protected:
    // Scroll messages are recorded and accepted by returning true, so they never reach
    // QWidget::event. Every other event goes on to the base class.
    bool event(QEvent* e) override {
        if (e->type() == SkinScrollEvent::eventType()) {
            auto* scroll = static_cast<SkinScrollEvent*>(e);
            positions.append(scroll->position());
            bars.append(scroll->bar());
            return true;
        }
        return QWidget::event(e);
    }
};

}  // namespace

class TstSkinSlider : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sliderThumbGeometry_data();
    void sliderThumbGeometry();
    void sliderDrawsMaskedThumb();
    void sliderClicksAndDrags();
    void sliderWithoutPicturesHides();
    void scrollOrientation_data();
    void scrollOrientation();
    void scrollTrackClicks_data();
    void scrollTrackClicks();
    void scrollDragPostsOnEveryMove();
    void scrollArrowsStepByLine();
    void scrollRangeAndPosition();
    void scrollEmptyRangeAndShortTrack();
    void scrollAutoHideTakesEffectAtOnce();

private:
    SkinScrollBar* makeBar(ScrollParent* parent, QSize size);

    // The temporary folder lives as long as the test object, keeping the pictures the
    // "#File|path|" strings below refer to.
    QTemporaryDir dir_;
    QString back_, thumb_, mask_, vback_, vthumb_, arrows_;
};

// Pictures used: a 100 x 24 green slider background, a 12 x 20 red thumb and a matching mask. The
// scroll bar gets a 400 x 400 background, a 16 x 30 thumb and 16 x 16 arrow pictures.
void TstSkinSlider::initTestCase() {
    back_ = "#File|" + SavePicture(dir_, "back.bmp", SolidPicture(QSize(100, 24), Qt::green)) + "|";
    thumb_ = "#File|" + SavePicture(dir_, "thumb.bmp", SolidPicture(QSize(12, 20), Qt::red)) + "|";
    QImage mask = SolidPicture(QSize(12, 20), Qt::white);  // white corners stay background
    // The black 8 x 16 area, from (2,2) to (9,17), is where the thumb shows. The 2-pixel white
    // border lets the background through.
    QPainter(&mask).fillRect(2, 2, 8, 16, Qt::black);
    mask_ = "#File|" + SavePicture(dir_, "mask.bmp", mask) + "|";
    vback_ = "#File|" + SavePicture(dir_, "vback.bmp", SolidPicture(QSize(400, 400), Qt::darkGray)) + "|";
    vthumb_ = "#File|" + SavePicture(dir_, "vthumb.bmp", SolidPicture(QSize(16, 30), Qt::cyan)) + "|";
    arrows_ = WriteButtonPictures(dir_, "arrow", QSize(16, 16), false);
}

// left is the thumb's x. The free track is 100 - 12 = 88 pixels, so 50 of 0..100 gives 44, and 150
// of 50..150 gives 88. An empty range puts the thumb at 0.
void TstSkinSlider::sliderThumbGeometry_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("left");
    QTest::newRow("minimum") << 0 << 100 << 0 << 0;
    QTest::newRow("middle") << 0 << 100 << 50 << 44;
    QTest::newRow("maximum") << 0 << 100 << 100 << 88;
    QTest::newRow("range not from 0") << 50 << 150 << 150 << 88;
    QTest::newRow("empty range") << 7 << 7 << 7 << 0;
}

// The slider takes the background's size. The thumb's y is (24 - 20) / 2 = 2. The page step is a
// fifth of the range but at least 1, so 0..100 gives 20 and 7..7 gives 1.
void TstSkinSlider::sliderThumbGeometry() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, left);
    SkinSlider slider;
    QVERIFY(slider.setSliderImages(back_, thumb_, mask_));
    QCOMPARE(slider.size(), QSize(100, 24));
    slider.setRange(minimum, maximum);
    slider.setValue(value);
    // The 12 x 20 thumb picture is drawn 12 x 20, centred across the 24-pixel background.
    QCOMPARE(slider.thumbRect(), QRect(left, 2, 12, 20));
    QCOMPARE(slider.pageStep(), std::max(1, (maximum - minimum) / 5));
    QCOMPARE(slider.singleStep(), 1);
}

// The thumb ends at x 88. (94,12) lies in the black mask area and shows the red thumb, (88,2) is
// the mask's white corner and shows green background, and (10,12) is bare track.
void TstSkinSlider::sliderDrawsMaskedThumb() {
    SkinSlider slider;
    QVERIFY(slider.setSliderImages(back_, thumb_, mask_));
    slider.setValue(100);
    const QImage shot = slider.grab().toImage();
    QCOMPARE(shot.pixelColor(88 + 6, 12), QColor(Qt::red));  // inside the mask region
    QCOMPARE(shot.pixelColor(88, 2), QColor(Qt::green));     // masked-out corner shows background
    QCOMPARE(shot.pixelColor(10, 12), QColor(Qt::green));
    SkinSlider plain;
    // Without a mask the whole thumb is copied, and at value 0 it covers (0,2).
    QVERIFY(plain.setSliderImages(back_, thumb_, u""));  // no mask: a plain copy
    QCOMPARE(plain.grab().toImage().pixelColor(0, 2), QColor(Qt::red));
}

// A click at x 80 is right of the thumb at 0..11 and adds one page, 20. The thumb then sits near x
// 17, so a click at x 2 steps back to 0. Pressing on the thumb and moving 44 pixels gives 44 * 100
// / 88 = 50.
void TstSkinSlider::sliderClicksAndDrags() {
    QWidget window;
    SkinSlider slider(&window);
    QVERIFY(slider.setSliderImages(back_, thumb_, mask_));
    window.show();
    QSignalSpy moved(&slider, &QSlider::valueChanged);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(80, 12));  // right of the thumb: one page
    QCOMPARE(slider.value(), 20);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(2, 12));  // left of it: back
    QCOMPARE(slider.value(), 0);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(6, 12));  // on the thumb: drag
    QTest::mouseMove(&slider, QPoint(6 + 44, 12));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(6 + 44, 12));
    QCOMPARE(slider.value(), 50);
    QVERIFY(moved.count() >= 3);
}

// A missing thumb picture makes setSliderImages fail and hides a slider that was showing.
void TstSkinSlider::sliderWithoutPicturesHides() {
    QWidget window;
    SkinSlider slider(&window);
    window.show();
    QVERIFY(slider.isVisible());
    QVERIFY(!slider.setSliderImages(back_, u"#File|missing.bmp|", mask_));
    QVERIFY(slider.isHidden());
}

// Both arrow buttons use the same pictures, and the mask is empty.
SkinScrollBar* TstSkinSlider::makeBar(ScrollParent* parent, QSize size) {
    auto* bar = new SkinScrollBar(parent, QRect(QPoint(0, 0), size), 8979);
    bar->setScrollImages(vback_, arrows_, arrows_, vthumb_, u"");
    return bar;
}

// Arrows are 16 x 16 and centred across the bar. On a 20-wide bar x is 2, and the second button
// sits at 200 - 16 = 184. A 40 x 40 bar counts as vertical, with buttons at (12,0) and (12,24).
void TstSkinSlider::scrollOrientation_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QPoint>("button1");
    QTest::addColumn<QPoint>("button2");
    QTest::newRow("tall") << QSize(20, 200) << true << QPoint(2, 0) << QPoint(2, 184);
    QTest::newRow("square counts as vertical") << QSize(40, 40) << true << QPoint(12, 0) << QPoint(12, 24);
    QTest::newRow("wide") << QSize(200, 20) << false << QPoint(0, 2) << QPoint(184, 2);
}

void TstSkinSlider::scrollOrientation() {
    QFETCH(QSize, size);
    QFETCH(bool, vertical);
    QFETCH(QPoint, button1);
    QFETCH(QPoint, button2);
    ScrollParent parent;
    SkinScrollBar* bar = makeBar(&parent, size);
    QCOMPARE(bar->isVertical(), vertical);
    QCOMPARE(bar->button1()->pos(), button1);
    QCOMPARE(bar->button2()->pos(), button2);
    QCOMPARE(bar->button1()->controlId(), SkinScrollBar::kButton1Id);
    QVERIFY(!bar->button1()->isHidden() && !bar->button2()->isHidden());
}

// pressY is measured from the thumb's top, and the thumb is 30 tall. With range 0..1000 and page
// 100, a press below adds a page and one above takes one away. Paging past an end is clamped, so
// 950 reaches 1000, and no change at 0 posts nothing.
void TstSkinSlider::scrollTrackClicks_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("pressY");  // relative to the thumb's top
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("posts");
    QTest::newRow("above thumb at minimum") << 0 << -2 << 0 << 0;
    QTest::newRow("below thumb") << 0 << 40 << 100 << 1;
    QTest::newRow("above thumb") << 500 << -2 << 400 << 1;
    QTest::newRow("below thumb near maximum") << 950 << 40 << 1000 << 1;
    QTest::newRow("on the thumb's edge starts a drag") << 500 << 30 << 500 << 0;
}

void TstSkinSlider::scrollTrackClicks() {
    QFETCH(int, start);
    QFETCH(int, pressY);
    QFETCH(int, position);
    QFETCH(int, posts);
    ScrollParent parent;
    SkinScrollBar* bar = makeBar(&parent, QSize(20, 300));
    bar->setRange(0, 1000);
    bar->setPageStep(100);
    bar->setPosition(start);
    // Delivers and clears the message from setPosition, so only the click's messages are counted.
    // Messages are posted, hence the explicit delivery.
    QCoreApplication::sendPostedEvents(&parent);
    parent.positions.clear();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, bar->thumbRect().y() + pressY));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, bar->thumbRect().y() + pressY));
    QCoreApplication::sendPostedEvents(&parent);
    QCOMPARE(bar->position(), position);
    QCOMPARE(parent.positions.size(), posts);
    if (posts) {
        QCOMPARE(parent.positions.back(), position);
        QCOMPARE(parent.bars.back(), bar);
    }
}

// The height is 216 and each button takes 16, so the thumb's top runs 16..170. That is 154 pixels
// for a range of 0..154, one unit per pixel. A move of 77 gives 77, and 500 clamps to 154.
void TstSkinSlider::scrollDragPostsOnEveryMove() {
    ScrollParent parent;
    SkinScrollBar* bar = makeBar(&parent, QSize(20, 216));  // track 16..170 for the thumb's top
    bar->setRange(0, 154);
    parent.show();
    QCOMPARE(bar->thumbRect().topLeft(), QPoint(2, 16));
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseMove(bar, QPoint(10, 20 + 77));
    QTest::mouseMove(bar, QPoint(11, 20 + 77));  // same position: posted all the same
    QTest::mouseMove(bar, QPoint(10, 500));      // past the end: maximum
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, 500));
    QTest::mouseMove(bar, QPoint(10, 30));  // released: no drag
    QCoreApplication::sendPostedEvents(&parent);
    QCOMPARE(parent.positions, (QList<int>{77, 77, 154}));
    QCOMPARE(bar->thumbRect().top(), 170);
}

// The horizontal bar steps by the line step: button2 adds 5 and button1 takes 5 away. Once at the
// minimum, a further button1 click posts nothing, so only one 0 is added.
void TstSkinSlider::scrollArrowsStepByLine() {
    ScrollParent parent;
    SkinScrollBar* bar = makeBar(&parent, QSize(200, 20));
    parent.show();
    bar->setRange(0, 50);
    bar->setLineStep(5);
    QTest::mouseClick(bar->button2(), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(bar->button2(), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(bar->button1(), Qt::LeftButton, {}, QPoint(8, 8));
    QCoreApplication::sendPostedEvents(&parent);
    QCOMPARE(parent.positions, (QList<int>{5, 10, 5}));
    QTest::mouseClick(bar->button1(), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(bar->button1(), Qt::LeftButton, {}, QPoint(8, 8));  // at the minimum: nothing
    QCoreApplication::sendPostedEvents(&parent);
    QCOMPARE(parent.positions, (QList<int>{5, 10, 5, 0}));
}

// Reversed bounds are swapped. Of the three setPosition calls, only 9999, clamped to 500, changes
// the position and posts. 100 and the repeated 500 match the current value.
void TstSkinSlider::scrollRangeAndPosition() {
    ScrollParent parent;
    SkinScrollBar* bar = makeBar(&parent, QSize(20, 200));
    bar->setRange(500, 100);
    QCOMPARE(bar->minimum(), 100);
    QCOMPARE(bar->maximum(), 500);
    QCOMPARE(bar->position(), 100);  // clamped into the range, without a message
    bar->setPosition(100);
    bar->setPosition(9999);
    bar->setPosition(500);
    QCoreApplication::sendPostedEvents(&parent);
    QCOMPARE(parent.positions, (QList<int>{500}));
    // A range that does not start at 0 still keeps the thumb on the track.
    QCOMPARE(bar->thumbRect().bottom(), 200 - 16 - 1);
}

// With auto-hide, an empty range hides the bar and parks the thumb at the track's start. A real
// range shows it again.
void TstSkinSlider::scrollEmptyRangeAndShortTrack() {
    ScrollParent parent;
    parent.show();
    SkinScrollBar* bar = makeBar(&parent, QSize(20, 200));
    bar->setAutoHide(true);
    bar->setRange(5, 5);
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->thumbRect().top(), 16);  // an empty range puts the thumb at the track's start
    bar->setRange(0, 10);
    QVERIFY(!bar->isHidden());
    bar->setPosition(10);
    const QRect before = bar->thumbRect();
    // After the resize, neither a new position nor a drag moves the thumb, and the position stays
    // 0.
    bar->resize(20, 60);  // track (60 - 32) shorter than the 30-pixel thumb: it stays
    QCOMPARE(bar->thumbRect(), before);
    bar->setPosition(0);
    QCOMPARE(bar->thumbRect(), before);
    QTest::mousePress(bar, Qt::LeftButton, {}, before.center());
    QTest::mouseMove(bar, before.center() + QPoint(0, 5));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, before.center());
    QCOMPARE(bar->position(), 0);
    // No background: nothing painted, no crash.
    SkinScrollBar bare(&parent, QRect(0, 0, 20, 100));
    QVERIFY(!bare.setScrollImages(u"#File|missing.bmp|", arrows_, arrows_, vthumb_, u""));
    bare.grab();
}

// Switching auto-hide on hides a bar whose range is already empty, without needing another
// setRange.
void TstSkinSlider::scrollAutoHideTakesEffectAtOnce() {
    ScrollParent parent;
    SkinScrollBar* bar = makeBar(&parent, QSize(20, 200));
    parent.show();
    bar->setRange(3, 3);
    QVERIFY(bar->isVisible());  // without auto-hide an empty bar stays
    bar->setAutoHide(true);
    QVERIFY(bar->isHidden());
    bar->setRange(0, 1);
    QVERIFY(bar->isVisible());
}

// QTEST_MAIN creates the application and runs each private slot. The moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstSkinSlider)
#include "test_skin_slider.moc"
