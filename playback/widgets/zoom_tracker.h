// Mouse zoom and pan of a video pane: a right-drag draws a selection and zooms into it, the wheel zooms in
// and out around the pointer, a left-drag moves a zoomed picture. The pane implements GetVideoSize and
// ApplyZoom and forwards its mouse events.
#pragma once

#include <QCursor>
#include <QFrame>
#include <QPointer>
#include <optional>

#include "zoom_geometry.h"

namespace kestrel {

// The one-pixel green frame that shows a selection while it is drawn; one for all panes.
class ZoomOutline : public QWidget {
public:
    explicit ZoomOutline(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class ZoomTracker : public QFrame {
public:
    static constexpr int kMinimumWidth = 8;
    static constexpr int kMinimumHeight = 6;

    explicit ZoomTracker(QWidget* parent = nullptr);
    ~ZoomTracker() override;

    // Clears both origins and rectangles, unzooms, raises the minimums to 8 x 6 and creates the shared
    // outline window when there is none.
    void Init(int minimumWidth, int minimumHeight);
    // Sets the zoomed flag; unzooming clears the zoom and pan rectangles and the pan cursor.
    void Reset(bool zoomed);

    // Back to the whole picture (Escape, 0): unzooms and tells the pane when it was zoomed.
    void ZoomToWhole();

    bool IsZoomed() const { return zoomed_; }
    ZoomRect ZoomRectangle() const { return zoom_; }
    void SetKeepAspectRatio(bool keep) { keepAspectRatio_ = keep; }

    // The cursor shown while a picture is zoomed (the main window loads it); none = cursor left alone.
    static void SetPanCursor(const std::optional<QCursor>& cursor);
    // The shared outline window, for tests and for the main window's stacking.
    static ZoomOutline* Outline();

protected:
    virtual bool GetVideoSize(int& width, int& height) = 0;
    virtual void ApplyZoom(bool zoomed, const ZoomRect& rect) = 0;
    // The rectangle (widget coordinates) that shows the picture, the "client area" of the arithmetic; the
    // frame's contents unless the pane keeps the picture's shape inside them.
    virtual QRect PictureArea() const { return contentsRect(); }

    // The handlers take widget coordinates; the arithmetic works in the client area inside the frame.
    void TrackLeftDown(Qt::MouseButtons buttons, QPoint point);
    void TrackLeftUp(Qt::MouseButtons buttons, QPoint point);
    void TrackRightDown(Qt::MouseButtons buttons, QPoint point);
    void TrackRightUp(Qt::MouseButtons buttons, QPoint point);
    void TrackMouseMove(Qt::MouseButtons buttons, QPoint point);
    // A wheel turn of `angleDelta` (120 a notch; positive zooms in) at the point.
    void TrackWheel(Qt::MouseButtons buttons, QPoint point, int angleDelta);

private:
    QPoint ToClient(QPoint point) const { return point - PictureArea().topLeft(); }
    void ShowPanCursor();
    void HidePanCursor();
    QWidget* OutlineHost();

    bool initialised_ = false;
    QPoint panOrigin_;
    QPoint selectionOrigin_;
    bool zoomed_ = false;
    ZoomRect zoom_;
    ZoomRect pan_;
    ZoomRect selection_;  // client coordinates of the outline
    int minimumWidth_ = kMinimumWidth;
    int minimumHeight_ = kMinimumHeight;
    bool keepAspectRatio_ = true;
};

}  // namespace kestrel
