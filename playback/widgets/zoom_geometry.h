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

// The wheel's magnification: each notch (a wheel step of 120) multiplies it by kWheelZoomStep, from 1 (the
// whole picture) up to kWheelZoomMaximum.
inline constexpr double kWheelZoomStep = 1.25;
inline constexpr double kWheelZoomMaximum = 16.0;

// The magnification that `zoom` shows of a picture: the smaller of the picture's width and height over the
// rectangle's (1 for the whole picture or an empty rectangle).
double Magnification(const ZoomRect& zoom, int pictureWidth, int pictureHeight);

// The zoom rectangle after the wheel multiplied the magnification of `current` (the whole picture when not
// zoomed) by `factor` around the client point (x, y): the picture point under the pointer stays under it.
// The result has the picture's shape, lies inside the picture and magnifies between 1 and
// kWheelZoomMaximum; a magnification of 1 gives the whole picture.
ZoomRect WheelZoomRect(const ZoomRect& current, int x, int y, int clientWidth, int clientHeight,
                       int pictureWidth, int pictureHeight, double factor);

// Where a picture of pictureWidth x pictureHeight with the sample aspect ratio sarNumerator:sarDenominator
// shows in its display shape inside an area of areaWidth x areaHeight: as large as fits, centred (the rest
// are bars). An unknown size gives the whole area; an unknown ratio (0 or less) counts as 1:1.
ZoomRect AspectFitRect(int pictureWidth, int pictureHeight, int sarNumerator, int sarDenominator,
                       int areaWidth, int areaHeight);

}  // namespace kestrel
