/*
 * Turns mouse gestures into picture rectangles using arithmetic only. A right-drag selection in
 * client coordinates is normalised, optionally reshaped to the client's proportions, then mapped
 * proportionally into the current zoom rectangle. A pan shifts the zoom rectangle by the drag,
 * scaled from client to picture pixels, and keeps it inside the picture. A wheel turn rescales the
 * magnification around the pointer, and an aspect fit centres a picture's display shape in an
 * area. The functions share no state, and most answer non-positive sizes with an input rectangle
 * or a whole rectangle.
 */
#include "zoom_geometry.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

ZoomRect SelectionRect(int originX, int originY, int x, int y, int clientWidth, int clientHeight,
                       bool keepAspect) {
    // Normalised so that left <= right and top <= bottom, whichever way the drag went.
    ZoomRect s{std::min(originX, x), std::min(originY, y), std::max(originX, x), std::max(originY, y)};
    if (!keepAspect || clientWidth <= 0 || clientHeight <= 0) return s;
    const int w = s.Width(), h = s.Height();
    // A zero-width or zero-height drag collapses to an empty rectangle, which the caller's minimum
    // check then rejects.
    if (w == 0 || h == 0) return ZoomRect{s.left, s.top, s.left, s.top};
    // A smaller height ratio means the selection is relatively tall, so its height is cut;
    // otherwise its width is. Example: client 400x300, selection 100x100: 3 < 4, so bottom = top +
    // 100*300/400 = top + 75, giving 100x75.
    if (double(clientHeight) / h < double(clientWidth) / w) {
        s.bottom = s.top + static_cast<int>(double(w) * clientHeight / clientWidth);
    } else {
        s.right = s.left + static_cast<int>(double(h) * clientWidth / clientHeight);
    }
    return s;
}

ZoomRect ZoomFromSelection(const ZoomRect& s, const ZoomRect& base, int clientWidth, int clientHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) return base;
    const double bw = base.Width(), bh = base.Height();
    // Each edge is scaled on its own from client to base size and offset by base's origin.
    // Example: base 1920 wide at left 0, client 960 wide, selection left 100 gives 200.
    return ZoomRect{base.left + static_cast<int>(s.left * bw / clientWidth),
                    base.top + static_cast<int>(s.top * bh / clientHeight),
                    base.left + static_cast<int>(s.right * bw / clientWidth),
                    base.top + static_cast<int>(s.bottom * bh / clientHeight)};
}

ZoomRect PanRect(const ZoomRect& zoom, int originX, int originY, int x, int y, int clientWidth,
                 int clientHeight, int pictureWidth, int pictureHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) return zoom;
    const int zw = zoom.Width(), zh = zoom.Height();
    ZoomRect pan = zoom;
    // The rectangle moves against the drag, scaled by zoom over client size. Example: zoom 480
    // wide, client 960, dragging right by 100 moves left by -50.
    pan.left += static_cast<int>(double(originX - x) * zw / clientWidth);
    pan.top += static_cast<int>(double(originY - y) * zh / clientHeight);
    // Near edges are clamped first, then the far edges are rebuilt from the unchanged size.
    pan.left = std::max(pan.left, 0);
    pan.top = std::max(pan.top, 0);
    pan.right = pan.left + zw;
    pan.bottom = pan.top + zh;
    if (pan.right > pictureWidth) {
        pan.right = pictureWidth;
        pan.left = pictureWidth - zw;
    }
    if (pan.bottom > pictureHeight) {
        pan.bottom = pictureHeight;
        pan.top = pictureHeight - zh;
    }
    return pan;
}

double Magnification(const ZoomRect& zoom, int pictureWidth, int pictureHeight) {
    if (zoom.Width() <= 0 || zoom.Height() <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return 1.0;
    // Takes the less magnified axis, floored at 1. Example: picture 1920x1080, zoom 960x600 gives
    // min(2.0, 1.8) = 1.8.
    return std::max(1.0,
                    std::min(double(pictureWidth) / zoom.Width(), double(pictureHeight) / zoom.Height()));
}

ZoomRect WheelZoomRect(const ZoomRect& current, int x, int y, int clientWidth, int clientHeight,
                       int pictureWidth, int pictureHeight, double factor) {
    const ZoomRect whole{0, 0, pictureWidth, pictureHeight};
    if (clientWidth <= 0 || clientHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0 || factor <= 0)
        return whole;
    // An empty current rectangle counts as the whole picture.
    const ZoomRect base = current.Width() > 0 && current.Height() > 0 ? current : whole;
    double magnification = Magnification(base, pictureWidth, pictureHeight) * factor;
    // Whole pixels make a rectangle's magnification slightly off the wheel's steps: a result close to a
    // step lands on it, so that steps in and out again give the same rectangles.
    const double steps = std::log(std::max(magnification, 1e-9)) / std::log(kWheelZoomStep);
    // Example: 1920 / 1.5625 rounds to width 1229, which reads back as about 1.5623, or 1.9995
    // steps; that is within 0.05 of 2, so it snaps to 1.25^2.
    if (std::abs(steps - std::round(steps)) < 0.05)
        magnification = std::pow(kWheelZoomStep, std::round(steps));
    magnification = std::clamp(magnification, 1.0, kWheelZoomMaximum);
    // Returning `whole` exactly lets the caller detect an unzoom by comparing rectangles.
    if (magnification < 1.0 + 1e-9) return whole;
    // Both sides use the same magnification, so the result keeps the picture's shape; each side is
    // at least one pixel.
    const int width = std::max(1, static_cast<int>(std::lround(pictureWidth / magnification)));
    const int height = std::max(1, static_cast<int>(std::lround(pictureHeight / magnification)));
    // The picture point under the pointer, and the rectangle placed so that it stays there.
    const double fx = std::clamp(double(x) / clientWidth, 0.0, 1.0);
    const double fy = std::clamp(double(y) / clientHeight, 0.0, 1.0);
    const double px = base.left + fx * base.Width(), py = base.top + fy * base.Height();
    // The left edge is chosen so that px keeps its fraction fx of the new width. Example: whole
    // 1920 as base, pointer at the middle, new width 1536: left = 960 - 768 = 192.
    const int left = std::clamp(static_cast<int>(std::lround(px - fx * width)), 0, pictureWidth - width);
    const int top = std::clamp(static_cast<int>(std::lround(py - fy * height)), 0, pictureHeight - height);
    return ZoomRect{left, top, left + width, top + height};
}

ZoomRect AspectFitRect(int pictureWidth, int pictureHeight, int sarNumerator, int sarDenominator,
                       int areaWidth, int areaHeight) {
    const ZoomRect whole{0, 0, std::max(areaWidth, 0), std::max(areaHeight, 0)};
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return whole;
    // If either term is invalid, both become 1.
    if (sarNumerator <= 0 || sarDenominator <= 0) sarNumerator = sarDenominator = 1;
    // Display width over height, compared with the area's without rounding: w1 * h2 against w2 * h1.
    const double displayWidth = double(pictureWidth) * sarNumerator;
    const double displayHeight = double(pictureHeight) * sarDenominator;
    // True when the display is wider than the area: it then fills the width, with bars above and
    // below.
    if (displayWidth * areaHeight > double(areaWidth) * displayHeight) {
        const int height = std::clamp(static_cast<int>(std::lround(areaWidth * displayHeight / displayWidth)),
                                      1, areaHeight);
        // Integer division puts the odd leftover pixel in the lower bar.
        const int top = (areaHeight - height) / 2;
        return ZoomRect{0, top, areaWidth, top + height};
    }
    // Example: 720x576 with 16:15 gives display 11520x8640; in 1920x1080 it is not wider, so width
    // = 1080*11520/8640 = 1440 and left = 240.
    const int width =
        std::clamp(static_cast<int>(std::lround(areaHeight * displayWidth / displayHeight)), 1, areaWidth);
    const int left = (areaWidth - width) / 2;
    return ZoomRect{left, 0, left + width, areaHeight};
}

}  // namespace kestrel
