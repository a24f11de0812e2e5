#include "zoom_geometry.h"

#include <algorithm>

namespace kestrel {

ZoomRect SelectionRect(int originX, int originY, int x, int y, int clientWidth, int clientHeight,
                       bool keepAspect) {
    ZoomRect s{std::min(originX, x), std::min(originY, y), std::max(originX, x), std::max(originY, y)};
    if (!keepAspect || clientWidth <= 0 || clientHeight <= 0) return s;
    const int w = s.Width(), h = s.Height();
    if (w == 0 || h == 0) return ZoomRect{s.left, s.top, s.left, s.top};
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
    pan.left += static_cast<int>(double(originX - x) * zw / clientWidth);
    pan.top += static_cast<int>(double(originY - y) * zh / clientHeight);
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

}  // namespace kestrel
