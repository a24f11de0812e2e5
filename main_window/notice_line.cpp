/*
 * A label that shows one line of text centred near the bottom of a given area, then fades it out
 * and hides itself. The hold timer, fade animation and opacity effect belong to the label. The
 * timer's timeout starts the fade, and the fade's end hides the label, so ShowLine only resets
 * both and starts the timer again.
 */
#include "notice_line.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>
#include <algorithm>

namespace kestrel {

NoticeLine::NoticeLine(QWidget* parent)
    : QLabel(parent),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)),
      hold_(new QTimer(this)) {
    setObjectName(QStringLiteral("notice"));
    setAlignment(Qt::AlignCenter);
    // Clicks pass through to the widgets beneath, so the notice never blocks the video area.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(
        QStringLiteral("QLabel { color: #f0f0f0; background-color: rgba(0, 0, 0, 190);"
                       " border: 1px solid #808080; padding: 6px 14px; font-weight: bold; }"));
    setGraphicsEffect(opacity_);
    hold_->setSingleShot(true);
    hold_->setInterval(kShownMs);
    fade_->setDuration(kFadeMs);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(hold_, &QTimer::timeout, fade_, [this] { fade_->start(); });
    connect(fade_, &QPropertyAnimation::finished, this, &QWidget::hide);
    hide();
}

void NoticeLine::ShowLine(const QString& text, const QRect& area) {
    // Stopping both first lets a new line restart the full hold even during a fade. The opacity
    // goes back to 1 because a stopped fade leaves it part-way.
    fade_->stop();
    hold_->stop();
    opacity_->setOpacity(1.0);
    setText(text);
    setAccessibleName(text);
    adjustSize();
    // The width is the text's width, but no wider than the area less 16 px, with that limit never
    // below 40 px. In a 300 px area a 500 px line gets 284 px; in a 30 px area the limit is 40 px.
    const int width = std::min(sizeHint().width(), std::max(area.width() - 16, 40));
    resize(width, sizeHint().height());
    move(area.left() + (area.width() - width) / 2,
         area.bottom() - height() - std::max(area.height() / 10, 8));
    show();
    raise();
    hold_->start();
}

}  // namespace kestrel
