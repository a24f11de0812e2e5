// What a pane draws to tell its state: a line of text over an empty picture area (a channel with no
// recording at the pane's time) and the outline of the active pane.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;

namespace kestrel {

// The text's colour: a light grey that no recorded picture is drawn in around it (tests look for it).
inline const QColor kPaneNoticeColour{230, 230, 230};
inline const QColor kActiveOutlineColour{255, 176, 0};

// Centres `text` in `area` in one line, its size following the area's height.
void DrawPaneNotice(QPainter& painter, const QRect& area, const QString& text);
// Outlines the widget's rectangle `whole` in the active colour, `width` pixels wide: the pane's frame, so
// that the picture stays as it was decoded.
void DrawActiveOutline(QPainter& painter, const QRect& whole, int width);

}  // namespace kestrel
