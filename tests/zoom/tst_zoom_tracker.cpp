/*
 * Exercises ZoomTracker through FakePane, which reports a fixed 704x576 picture and records every
 * ApplyZoom call, while the helpers below deliver mouse and wheel events straight to the pane.
 * Before each test, init builds a fresh 800x600 host with a 400x300 pane at (100, 50), so at the
 * whole-picture view one pane pixel spans 704/400 = 1.76 picture columns and 576/300 = 1.92
 * picture rows. Data-driven tests compare the rectangles from right-drag zooming, left-drag
 * panning and wheel zooming, and also check AspectFitRect, the shared outline widget and the pan
 * cursor. Static tracker state such as the pan cursor is set back by the test that changes it.
 */
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

#include "zoom_tracker.h"

using kestrel::ZoomRect;
using kestrel::ZoomTracker;

// Lets ZoomRect serve as a QTest data column type and be read back with QFETCH.
Q_DECLARE_METATYPE(ZoomRect)

namespace kestrel {
// Defined inside kestrel so that QCOMPARE finds it by argument-dependent lookup and prints the
// four edges on a mismatch.
char* toString(const ZoomRect& r) {
    return QTest::toString(QString("(%1, %2, %3, %4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom));
}
}  // namespace kestrel

namespace {

// A pane that shows a picture of a fixed size and forwards its mouse to the tracker.
class FakePane : public ZoomTracker {
public:
    explicit FakePane(QWidget* parent) : ZoomTracker(parent) {}
    // The expected rectangles in every data row are in units of this 704x576 picture.
    int pictureWidth = 704;
    int pictureHeight = 576;
    // Counts ApplyZoom calls, so tests can require exactly one per gesture, or none when the wheel
    // cannot zoom out further.
    int applied = 0;
    bool lastZoomed = false;
    ZoomRect lastRect;

protected:
    bool GetVideoSize(int& width, int& height) override {
        width = pictureWidth;
        height = pictureHeight;
        return true;
    }
    void ApplyZoom(bool zoomed, const ZoomRect& rect) override {
        ++applied;
        lastZoomed = zoomed;
        lastRect = rect;
    }
    // Only the button that changed is forwarded; buttons() passes along the set held at the time
    // of the event.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) TrackLeftDown(e->buttons(), e->position().toPoint());
        if (e->button() == Qt::RightButton) TrackRightDown(e->buttons(), e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) TrackLeftUp(e->buttons(), e->position().toPoint());
        if (e->button() == Qt::RightButton) TrackRightUp(e->buttons(), e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override { TrackMouseMove(e->buttons(), e->position().toPoint()); }
    // The vertical angle delta is passed on, at 120 per wheel notch.
    void wheelEvent(QWheelEvent* e) override {
        TrackWheel(e->buttons(), e->position().toPoint(), e->angleDelta().y());
    }
};

// Events are sent by hand because QTest treats the point (0, 0) as "the widget's centre".
void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

void Move(QWidget* w, QPoint at, Qt::MouseButtons held) {
    Send(w, QEvent::MouseMove, at, Qt::NoButton, held);
}

void Wheel(QWidget* w, QPoint at, int delta) {
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
}

// The midpoint move gives the tracker at least one move between press and release, and the release
// reports no buttons held.
void Drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to) {
    Send(w, QEvent::MouseButtonPress, from, button, button);
    Move(w, (from + to) / 2, button);
    Move(w, to, button);
    Send(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

}  // namespace

class TstZoomTracker : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row, so tracker state and the applied count always
    // start from zero.
    void init() {
        host_ = std::make_unique<QWidget>();
        host_->resize(800, 600);
        pane_ = new FakePane(host_.get());
        // The outline test depends on this offset: pane point (40, 30) sits at (140, 80) in the
        // host.
        pane_->setGeometry(100, 50, 400, 300);
        pane_->Init(8, 6);
        host_->show();
    }
    // Deleting the host also deletes the pane, since the pane is its child.
    void cleanup() { host_.reset(); }

    void rightDragZooms_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("keepAspect");
        QTest::addColumn<bool>("zoomed");
        QTest::addColumn<ZoomRect>("rect");
        // 40*1.76 = 70.4 becomes 70 and 30*1.92 = 57.6 becomes 57; 140*1.76 = 246.4 becomes 246
        // and 105*1.92 = 201.6 becomes 201.
        QTest::newRow("quarter") << QPoint(40, 30) << QPoint(140, 105) << true << true
                                 << ZoomRect{70, 57, 246, 201};
        QTest::newRow("drawn backwards")
            << QPoint(140, 105) << QPoint(40, 30) << true << true << ZoomRect{70, 57, 246, 201};
        // A 4x3 pane-pixel drag maps to 70..77 by 57..63, but the tracker reports it unzoomed
        // while still calling ApplyZoom once.
        QTest::newRow("tiny drag unzooms")
            << QPoint(40, 30) << QPoint(44, 33) << true << false << ZoomRect{70, 57, 77, 63};
        // A wide selection keeps the pane's 4:3 shape by losing width.
        QTest::newRow("aspect shortens a wide selection")
            << QPoint(0, 0) << QPoint(400, 75) << true << true << ZoomRect{0, 0, 176, 144};
        // Without the aspect rule the full drag is used: 400*1.76 = 704 wide and 75*1.92 = 144
        // high.
        QTest::newRow("no aspect rule")
            << QPoint(0, 0) << QPoint(400, 75) << false << true << ZoomRect{0, 0, 704, 144};
        // A drag with no height keeps no width under the aspect rule, so the rectangle collapses
        // onto the start point (10*1.76 = 17.6 becomes 17, 50*1.92 = 96) and nothing zooms.
        QTest::newRow("horizontal line")
            << QPoint(10, 50) << QPoint(300, 50) << true << false << ZoomRect{17, 96, 17, 96};
        // The start maps to (352, 288), and the far end is held to the picture's corner at (704,
        // 576).
        QTest::newRow("clamped to the pane")
            << QPoint(200, 150) << QPoint(900, 900) << false << true << ZoomRect{352, 288, 704, 576};
    }
    void rightDragZooms() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(bool, keepAspect);
        QFETCH(bool, zoomed);
        QFETCH(ZoomRect, rect);
        pane_->SetKeepAspectRatio(keepAspect);
        Drag(pane_, Qt::RightButton, from, to);
        // Every right drag, zoomed or not, ends in exactly one ApplyZoom.
        QCOMPARE(pane_->applied, 1);
        QCOMPARE(pane_->lastZoomed, zoomed);
        QCOMPARE(pane_->IsZoomed(), zoomed);
        QCOMPARE(pane_->lastRect, rect);
        // Outline() is static, so one outline serves every tracker, and it must be hidden again
        // after release.
        QVERIFY(!ZoomTracker::Outline()->isVisible());
    }

    void outlineFollowsTheSelectionInTheParent() {
        QTest::mousePress(pane_, Qt::RightButton, {}, QPoint(40, 30));  // one interaction through QTest
        Move(pane_, QPoint(140, 105), Qt::RightButton);
        ZoomTracker* tracker = pane_;
        QWidget* outline = tracker->Outline();
        QVERIFY(outline->isVisible());
        QCOMPARE(outline->parentWidget(), host_.get());
        // The outline is placed in host coordinates: the pane offset plus (40, 30), sized 100x75
        // like the drag.
        QCOMPARE(outline->geometry(), QRect(140, 80, 100, 75));
        QTest::mouseRelease(pane_, Qt::RightButton, {}, QPoint(140, 105));
        QVERIFY(!outline->isVisible());
    }

    // The second drag maps through the current zoom of 352x288 over 400x300 (0.88 and 0.96 per
    // pane pixel), so (200, 150) lands on (176, 144).
    void secondDragZoomsFurtherIntoTheZoom() {
        Drag(pane_, Qt::RightButton, QPoint(0, 0), QPoint(200, 150));  // the top-left quarter
        QCOMPARE(pane_->lastRect, (ZoomRect{0, 0, 352, 288}));
        Drag(pane_, Qt::RightButton, QPoint(200, 150), QPoint(400, 300));
        QCOMPARE(pane_->lastRect, (ZoomRect{176, 144, 352, 288}));
    }

    void panningStopsAtTheEdgesAndKeepsTheSize_data() {
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<ZoomRect>("rect");
        // Dragging 40 pane pixels left moves the view right by 40*0.88 = 35.2, giving 176 + 35 =
        // 211, while the 352 width is kept.
        QTest::newRow("right by 40") << QPoint(160, 150) << ZoomRect{211, 144, 563, 432};
        // The rectangle stops when its right edge reaches 704.
        QTest::newRow("far left hits the right edge") << QPoint(-2000, 150) << ZoomRect{352, 144, 704, 432};
        // Dragging down and right moves the view toward the picture's top-left corner and stops at
        // (0, 0).
        QTest::newRow("far down-right hits the top-left") << QPoint(3000, 3000) << ZoomRect{0, 0, 352, 288};
    }
    void panningStopsAtTheEdgesAndKeepsTheSize() {
        QFETCH(QPoint, to);
        QFETCH(ZoomRect, rect);
        Drag(pane_, Qt::RightButton, QPoint(100, 75), QPoint(300, 225));  // the middle quarter
        QCOMPARE(pane_->lastRect, (ZoomRect{176, 144, 528, 432}));
        Drag(pane_, Qt::LeftButton, QPoint(200, 150), to);
        QCOMPARE(pane_->lastRect, rect);
        QCOMPARE(pane_->ZoomRectangle(), rect);  // the pan becomes the zoom at button up
        QCOMPARE(rect.Width(), 352);
        QCOMPARE(rect.Height(), 288);
    }

    // The wheel zooms around the pointer: 1.25 a notch, the picture point under the pointer kept there,
    // the rectangle inside the picture and of its shape, at most 16 times; out to 1 is the whole picture.
    void wheelZoomsAroundThePointer_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("zoomed");
        QTest::addColumn<ZoomRect>("rect");
        // One notch scales by 1.25: 704/1.25 = 563.2 and 576/1.25 = 460.8, centred on the picture
        // point (352, 288).
        QTest::newRow("one notch at the centre")
            << QPoint(200, 150) << 120 << true << ZoomRect{71, 58, 634, 519};
        QTest::newRow("two notches at the top-left")
            << QPoint(0, 0) << 240 << true << ZoomRect{0, 0, 451, 369};
        QTest::newRow("two notches at the bottom-right")
            << QPoint(400, 300) << 240 << true << ZoomRect{253, 207, 704, 576};
        // The pointer at a quarter across and halfway down sits on picture point (176, 288); 176 -
        // 451/4 = 63.25 gives 63 and 288 - 369/2 = 103.5 gives 104.
        QTest::newRow("a quarter from the left")
            << QPoint(100, 150) << 240 << true << ZoomRect{63, 104, 514, 473};
        // Thirty notches would pass the limit, so the size holds at 704/16 = 44 by 576/16 = 36
        // around the centre.
        QTest::newRow("far in stops at 16 times")
            << QPoint(200, 150) << 120 * 30 << true << ZoomRect{330, 270, 374, 306};
        QTest::newRow("out from the whole picture") << QPoint(200, 150) << -120 << false << ZoomRect{};
    }
    void wheelZoomsAroundThePointer() {
        QFETCH(QPoint, at);
        QFETCH(int, delta);
        QFETCH(bool, zoomed);
        QFETCH(ZoomRect, rect);
        Wheel(at, delta);
        QCOMPARE(pane_->IsZoomed(), zoomed);
        QCOMPARE(pane_->ZoomRectangle(), rect);
        // Zooming out from the whole picture leaves ApplyZoom uncalled.
        QCOMPARE(pane_->applied, zoomed ? 1 : 0);
        if (zoomed) QCOMPARE(pane_->lastRect, rect);
    }

    void wheelInAndOutAgainShowsTheWholePicture() {
        Wheel(QPoint(300, 100), 240);
        const ZoomRect before = pane_->ZoomRectangle();
        // Two notches give 451x369; the pointer is three quarters across and a third down, on
        // (528, 192), so 528 - 0.75*451 = 189.75 gives 190 and 192 - 369/3 = 69.
        QCOMPARE(before, (ZoomRect{190, 69, 641, 438}));
        Wheel(QPoint(200, 150), -120);
        QVERIFY(pane_->IsZoomed());
        // The pointer's picture point stays: the pane's centre is the rectangle's centre before and after.
        const ZoomRect after = pane_->ZoomRectangle();
        // One notch out gives 451*1.25 = 563.75 and 369*1.25 = 461.25, kept in whole pixels as
        // 563x461, about the same centre (415.5, 253.5).
        QCOMPARE(after, (ZoomRect{134, 23, 697, 484}));
        QCOMPARE(after.left + after.Width() / 2.0, before.left + before.Width() / 2.0);
        QCOMPARE(after.top + after.Height() / 2.0, before.top + before.Height() / 2.0);
        // A second notch out reaches the whole picture and reports unzoomed.
        Wheel(QPoint(200, 150), -120);
        QVERIFY(!pane_->IsZoomed());
        QVERIFY(!pane_->lastZoomed);
        // Escape and 0 (ZoomToWhole) end a wheel zoom and tell the pane.
        Wheel(QPoint(200, 150), 120);
        pane_->ZoomToWhole();
        QVERIFY(!pane_->IsZoomed());
        QCOMPARE(pane_->ZoomRectangle(), ZoomRect{});
        QVERIFY(!pane_->lastZoomed);
    }

    void wheelZoomPansWithTheLeftButton() {
        Wheel(QPoint(200, 150), 240);
        const ZoomRect zoom = pane_->ZoomRectangle();
        // A 100 pixel drag is a quarter of the pane's width, so the rectangle moves a quarter of
        // its own width, computed here with integer division.
        Drag(pane_, Qt::LeftButton, QPoint(200, 150), QPoint(100, 150));  // a quarter of the pane to the left
        QCOMPARE(pane_->ZoomRectangle(),
                 (ZoomRect{zoom.left + zoom.Width() / 4, zoom.top,
                           zoom.left + zoom.Width() / 4 + zoom.Width(), zoom.bottom}));
    }

    // Where a picture shows in its display shape: sample aspect ratio honoured, centred, bars elsewhere.
    void aspectFitRect_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("sar");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<ZoomRect>("rect");
        QTest::newRow("CIF at 12:11 is 4:3")
            << QSize(352, 288) << QSize(12, 11) << QSize(372, 228) << ZoomRect{34, 0, 338, 228};
        QTest::newRow("CIF with square samples")
            << QSize(352, 288) << QSize(1, 1) << QSize(372, 228) << ZoomRect{46, 0, 325, 228};
        QTest::newRow("unknown ratio counts as square")
            << QSize(704, 576) << QSize(0, 0) << QSize(400, 300) << ZoomRect{16, 0, 383, 300};
        // 16:9 at 372 wide is 209.25 high, centred with bars of about 9 rows above and below.
        QTest::newRow("wide picture: bars above and below")
            << QSize(1280, 720) << QSize(1, 1) << QSize(372, 228) << ZoomRect{0, 9, 372, 218};
        // 704*16 against 576*11 is also 16:9, so this row expects the same rectangle as the wide
        // picture.
        QTest::newRow("anamorphic D1 at 16:11 is wide")
            << QSize(704, 576) << QSize(16, 11) << QSize(372, 228) << ZoomRect{0, 9, 372, 218};
        QTest::newRow("same shape fills")
            << QSize(160, 120) << QSize(1, 1) << QSize(320, 240) << ZoomRect{0, 0, 320, 240};
        // A zero-sized picture gives the whole area.
        QTest::newRow("no picture yet")
            << QSize(0, 0) << QSize(1, 1) << QSize(372, 228) << ZoomRect{0, 0, 372, 228};
    }
    void aspectFitRect() {
        QFETCH(QSize, picture);
        QFETCH(QSize, sar);
        QFETCH(QSize, area);
        QFETCH(ZoomRect, rect);
        QCOMPARE(kestrel::AspectFitRect(picture.width(), picture.height(), sar.width(), sar.height(),
                                        area.width(), area.height()),
                 rect);
    }

    void panCursorIsSetWhileZoomedOnly() {
        ZoomTracker::SetPanCursor(QCursor(Qt::SizeAllCursor));
        Drag(pane_, Qt::RightButton, QPoint(100, 75), QPoint(300, 225));
        QCOMPARE(pane_->cursor().shape(), Qt::SizeAllCursor);
        // Reset(false) leaves the zoomed state, and the pane's cursor is unset rather than set to
        // an arrow, which the WA_SetCursor check confirms.
        pane_->Reset(false);
        QCOMPARE(pane_->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!pane_->testAttribute(Qt::WA_SetCursor));
        // The pan cursor is static, so it is cleared to keep it from carrying into later tests.
        ZoomTracker::SetPanCursor(std::nullopt);
    }

private:
    // The :: prefix calls the free helper, which this member's name would otherwise hide.
    void Wheel(QPoint at, int delta) { ::Wheel(pane_, at, delta); }

    std::unique_ptr<QWidget> host_;
    // Owned by host_ through the widget parent; it is recreated by init before each test.
    FakePane* pane_ = nullptr;
};

// The .moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstZoomTracker)
#include "tst_zoom_tracker.moc"
