/*
 * Draws buttons from skin pictures, one per state, and turns clicks into command(controlId)
 * signals. shownState picks the picture from the enabled state, the check state, the pressed state
 * and lit_, which hover and focus set. refreshState repaints only when that choice differs from
 * drawnState_, and setting drawnState_ to -1 forces the next repaint. A shaped button takes the
 * mouse only inside its mask. RepeatButton turns off click routing and toggling, and instead emits
 * the command on a timer while held and once more on release.
 */
#include "skin_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "skin_font.h"

namespace kestrel {

// Averages each channel of the pressed and disabled pictures, rounding halves up: red 200 over 101
// gives (301 + 1) / 2 = 151. Only the overlap is blended; pressed pixels beyond it keep their
// colour, and alpha is dropped.
QImage DisabledCheckedPicture(const QImage& pressed, const QImage& disabled) {
    QImage out = pressed.convertToFormat(QImage::Format_RGB32);
    const QImage under = disabled.convertToFormat(QImage::Format_RGB32);
    const int width = std::min(out.width(), under.width());
    const int height = std::min(out.height(), under.height());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* other = reinterpret_cast<const QRgb*>(under.constScanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] =
                qRgb((qRed(row[x]) + qRed(other[x]) + 1) / 2, (qGreen(row[x]) + qGreen(other[x]) + 1) / 2,
                     (qBlue(row[x]) + qBlue(other[x]) + 1) / 2);
    }
    return out;
}

SkinButton::SkinButton(QWidget* parent, int controlId)
    : QAbstractButton(parent),
      controlId_(controlId),
      captionFont_(MakeSkinFont(QStringLiteral("System"), 15, 0, 900)) {
    // Move events without a held button keep lit_ current; Qt's hover is off because lit_ follows
    // the shape test instead.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (routesClicks_) emit command(controlId_);
    });
}

bool SkinButton::setButtonImages(QStringView reference, QStringView resourceRoot) {
    const ImageReference ref = ImageReference::parse(reference, kButtonImageFields);
    if (ref.kind == ImageKind::None) return false;
    // Every picture is cleared first, so a reference whose normal picture fails to load leaves the
    // button without pictures.
    for (QImage& picture : pictures_) picture = QImage();

    if (!LoadImageValue(ref.kind, ref.values[0], &pictures_[ButtonNormal], resourceRoot)) return false;
    for (int state = ButtonHover; state <= ButtonDisabled; ++state) {
        QImage& picture = pictures_[static_cast<size_t>(state)];
        // The field index equals the state number; a state picture that does not load reuses the
        // normal one.
        if (!LoadImageValue(ref.kind, ref.values[state], &picture, resourceRoot))
            picture = pictures_[ButtonNormal];
    }
    pictures_[ButtonDisabledChecked] =
        DisabledCheckedPicture(pictures_[ButtonPressed], pictures_[ButtonDisabled]);
    QImage mask;
    // Field 4 is an optional mask: without it the button is a plain rectangle, and ClearRegion
    // removes an earlier shape.
    shaped_ = LoadImageValue(ref.kind, ref.values[4], &mask, resourceRoot);
    shape_ = shaped_ ? RegionFromBitmap(mask) : QRegion();
    if (shaped_)
        ApplyRegion(this, shape_);
    else
        ClearRegion(this);

    resize(pictures_[ButtonNormal].size());
    updateGeometry();
    drawnState_ = -1;
    update();
    return true;
}

void SkinButton::setCheckStyle(bool on) {
    if (checkStyle_ == on) return;
    checkStyle_ = on;
    drawnState_ = -1;
    update();
}

void SkinButton::setSkinChecked(bool checked) {
    if (!checkStyle_ || checked_ == checked) return;
    checked_ = checked;
    refreshState();
}

void SkinButton::setCaptionFont(const QFont& font) {
    captionFont_ = font;
    update();
}

void SkinButton::setCaptionColor(const QColor& color) {
    captionColor_ = color;
    update();
}

int SkinButton::shownState() const {
    // Precedence: disabled, then checked or held down, then lit, then normal.
    if (!isEnabled()) return checkStyle_ && checked_ ? ButtonDisabledChecked : ButtonDisabled;
    if ((checkStyle_ && checked_) || isDown()) return ButtonPressed;
    return lit_ ? ButtonHover : ButtonNormal;
}

QSize SkinButton::sizeHint() const {
    return pictures_[ButtonNormal].isNull() ? QSize(0, 0) : pictures_[ButtonNormal].size();
}

void SkinButton::refreshState() {
    const int state = shownState();
    if (state == drawnState_) return;
    drawnState_ = state;
    update();
}

void SkinButton::paintEvent(QPaintEvent*) {
    const int state = shownState();
    drawnState_ = state;
    const QImage& picture = pictures_[static_cast<size_t>(state)];
    if (picture.isNull()) return;
    QPainter p(this);
    // Every state is drawn into the normal picture's size, so a state picture of another size is
    // stretched.
    p.drawImage(QRect(QPoint(0, 0), pictures_[ButtonNormal].size()), picture);

    // Caption: at most 19 characters, centred; a disabled caption is embossed.
    const QString caption = text().left(19);
    if (caption.isEmpty()) return;
    p.setFont(captionFont_);
    const QRect box = rect();
    if (state == ButtonDisabled || state == ButtonDisabledChecked) {
        p.setPen(palette().color(QPalette::Light));
        // Emboss: a light copy one pixel down and right, then the disabled text colour on top.
        p.drawText(box.translated(1, 1), Qt::AlignCenter, caption);
        p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    } else {
        p.setPen(captionColor_);
    }
    p.drawText(box, Qt::AlignCenter, caption);
}

bool SkinButton::hitButton(const QPoint& pos) const {
    if (!rect().contains(pos)) return false;
    return !shaped_ || WidgetMaskFor(shape_).contains(pos);
}

void SkinButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    // Only a point inside the shape lights the button, so the transparent corners of a shaped
    // button stay dark.
    lit_ = hitButton(event->position().toPoint());
    refreshState();
}

void SkinButton::mousePressEvent(QMouseEvent* event) {
    // Marks a press that began on the button; only such a press may toggle the check state on
    // release.
    if (event->button() == Qt::LeftButton && hitButton(event->position().toPoint())) pressedHere_ = true;
    QAbstractButton::mousePressEvent(event);
    refreshState();
}

void SkinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressedHere_) {
        pressedHere_ = false;
        // The new check state is in place before the parent hears the click.
        if (togglesOnRelease_ && checkStyle_ && hitButton(event->position().toPoint())) checked_ = !checked_;
    }
    QAbstractButton::mouseReleaseEvent(event);
    refreshState();
}

void SkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double-click is a second press.
    mousePressEvent(event);
}

void SkinButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    lit_ = hitButton(event->position().toPoint());
    refreshState();
}

void SkinButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    lit_ = false;
    refreshState();
}

void SkinButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    lit_ = true;
    refreshState();
}

void SkinButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    lit_ = false;
    refreshState();
}

void SkinButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // A press that was under way when the button was disabled must not toggle it on a later
        // release.
        if (!isEnabled()) pressedHere_ = false;
        refreshState();
    }
}

RepeatButton::RepeatButton(QWidget* parent, int controlId) : SkinButton(parent, controlId) {
    // Commands come from the timer and the release instead, so clicked must not emit another one.
    routesClicks_ = false;
    togglesOnRelease_ = false;
}

void RepeatButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && hitButton(event->position().toPoint())) {
        held_ = true;
        // A button held for 3.5 periods gives three timer commands and one on release, four in
        // all.
        timer_.start(periodMs_, this);
    }
    SkinButton::mousePressEvent(event);
}

void RepeatButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && held_) {
        held_ = false;
        timer_.stop();
        // Emitted on any left release after a press on the button, even when the pointer has left
        // it.
        emit command(controlId());
    }
    SkinButton::mouseReleaseEvent(event);
}

void RepeatButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click starts a new press: a double-click gives two commands, one per release.
    mousePressEvent(event);
}

void RepeatButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId() && held_) {
        emit command(controlId());
        return;
    }
    SkinButton::timerEvent(event);
}

void RepeatButton::changeEvent(QEvent* event) {
    // A disabled button gets no release: stop repeating now rather than forever.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        held_ = false;
        timer_.stop();
    }
    SkinButton::changeEvent(event);
}

void RepeatButton::hideEvent(QHideEvent* event) {
    // A hidden button gets no release either.
    held_ = false;
    timer_.stop();
    SkinButton::hideEvent(event);
}

}  // namespace kestrel
