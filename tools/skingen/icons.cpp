/*
 * Builds each skin icon as a callable that paints into a caller-given box in one colour; nothing
 * is drawn until the returned Icon is invoked with a painter, a box and a colour. Every shape is
 * laid out in unit coordinates that a Unit maps onto the box, so one icon serves any button size,
 * with stroke widths and radii scaled by the box's width. Small helpers give filled triangles and
 * rounded bars, which the transport icons join with QPainterPath's + operator, and a round-capped
 * pen. Icons set pen and brush themselves and leave them changed on the painter; the parametrised
 * ones capture their argument by value in the closure.
 */
#include "icons.h"

#include <QPainterPath>
#include <cmath>
#include <vector>

namespace kestrel::skingen {

namespace {

// Maps unit coordinates (0..1) into the box.
struct Unit {
    // The target box; icons assume it is square, as DrawButton and the other callers pass it.
    QRectF box;
    // Linear map: x=0.5 in a box at left 100 with width 20 lands at 110; y uses the height the
    // same way.
    QPointF p(double x, double y) const {
        return {box.left() + x * box.width(), box.top() + y * box.height()};
    }
    // Lengths scale by the width only, so a non-square box would keep widths and radii tied to its
    // width while positions follow the height.
    double s(double v) const { return v * box.width(); }
    // Width and height both go through s(), so r(0.24, 0.24, 0.52, 0.52) is square whatever the
    // box's height is.
    QRectF r(double x, double y, double w, double h) const { return {p(x, y), QSizeF(s(w), s(h))}; }
};

// Leaves the painter with no pen and brush c; a later stroke in the same icon must set its own pen
// again.
void Fill(QPainter& p, const QPainterPath& path, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

// Round caps and joins soften line ends and corners at small pixel sizes.
QPen Stroke(const QColor& c, double width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Two base corners at x0 and an apex at x1 on the middle height, so swapping x0 and x1 flips the
// direction.
QPainterPath Triangle(const Unit& u, double x0, double x1, double y0, double y1) {
    // Pointing right when x1 > x0, left otherwise.
    QPainterPath path;
    path.moveTo(u.p(x0, y0));
    path.lineTo(u.p(x1, (y0 + y1) / 2));
    path.lineTo(u.p(x0, y1));
    path.closeSubpath();
    return path;
}

// The rounded corner radius is 3% of the box width, whatever the bar's height.
QPainterPath Bar(const Unit& u, double x, double w, double y0, double y1) {
    QPainterPath path;
    path.addRoundedRect(u.r(x, y0, w, y1 - y0), u.s(0.03), u.s(0.03));
    return path;
}

}  // namespace

// Filled and also stroked with a round-joined pen 8% of the width wide, which rounds the
// triangle's three points.
Icon PlayIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        QPainterPath path;
        path.moveTo(u.p(0.30, 0.16));
        path.lineTo(u.p(0.84, 0.5));
        path.lineTo(u.p(0.30, 0.84));
        path.closeSubpath();
        p.setPen(Stroke(c, u.s(0.08)));
        p.setBrush(c);
        p.drawPath(path);
    };
}

Icon StopIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        QPainterPath path;
        // A centred square of 52% of the box with corners rounded by 8%.
        path.addRoundedRect(u.r(0.24, 0.24, 0.52, 0.52), u.s(0.08), u.s(0.08));
        Fill(p, path, c);
    };
}

Icon FirstIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        // Bar at the left edge (0.18 to 0.30), then a triangle from base 0.82 to apex 0.34
        // pointing left toward it.
        Fill(p, Bar(u, 0.18, 0.12, 0.2, 0.8) + Triangle(u, 0.82, 0.34, 0.2, 0.8), c);
    };
}

Icon LastIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        // The mirror of FirstIcon: triangle pointing right from 0.18 to 0.66, bar from 0.70 to
        // 0.82.
        Fill(p, Bar(u, 0.70, 0.12, 0.2, 0.8) + Triangle(u, 0.18, 0.66, 0.2, 0.8), c);
    };
}

Icon SkipBackIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        // Two left-pointing triangles side by side; the right one's apex at 0.50 stops just short
        // of the left one's base at 0.52.
        Fill(p, Triangle(u, 0.52, 0.08, 0.22, 0.78) + Triangle(u, 0.94, 0.50, 0.22, 0.78), c);
    };
}

Icon SkipForIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        // Two right-pointing triangles, the second starting at 0.48, just short of the first's
        // apex at 0.50.
        Fill(p, Triangle(u, 0.06, 0.50, 0.22, 0.78) + Triangle(u, 0.48, 0.92, 0.22, 0.78), c);
    };
}

Icon FrameBackIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        // A left-pointing triangle with a bar just past its base at 0.62, from 0.70 to 0.81.
        Fill(p, Triangle(u, 0.62, 0.18, 0.22, 0.78) + Bar(u, 0.70, 0.11, 0.22, 0.78), c);
    };
}

Icon FrameForIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        // The mirror of FrameBackIcon: bar first, then a right-pointing triangle.
        Fill(p, Bar(u, 0.19, 0.11, 0.22, 0.78) + Triangle(u, 0.38, 0.82, 0.22, 0.78), c);
    };
}

// Two crossing diagonals across the middle half of the box, 10% of the width thick.
Icon CloseIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.1)));
        p.drawLine(u.p(0.25, 0.25), u.p(0.75, 0.75));
        p.drawLine(u.p(0.75, 0.25), u.p(0.25, 0.75));
    };
}

// One horizontal stroke placed below the centre, at 62% of the height.
Icon MinimiseIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.1)));
        p.drawLine(u.p(0.25, 0.62), u.p(0.75, 0.62));
    };
}

// The body is a filled polygon whose thin outline rounds its corners; muted draws a cross to the
// right of it, otherwise two arcs.
Icon SpeakerIcon(bool muted) {
    return [muted](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        QPainterPath body;
        body.moveTo(u.p(0.12, 0.38));
        body.lineTo(u.p(0.28, 0.38));
        body.lineTo(u.p(0.50, 0.18));
        body.lineTo(u.p(0.50, 0.82));
        body.lineTo(u.p(0.28, 0.62));
        body.lineTo(u.p(0.12, 0.62));
        body.closeSubpath();
        p.setPen(Stroke(c, u.s(0.05)));
        p.setBrush(c);
        p.drawPath(body);
        p.setBrush(Qt::NoBrush);
        p.setPen(Stroke(c, u.s(0.075)));
        if (muted) {
            p.drawLine(u.p(0.64, 0.36), u.p(0.90, 0.64));
            p.drawLine(u.p(0.90, 0.36), u.p(0.64, 0.64));
        } else {
            // Qt arc angles are in sixteenths of a degree: start -50°, span 100°, so each arc
            // opens toward the right and is centred on 0°.
            p.drawArc(u.r(0.38, 0.30, 0.34, 0.40), -50 * 16, 100 * 16);
            p.drawArc(u.r(0.30, 0.14, 0.60, 0.72), -50 * 16, 100 * 16);
        }
    };
}

// The pen set first outlines the paper tray and the body; switching the brush to c then fills the
// lower sheet, which keeps the same outline.
Icon PrintIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.075)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(u.r(0.30, 0.14, 0.40, 0.22));
        QPainterPath body;
        body.addRoundedRect(u.r(0.12, 0.36, 0.76, 0.34), u.s(0.08), u.s(0.08));
        p.drawPath(body);
        p.setBrush(c);
        p.drawRect(u.r(0.30, 0.58, 0.40, 0.28));
        p.setPen(Qt::NoPen);
        // No pen for the status dot, so its size is exactly the 3.5% radius.
        p.drawEllipse(u.p(0.74, 0.47), u.s(0.035), u.s(0.035));
    };
}

// Stroke only: a vertical shaft, an open arrowhead whose tip meets the shaft's end, and an open
// U-shaped tray below.
Icon BackupIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.085)));
        p.setBrush(Qt::NoBrush);
        p.drawLine(u.p(0.5, 0.14), u.p(0.5, 0.58));
        QPainterPath head;
        head.moveTo(u.p(0.32, 0.42));
        head.lineTo(u.p(0.5, 0.60));
        head.lineTo(u.p(0.68, 0.42));
        p.drawPath(head);
        QPainterPath tray;
        tray.moveTo(u.p(0.16, 0.62));
        tray.lineTo(u.p(0.16, 0.84));
        tray.lineTo(u.p(0.84, 0.84));
        tray.lineTo(u.p(0.84, 0.62));
        p.drawPath(tray);
    };
}

// Outline of a body with a raised top section, and a lens circle of radius 14% centred in the
// lower part.
Icon CameraIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.075)));
        p.setBrush(Qt::NoBrush);
        QPainterPath body;
        body.moveTo(u.p(0.12, 0.34));
        body.lineTo(u.p(0.32, 0.34));
        body.lineTo(u.p(0.38, 0.22));
        body.lineTo(u.p(0.62, 0.22));
        body.lineTo(u.p(0.68, 0.34));
        body.lineTo(u.p(0.88, 0.34));
        body.lineTo(u.p(0.88, 0.80));
        body.lineTo(u.p(0.12, 0.80));
        body.closeSubpath();
        p.drawPath(body);
        p.drawEllipse(u.p(0.5, 0.56), u.s(0.14), u.s(0.14));
    };
}

// The shackle is the upper half (0° to 180°) of an ellipse centred at y 0.34; the two lines extend
// its legs down to the filled body at y 0.46.
Icon LockIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.085)));
        p.setBrush(Qt::NoBrush);
        p.drawArc(u.r(0.32, 0.14, 0.36, 0.40), 0, 180 * 16);
        p.drawLine(u.p(0.32, 0.34), u.p(0.32, 0.46));
        p.drawLine(u.p(0.68, 0.34), u.p(0.68, 0.46));
        QPainterPath body;
        body.addRoundedRect(u.r(0.20, 0.46, 0.60, 0.40), u.s(0.07), u.s(0.07));
        Fill(p, body, c);
    };
}

// A lens of radius 0.27 around (0.43, 0.43); the handle starts at 0.63, about where the 45° line
// leaves the circle, and a plus sits inside the lens.
Icon ZoomIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.085)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(u.p(0.43, 0.43), u.s(0.27), u.s(0.27));
        p.drawLine(u.p(0.63, 0.63), u.p(0.86, 0.86));
        p.drawLine(u.p(0.32, 0.43), u.p(0.54, 0.43));
        p.drawLine(u.p(0.43, 0.32), u.p(0.43, 0.54));
    };
}

// Three filled dots on the middle line, evenly spaced 0.26 apart.
Icon MoreIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (double x : {0.24, 0.5, 0.76}) p.drawEllipse(u.p(x, 0.5), u.s(0.075), u.s(0.075));
    };
}

// Outlined frame with a header line and two binding tabs, then a 2 x 3 grid of filled squares 10%
// wide centred on the listed points.
Icon CalendarIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.075)));
        p.setBrush(Qt::NoBrush);
        QPainterPath frame;
        frame.addRoundedRect(u.r(0.14, 0.20, 0.72, 0.66), u.s(0.08), u.s(0.08));
        p.drawPath(frame);
        p.drawLine(u.p(0.14, 0.38), u.p(0.86, 0.38));
        p.drawLine(u.p(0.34, 0.12), u.p(0.34, 0.26));
        p.drawLine(u.p(0.66, 0.12), u.p(0.66, 0.26));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (double y : {0.53, 0.71})
            for (double x : {0.32, 0.5, 0.68}) p.drawRect(u.r(x - 0.05, y - 0.05, 0.10, 0.10));
    };
}

// Three sliders at y 0.24, 0.50 and 0.76, each a line with a filled knob at its own x from
// knobs[].
Icon TuneIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.075)));
        const double knobs[] = {0.64, 0.34, 0.56};
        for (int i = 0; i < 3; ++i) {
            const double y = 0.24 + i * 0.26;
            p.setBrush(Qt::NoBrush);
            p.drawLine(u.p(0.14, y), u.p(0.86, y));
            p.setBrush(c);
            p.drawEllipse(u.p(knobs[i], y), u.s(0.08), u.s(0.08));
        }
    };
}

// A cross with arms 52% long and 12% thick.
Icon PlusIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.12)));
        p.drawLine(u.p(0.24, 0.5), u.p(0.76, 0.5));
        p.drawLine(u.p(0.5, 0.24), u.p(0.5, 0.76));
    };
}

// The horizontal arm of PlusIcon alone, so plus and minus line up.
Icon MinusIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.12)));
        p.drawLine(u.p(0.24, 0.5), u.p(0.76, 0.5));
    };
}

// A lens without the inner plus, and three short speed lines at its left, the middle one longer.
Icon MotionSearchIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.075)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(u.p(0.50, 0.42), u.s(0.24), u.s(0.24));
        p.drawLine(u.p(0.68, 0.60), u.p(0.88, 0.82));
        p.drawLine(u.p(0.08, 0.30), u.p(0.20, 0.30));
        p.drawLine(u.p(0.04, 0.44), u.p(0.20, 0.44));
        p.drawLine(u.p(0.08, 0.58), u.p(0.20, 0.58));
    };
}

// Starts from a right-pointing chevron and remaps its points: 0 mirrors x (left), 2 maps (x, y) to
// (y, 1-x) so the tip moves to the top (up), 3 swaps x and y so it points down, and any other
// value keeps it pointing right.
Icon ChevronIcon(int direction) {
    return [direction](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.11)));
        p.setBrush(Qt::NoBrush);
        QPointF a(0.40, 0.22), b(0.70, 0.5), d(0.40, 0.78);  // pointing right
        auto turn = [direction](QPointF q) {
            switch (direction) {
                case 0:
                    return QPointF(1 - q.x(), q.y());
                case 2:
                    return QPointF(q.y(), 1 - q.x());
                case 3:
                    return QPointF(q.y(), q.x());
                default:
                    return q;
            }
        };
        a = turn(a), b = turn(b), d = turn(d);
        QPainterPath path;
        path.moveTo(u.p(a.x(), a.y()));
        path.lineTo(u.p(b.x(), b.y()));
        path.lineTo(u.p(d.x(), d.y()));
        p.drawPath(path);
    };
}

// Draws filled cells on an n x n grid scaled to the box; cells may span several grid units, and
// every cell is square.
Icon LayoutIcon(int panes) {
    return [panes](QPainter& p, const QRectF& box, const QColor& c) {
        // Cells in a grid of n x n units: (x, y, span).
        struct Cell {
            int x, y, span;
        };
        // Stays 1 only if no case sets it; every shown case assigns n.
        int n = 1;
        std::vector<Cell> cells;
        auto grid = [&](int size) {
            n = size;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) cells.push_back({x, y, 1});
        };
        switch (panes) {
            case 4:
                grid(2);
                break;
            case 9:
                grid(3);
                break;
            case 16:
                grid(4);
                break;
            case 25:
                grid(5);
                break;
            case 6:
                n = 3;
                // A 3 x 3 grid with one 2 x 2 cell at the top left plus five single cells: 6
                // panes.
                cells = {{0, 0, 2}, {2, 0, 1}, {2, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1}};
                break;
            case 10:
                n = 4;
                // Two 2 x 2 cells across the top half of a 4 x 4 grid, then eight single cells
                // below: 10 panes.
                cells = {{0, 0, 2}, {2, 0, 2}};
                for (int y = 2; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) cells.push_back({x, y, 1});
                break;
            case 13:
                n = 4;
                // A 2 x 2 centre cell; the loop adds the twelve border cells around it and skips
                // the four it covers: 13 panes.
                cells = {{1, 1, 2}};
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        if (!(x >= 1 && x <= 2 && y >= 1 && y <= 2)) cells.push_back({x, y, 1});
                break;
            default:
                // Any other count, 1 included, draws one cell filling the box.
                grid(1);
                break;
        }
        // At least one pixel of gap; for a 20-pixel box with n = 2: gap = 1.43 and unit = (20 -
        // 1.43) / 2 = 9.29.
        const double gap = std::max(1.0, box.width() / 14.0);
        const double unit = (box.width() - gap * (n - 1)) / n;
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (const Cell& cell : cells) {
            // A cell spanning k units also covers the k - 1 gaps between them; the height repeats
            // the width formula, so only the box's width sets the size.
            const QRectF r(box.left() + cell.x * (unit + gap), box.top() + cell.y * (unit + gap),
                           unit * cell.span + gap * (cell.span - 1),
                           unit * cell.span + gap * (cell.span - 1));
            // Corner radius at most 1.5 pixels and no more than a quarter of a unit, so tiny 5 x 5
            // cells stay recognisable.
            p.drawRoundedRect(r, std::min(1.5, unit / 4), std::min(1.5, unit / 4));
        }
    };
}

// A filled right triangle on the left and its outlined mirror image on the right of the centre
// line.
Icon MirrorIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        QPainterPath left;
        left.moveTo(u.p(0.42, 0.2));
        left.lineTo(u.p(0.42, 0.8));
        left.lineTo(u.p(0.1, 0.8));
        left.closeSubpath();
        Fill(p, left, c);
        p.setPen(Stroke(c, u.s(0.06)));
        p.setBrush(Qt::NoBrush);
        QPainterPath right;
        right.moveTo(u.p(0.58, 0.2));
        right.lineTo(u.p(0.58, 0.8));
        right.lineTo(u.p(0.9, 0.8));
        right.closeSubpath();
        p.drawPath(right);
    };
}

// Circle of radius 0.34 outlined, then its left half filled: the path starts at the circle's top
// (0.5, 0.16) and arcTo sweeps 180° counter-clockwise from 90°, down the left side to the bottom.
Icon NegativeIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.07)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(u.p(0.5, 0.5), u.s(0.34), u.s(0.34));
        QPainterPath half;
        half.moveTo(u.p(0.5, 0.16));
        half.arcTo(u.r(0.16, 0.16, 0.68, 0.68), 90, 180);
        half.closeSubpath();
        Fill(p, half, c);
    };
}

// A 280° arc starting at 100° leaves an 80° opening near the top, and the filled arrowhead sits at
// the arc's upper end; Fill closes the open three-point head path.
Icon ResetIcon() {
    return [](QPainter& p, const QRectF& box, const QColor& c) {
        const Unit u{box};
        p.setPen(Stroke(c, u.s(0.08)));
        p.setBrush(Qt::NoBrush);
        p.drawArc(u.r(0.18, 0.18, 0.64, 0.64), 100 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(u.p(0.40, 0.08));
        head.lineTo(u.p(0.56, 0.18));
        head.lineTo(u.p(0.42, 0.30));
        Fill(p, head, c);
    };
}

}  // namespace kestrel::skingen
