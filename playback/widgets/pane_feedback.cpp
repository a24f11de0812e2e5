/*
 * Draws a pane's state feedback. The notice is one bold, centred line whose size follows the area.
 * The active outline is four opaque strips laid inside the widget rectangle. Both functions save
 * and restore the painter, so the caller's font, pen and hints are unchanged.
 */
#include "pane_feedback.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace kestrel {

void DrawPaneNotice(QPainter& painter, const QRect& area, const QString& text) {
    if (text.isEmpty() || area.width() <= 0 || area.height() <= 0) return;
    painter.save();
    QFont font = painter.font();
    font.setBold(true);
    // The size starts at one twelfth of the height, within 10 to 22 px. For example, a height of
    // 240 gives 20 px, 60 gives 10 px and 400 gives 22 px.
    font.setPixelSize(std::clamp(area.height() / 12, 10, 22));
    // A narrow pane of a large grid gets a smaller line rather than a cut one.
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(text) > area.width() - 8)
        font.setPixelSize(font.pixelSize() - 1);
    painter.setFont(font);
    painter.setPen(kPaneNoticeColour);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void DrawActiveOutline(QPainter& painter, const QRect& whole, int width) {
    const int w = std::max(width, 1);
    // A width below 1 counts as 1. A rectangle no larger than the two opposite strips gets no
    // outline.
    if (whole.width() <= 2 * w || whole.height() <= 2 * w) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(whole.left(), whole.top(), whole.width(), w), kActiveOutlineColour);
    // QRect::bottom() is top + height − 1, so this strip covers exactly the last w rows.
    painter.fillRect(QRect(whole.left(), whole.bottom() - w + 1, whole.width(), w), kActiveOutlineColour);
    painter.fillRect(QRect(whole.left(), whole.top(), w, whole.height()), kActiveOutlineColour);
    painter.fillRect(QRect(whole.right() - w + 1, whole.top(), w, whole.height()), kActiveOutlineColour);
    painter.restore();
}

}  // namespace kestrel
