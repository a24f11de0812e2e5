/*
 * Draws and drives two skinned controls. SkinSlider keeps QSlider's value model and signals but
 * paints its own stretched background and masked thumb. It maps the value onto the pixels the
 * thumb can travel, and maps a drag back to a value. SkinScrollBar keeps its own range, steps and
 * position and places its thumb between two auto-repeating arrow buttons. Instead of emitting a
 * signal, it posts a SkinScrollEvent to its parent after each position change or drag move.
 */
#include "skin_slider.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

// (value - minimum) of span mapped onto travel pixels, or 0 for an empty range or track.
int Scale(int64_t offset, int64_t span, int travel) {
    // An empty range or a thumb as long as the widget leaves the thumb at the start. The 64-bit
    // product keeps offset * travel from overflowing. Example: offset 50 of span 100 on a travel
    // of 200 gives 100.
    if (span <= 0 || travel <= 0) return 0;
    return static_cast<int>(offset * travel / span);
}

}  // namespace

// Because 0..100 differs from QSlider's own range, setRange calls the overridden sliderChange,
// which sets the page step to 20.
SkinSlider::SkinSlider(QWidget* parent, Qt::Orientation orientation) : QSlider(orientation, parent) {
    setRange(0, 100);
    setSingleStep(1);
}

bool SkinSlider::setSliderImages(QStringView background, QStringView thumb, QStringView mask,
                                 QStringView resourceRoot) {
    // Only the background and the thumb must load; the mask's result is not checked.
    const bool ok =
        LoadSkinImage(background, &background_, resourceRoot) && LoadSkinImage(thumb, &thumb_, resourceRoot);
    if (!ok) {
        hide();
        return false;
    }
    QImage maskPicture;
    LoadSkinImage(mask, &maskPicture, resourceRoot);
    drawnThumb_ = PrepareMaskedThumb(thumb_, maskPicture);
    // The widget takes the background's size, and travel() is measured against that size.
    resize(background_.size());
    updateGeometry();
    update();
    return true;
}

QSize SkinSlider::sizeHint() const { return background_.isNull() ? QSlider::sizeHint() : background_.size(); }

// The thumb's leading edge can move over the widget's length minus the thumb's length, never below
// 0. Example: a 120-pixel slider with a 20-pixel thumb gives 100.
int SkinSlider::travel() const {
    const int t = orientation() == Qt::Horizontal ? width() - thumb_.width() : height() - thumb_.height();
    return std::max(0, t);
}

QRect SkinSlider::thumbRect() const {
    // Subtracting the minimum in 64 bits keeps negative minimums and full-width ranges from
    // overflowing. Example: range -50..50, position 0, travel 100 gives an offset of 50. Across
    // the bar, the thumb is centred.
    const int offset = Scale(int64_t(sliderPosition()) - minimum(), int64_t(maximum()) - minimum(), travel());
    if (orientation() == Qt::Horizontal)
        return QRect(offset, (height() - thumb_.height()) / 2, thumb_.width(), thumb_.height());
    return QRect((width() - thumb_.width()) / 2, offset, thumb_.width(), thumb_.height());
}

void SkinSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background is stretched to the widget; the masked thumb is drawn unscaled at thumbRect.
    if (!background_.isNull()) p.drawImage(QRect(QPoint(0, 0), size()), background_);
    if (!drawnThumb_.isNull()) p.drawImage(thumbRect().topLeft(), drawnThumb_);
}

void SkinSlider::mousePressEvent(QMouseEvent* event) {
    // With an empty range there is nothing to move, so the press is left to the parent.
    if (event->button() != Qt::LeftButton || maximum() == minimum()) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QRect thumb = thumbRect();
    if (thumb.contains(pos)) {
        dragging_ = true;
        // Keeping the grab point inside the thumb stops the thumb from jumping under the pointer
        // on the first move.
        dragOffset_ = along(pos) - along(thumb.topLeft());
        setSliderDown(true);
    } else {
        // A click on the track pages toward the pointer.
        const bool before = along(pos) < along(thumb.topLeft());
        // triggerAction applies the page step that sliderChange keeps at a fifth of the range.
        triggerAction(before ? SliderPageStepSub : SliderPageStepAdd);
    }
    event->accept();
}

void SkinSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    // The thumb's new start is clamped to the travel, then mapped to a value rounded to nearest.
    // Example: range 0..100, travel 200, start 101 gives (10100 + 100) / 200 = 51.
    const int start = std::clamp(along(event->position().toPoint()) - dragOffset_, 0, travel());
    const int64_t span = int64_t(maximum()) - minimum();
    const int value =
        travel() > 0 ? minimum() + static_cast<int>((start * span + travel() / 2) / travel()) : minimum();
    setSliderPosition(value);
    event->accept();
}

void SkinSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    dragging_ = false;
    setSliderDown(false);
    event->accept();
}

void SkinSlider::sliderChange(SliderChange change) {
    // Integer division is held at 1, so a small range still pages. Example: range 0..7 gives 1,
    // and range 0..3 gives 1 instead of 0.
    if (change == SliderRangeChange) setPageStep(std::max(1, (maximum() - minimum()) / 5));
    QSlider::sliderChange(change);
    update();
}

// The arrows start hidden with an empty geometry and never take keyboard focus. layoutButtons then
// moves and shows them at whatever size they have.
SkinScrollBar::SkinScrollBar(QWidget* parent, const QRect& geometry, int controlId)
    : QWidget(parent), controlId_(controlId) {
    setGeometry(geometry);
    button1_ = new RepeatButton(this, kButton1Id);
    button2_ = new RepeatButton(this, kButton2Id);
    for (RepeatButton* b : {button1_, button2_}) {
        b->setGeometry(QRect());
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        // Each arrow reports its own id, and onArrow picks the direction from it.
        connect(b, &SkinButton::command, this, &SkinScrollBar::onArrow);
    }
    layoutButtons();
}

bool SkinScrollBar::setScrollImages(QStringView background, QStringView b1, QStringView b2, QStringView thumb,
                                    QStringView mask, QStringView resourceRoot) {
    // Loading into locals first means a failed load leaves the old pictures in place.
    QImage newBackground;
    QImage newThumb;
    if (!LoadSkinImage(background, &newBackground, resourceRoot)) return false;
    if (!LoadSkinImage(thumb, &newThumb, resourceRoot)) return false;
    background_ = newBackground;
    thumb_ = newThumb;
    // trackHigh depends on the thumb's size, so the size must be set before layoutButtons places
    // the thumb.
    thumbRect_.setSize(thumb_.size());
    QImage maskPicture;
    LoadSkinImage(mask, &maskPicture, resourceRoot);
    drawnThumb_ = PrepareMaskedThumb(thumb_, maskPicture);
    button1_->setButtonImages(b1, resourceRoot);
    button2_->setButtonImages(b2, resourceRoot);
    // The buttons' size may have changed with their pictures, so they are moved again, and the
    // thumb is re-placed with them.
    layoutButtons();
    button1_->update();
    button2_->update();
    update();
    return true;
}

void SkinScrollBar::layoutButtons() {
    const QSize b1 = button1_->size();
    const QSize b2 = button2_->size();
    if (isVertical()) {
        button1_->move((width() - b1.width()) / 2, 0);
        button2_->move((width() - b2.width()) / 2, height() - b2.height());
    } else {
        button1_->move(0, (height() - b1.height()) / 2);
        button2_->move(width() - b2.width(), (height() - b2.height()) / 2);
    }
    button1_->show();
    button2_->show();
    placeThumb();
}

int SkinScrollBar::trackLow() const { return isVertical() ? button1_->height() : button1_->width(); }

// The thumb must end where the second arrow begins. Example: a 200-pixel-high bar with 16-pixel
// arrows and a 20-pixel thumb gives low 16 and high 164.
int SkinScrollBar::trackHigh() const {
    return isVertical() ? height() - button2_->height() - thumbRect_.height()
                        : width() - button2_->width() - thumbRect_.width();
}

void SkinScrollBar::placeThumb() {
    const int low = trackLow();
    const int high = trackHigh();
    if (high <= low) return;  // the track is shorter than the thumb: it stays where it was
    // Offset from the minimum, so a range that does not start at 0 still keeps the thumb on the track;
    // an empty range puts it at the track's start.
    const int64_t span = int64_t(maximum_) - minimum_;
    // Doubles keep the product from overflowing; the result is truncated. Example: low 16, high
    // 164, range 0..100, position 50 gives 16 + 74 = 90.
    const int offset =
        span > 0 ? static_cast<int>(double(high - low) * double(int64_t(position_) - minimum_) / double(span))
                 : 0;
    if (isVertical())
        thumbRect_.moveTo((width() - thumbRect_.width()) / 2, low + offset);
    else
        thumbRect_.moveTo(low + offset, (height() - thumbRect_.height()) / 2);
    update();
}

// Posting rather than sending lets the parent handle it after the current event. The event holds
// the position as it was when posted.
void SkinScrollBar::post() {
    if (QWidget* target = parentWidget())
        QCoreApplication::postEvent(target, new SkinScrollEvent(position_, this));
}

void SkinScrollBar::setRange(int a, int b) {
    // The bounds may come in either order. Only a real change clamps the position and re-places
    // the thumb, while auto-hide is applied on every call.
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    if (lo != minimum_ || hi != maximum_) {
        minimum_ = lo;
        maximum_ = hi;
        position_ = std::clamp(position_, minimum_, maximum_);
        placeThumb();
    }
    if (autoHide_) setVisible(minimum_ != maximum_);
}

void SkinScrollBar::setPageStep(int step) {
    if (step == pageStep_) return;
    pageStep_ = step;
    placeThumb();
}

void SkinScrollBar::setLineStep(int step) {
    if (step == lineStep_) return;
    lineStep_ = step;
    placeThumb();
}

void SkinScrollBar::setPosition(int position) {
    // An unchanged position neither re-places the thumb nor posts, so the parent sees only real
    // changes here.
    const int p = std::clamp(position, minimum_, maximum_);
    if (p == position_) return;
    position_ = p;
    placeThumb();
    post();
}

void SkinScrollBar::setAutoHide(bool on) {
    autoHide_ = on;
    if (autoHide_) setVisible(minimum_ != maximum_);
}

void SkinScrollBar::onArrow(int id) {
    // Steps are computed in 64 bits and clamped, so a huge step cannot overflow the position.
    const int64_t step = id == kButton1Id ? -int64_t(lineStep_) : int64_t(lineStep_);
    setPosition(static_cast<int>(std::clamp<int64_t>(position_ + step, minimum_, maximum_)));
}

void SkinScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    // The offset is taken on every left press, including track clicks, but is used only once
    // dragging_ is set.
    dragOffset_ = pos - thumbRect_.topLeft();
    const bool vertical = isVertical();
    const int at = vertical ? pos.y() : pos.x();
    const int thumbStart = vertical ? thumbRect_.y() : thumbRect_.x();
    const int thumbLength = vertical ? thumbRect_.height() : thumbRect_.width();
    // A press within the thumb's span along the bar starts a drag. Elsewhere it pages toward the
    // pointer: before the thumb subtracts pageStep_, after it adds.
    if (at >= thumbStart && at <= thumbStart + thumbLength) {
        dragging_ = true;
    } else {
        const int64_t step = at < thumbStart ? -int64_t(pageStep_) : int64_t(pageStep_);
        setPosition(static_cast<int>(std::clamp<int64_t>(position_ + step, minimum_, maximum_)));
    }
    event->accept();
}

void SkinScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const int low = trackLow();
    const int high = trackHigh();
    if (high > low) {
        const int t =
            std::clamp(isVertical() ? pos.y() - dragOffset_.y() : pos.x() - dragOffset_.x(), low, high);
        const double span = double(int64_t(maximum_) - minimum_);
        // This inverts placeThumb's mapping. Example: low 16, high 164, range 0..100, t 90 gives
        // 100 * 74 / 148 = 50. The position is written directly, bypassing setPosition's unchanged
        // check.
        const int64_t p = minimum_ + static_cast<int64_t>(span * (t - low) / (high - low));
        position_ = static_cast<int>(std::clamp<int64_t>(p, minimum_, maximum_));
        placeThumb();
    }
    post();  // on every move, also when the position did not change
    event->accept();
}

void SkinScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    // Any left release ends the drag; the position last posted by a move stands.
    if (event->button() == Qt::LeftButton) dragging_ = false;
    event->accept();
}

void SkinScrollBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Since isVertical compares width and height, a resize can flip the orientation, so the arrows
    // and thumb are laid out again.
    layoutButtons();
}

void SkinScrollBar::paintEvent(QPaintEvent*) {
    if (background_.isNull()) return;
    QPainter p(this);
    // The background stays at its own pixel positions; only the track between the arrows shows it.
    QRect track = rect();
    if (isVertical())
        track.setTop(button1_->height()), track.setBottom(height() - button2_->height() - 1);
    else
        track.setLeft(button1_->width()), track.setRight(width() - button2_->width() - 1);
    // The clip also covers the thumb, so neither the background nor the thumb is drawn over the
    // arrow buttons.
    p.setClipRect(track);
    p.drawImage(0, 0, background_);
    if (!drawnThumb_.isNull()) p.drawImage(thumbRect_.topLeft(), drawnThumb_);
}

}  // namespace kestrel
