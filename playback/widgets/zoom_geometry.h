// The arithmetic of mouse zoom and pan, as pure functions over picture and client rectangles.
// Rectangles have exclusive right and bottom edges.
#pragma once

namespace kestrel {

struct ZoomRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ZoomRect&) const = default;
};

// The selection between the drag origin and the point (already clamped into the client area),
// normalised, and with keepAspect shrunk to the client's aspect ratio anchored at its top-left corner.
// A purely horizontal or vertical drag gives an empty selection.
ZoomRect SelectionRect(int originX, int originY, int x, int y, int clientWidth, int clientHeight,
                       bool keepAspect);

// The selection `s` (client coordinates) mapped into `base` (picture pixels: the current zoom rectangle,
// or the whole picture when not zoomed). Truncates toward zero.
ZoomRect ZoomFromSelection(const ZoomRect& s, const ZoomRect& base, int clientWidth, int clientHeight);

// True when the rectangle is larger than the minimum in both directions.
inline bool ExceedsMinimum(const ZoomRect& r, int minWidth, int minHeight) {
    return r.Width() > minWidth && r.Height() > minHeight;
}

// The zoom rectangle moved by the drag from the pan origin to the point, kept inside the picture; its size
// never changes.
ZoomRect PanRect(const ZoomRect& zoom, int originX, int originY, int x, int y, int clientWidth,
                 int clientHeight, int pictureWidth, int pictureHeight);

}  // namespace kestrel
