/*
 * Drives a pane's mouse zoom and pan. Right-down shows a shared outline widget, moves reshape it
 * through SelectionRect, and right-up maps the selection into the picture and calls ApplyZoom.
 * When zoomed, left-down copies zoom_ into pan_, moves recompute pan_ with PanRect, and left-up
 * commits pan_ into zoom_. The wheel replaces zoom_ with WheelZoomRect. Points arrive in widget
 * coordinates and are shifted into the PictureArea's client space. Every handler does nothing
 * until Init has run. One outline and one pan cursor are shared by all trackers through
 * function-local statics.
 */
#include "zoom_tracker.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace kestrel {
namespace {

// QPointer turns null when the outline is deleted, for instance with its parent, so Init can
// create it again.
QPointer<ZoomOutline>& SharedOutline() {
    static QPointer<ZoomOutline> outline;
    return outline;
}

std::optional<QCursor>& SharedPanCursor() {
    static std::optional<QCursor> cursor;
    return cursor;
}

}  // namespace

ZoomOutline::ZoomOutline(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through the outline to the widget beneath, so the drag keeps reaching the
    // tracker.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void ZoomOutline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole widget is filled, but the mask set in resizeEvent leaves only the one-pixel frame
    // visible.
    painter.fillRect(rect(), QColor(0, 255, 0));
}

void ZoomOutline::resizeEvent(QResizeEvent*) {
    // A frame one pixel wide: the whole rectangle minus the rectangle inset by one pixel.
    const QRegion frame = QRegion(rect()) - QRegion(rect().adjusted(1, 1, -1, -1));
    if (frame.isEmpty()) {
        setMask(QRegion(-1, -1, 1, 1));  // an empty mask means "no mask" in Qt: mask outside instead
    } else {
        setMask(frame);
    }
}

ZoomTracker::ZoomTracker(QWidget* parent) : QFrame(parent) {}

ZoomTracker::~ZoomTracker() = default;

void ZoomTracker::Init(int minimumWidth, int minimumHeight) {
    initialised_ = true;
    panOrigin_ = selectionOrigin_ = QPoint();
    zoom_ = pan_ = ZoomRect{};
    zoomed_ = false;
    minimumWidth_ = std::max(minimumWidth, kMinimumWidth);
    minimumHeight_ = std::max(minimumHeight, kMinimumHeight);
    // Only the first tracker to initialise, or the first after the outline is deleted, creates it.
    if (!SharedOutline()) SharedOutline() = new ZoomOutline(OutlineHost());
}

// Reset only changes state; the callers decide whether to tell the pane through ApplyZoom.
void ZoomTracker::Reset(bool zoomed) {
    zoomed_ = zoomed;
    if (!zoomed) {
        zoom_ = pan_ = ZoomRect{};
        HidePanCursor();
    }
}

void ZoomTracker::ZoomToWhole() {
    // When not zoomed, ApplyZoom is not called, so the pane is not told twice.
    if (!zoomed_) return;
    Reset(false);
    ApplyZoom(false, ZoomRect{});
}

void ZoomTracker::SetPanCursor(const std::optional<QCursor>& cursor) { SharedPanCursor() = cursor; }

ZoomOutline* ZoomTracker::Outline() { return SharedOutline(); }

QWidget* ZoomTracker::OutlineHost() { return parentWidget() ? parentWidget() : this; }

void ZoomTracker::ShowPanCursor() {
    if (SharedPanCursor()) setCursor(*SharedPanCursor());
}

void ZoomTracker::HidePanCursor() { unsetCursor(); }

void ZoomTracker::TrackLeftDown(Qt::MouseButtons buttons, QPoint point) {
    if (!initialised_) return;
    // A left press hides any outline being drawn, which cancels that selection: TrackRightUp then
    // finds it hidden and returns.
    if (ZoomOutline* outline = SharedOutline(); outline && outline->isVisible()) outline->hide();
    panOrigin_ = ToClient(point);
    // Panning starts only when zoomed and without the right button; pan_ starts at zoom_, so a
    // click with no move commits the same rectangle.
    if (!(buttons & Qt::RightButton) && zoomed_) {
        ShowPanCursor();
        pan_ = zoom_;
    }
}

void ZoomTracker::TrackLeftUp(Qt::MouseButtons, QPoint) {
    if (!initialised_) return;
    if (zoomed_) zoom_ = pan_;
}

void ZoomTracker::TrackRightDown(Qt::MouseButtons buttons, QPoint point) {
    if (!initialised_) return;
    selectionOrigin_ = ToClient(point);
    selection_ = ZoomRect{};
    // A right press while the left is held records the origin but shows no outline, so no
    // selection follows.
    if (buttons & Qt::LeftButton) return;
    ZoomOutline* outline = SharedOutline();
    if (!outline) return;
    // A pane may have moved to another parent (single view on the main window): follow it.
    if (outline->parentWidget() != OutlineHost()) outline->setParent(OutlineHost());
    // Zero size until the first move; resizeEvent then masks it out entirely.
    outline->setGeometry(0, 0, 0, 0);
    outline->show();
    outline->raise();
}

void ZoomTracker::TrackRightUp(Qt::MouseButtons, QPoint) {
    if (!initialised_) return;
    ZoomOutline* outline = SharedOutline();
    if (!outline || !outline->isVisible()) return;
    outline->hide();
    int width = 0, height = 0;
    if (!GetVideoSize(width, height)) return;
    const QRect client = PictureArea();
    // A selection made while zoomed zooms further into the current rectangle.
    const ZoomRect base = zoomed_ ? zoom_ : ZoomRect{0, 0, width, height};
    zoom_ = ZoomFromSelection(selection_, base, client.width(), client.height());
    // A selection at or below the minimum, including the empty one from a straight drag, unzooms
    // the pane rather than keeping the previous zoom.
    zoomed_ = ExceedsMinimum(zoom_, minimumWidth_, minimumHeight_);
    if (zoomed_) {
        ShowPanCursor();
    } else {
        HidePanCursor();
    }
    ApplyZoom(zoomed_, zoom_);
}

void ZoomTracker::TrackMouseMove(Qt::MouseButtons buttons, QPoint point) {
    if (!initialised_) return;
    if (zoomed_ && !(buttons & Qt::RightButton)) ShowPanCursor();
    const QRect client = PictureArea();
    const QPoint at = ToClient(point);
    // The left button takes precedence over the right when both are held.
    if (buttons & Qt::LeftButton) {
        if (!zoomed_) return;
        int width = 0, height = 0;
        if (!GetVideoSize(width, height)) return;
        const ZoomRect old = pan_;
        // The pan is computed from zoom_ and the fixed origin each time, not added move by move,
        // so rounding does not accumulate.
        pan_ = PanRect(zoom_, panOrigin_.x(), panOrigin_.y(), at.x(), at.y(), client.width(), client.height(),
                       width, height);
        if (!(pan_ == old)) ApplyZoom(zoomed_, pan_);
        return;
    }
    if (!(buttons & Qt::RightButton)) return;
    // Clamped into the client area so that the outline never extends past the picture.
    const int x = std::clamp(at.x(), 0, std::max(client.width(), 0));
    const int y = std::clamp(at.y(), 0, std::max(client.height(), 0));
    selection_ = SelectionRect(selectionOrigin_.x(), selectionOrigin_.y(), x, y, client.width(),
                               client.height(), keepAspectRatio_);
    if (ZoomOutline* outline = SharedOutline()) {
        // The outline lives in its host's coordinates, so the client point is mapped from this
        // widget into the host.
        const QPoint topLeft = mapTo(outline->parentWidget() == this ? this : outline->parentWidget(),
                                     PictureArea().topLeft() + QPoint(selection_.left, selection_.top));
        outline->setGeometry(QRect(topLeft, QSize(selection_.Width(), selection_.Height())));
        outline->update();
    }
}

void ZoomTracker::TrackWheel(Qt::MouseButtons buttons, QPoint point, int angleDelta) {
    // A drag in progress owns the zoom until its button is up.
    if (!initialised_ || angleDelta == 0 || (buttons & (Qt::LeftButton | Qt::RightButton))) return;
    int width = 0, height = 0;
    if (!GetVideoSize(width, height) || width <= 0 || height <= 0) return;
    const QRect client = PictureArea();
    const QPoint at = ToClient(point);
    const ZoomRect whole{0, 0, width, height};
    const ZoomRect rect =
        WheelZoomRect(zoomed_ ? zoom_ : whole, at.x(), at.y(), client.width(), client.height(), width, height,
                      std::pow(kWheelZoomStep, angleDelta / 120.0));
    if (rect == whole) {
        ZoomToWhole();
        return;
    }
    // Also ignored: a rectangle that is unchanged, such as one already at the maximum, or one too
    // small. Example: a 64x48 picture at 16x would be 4x3, below the 8x6 minimum.
    if (!ExceedsMinimum(rect, minimumWidth_, minimumHeight_) || (zoomed_ && rect == zoom_)) return;
    zoomed_ = true;
    // pan_ is kept equal to zoom_, matching the state after a finished drag.
    zoom_ = pan_ = rect;
    ShowPanCursor();
    ApplyZoom(true, zoom_);
}

}  // namespace kestrel
