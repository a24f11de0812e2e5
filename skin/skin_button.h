// Skinned push buttons: four state pictures, an optional mask shape, a check style, and the
// auto-repeat variant that keeps sending its command while held.
#pragma once

#include <QAbstractButton>
#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <array>

#include "skin_image.h"

namespace kestrel {

// The pictures a button shows. ButtonDisabledChecked is not read from the skin: it is composed from the
// pressed and the disabled picture, so a disabled check-style button still shows whether it is checked.
enum ButtonState {
    ButtonNormal = 0,
    ButtonHover = 1,
    ButtonPressed = 2,
    ButtonDisabled = 3,
    ButtonDisabledChecked = 4,
};

// The disabled picture of a checked button: the mean of the pressed and the disabled picture, pixel by
// pixel (the pressed picture's size; where the disabled picture is smaller the pressed one stays).
QImage DisabledCheckedPicture(const QImage& pressed, const QImage& disabled);

class SkinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SkinButton(QWidget* parent = nullptr, int controlId = 0);

    int controlId() const { return controlId_; }
    void setControlId(int id) { controlId_ = id; }

    // Loads the multi-state reference "kind|normal|hover|pressed|disabled|mask|", sizes the button to
    // the normal picture and shapes it with the mask. False when there is no normal picture.
    bool setButtonImages(QStringView reference, QStringView resourceRoot = kPlayerResourceRoot);

    // The check style: checked shows the pressed picture (disabled: ButtonDisabledChecked); a left press
    // and release inside toggles it. (Qt's own checkable state is not used: it would also toggle on
    // Space and click().)
    void setCheckStyle(bool on);
    bool checkStyle() const { return checkStyle_; }
    void setSkinChecked(bool checked);
    bool skinChecked() const { return checked_; }

    void setCaptionFont(const QFont& font);
    void setCaptionColor(const QColor& color);

    // The ButtonState the button shows now.
    int shownState() const;
    const QImage& statePicture(int state) const { return pictures_.at(static_cast<size_t>(state)); }
    // The shape from the mask picture; a null region when the button is rectangular.
    const QRegion& shape() const { return shape_; }
    bool hasShape() const { return shaped_; }

    QSize sizeHint() const override;

signals:
    // The command to the parent, with the control id: one per click (auto-repeat: see RepeatButton).
    void command(int controlId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

    // Repaints when the state to show differs from the one last drawn.
    void refreshState();

    bool routesClicks_ = true;      // SkinButton: every click is a command
    bool togglesOnRelease_ = true;  // RepeatButton neither toggles nor routes clicks

private:
    int controlId_ = 0;
    std::array<QImage, 5> pictures_;  // by ButtonState
    QRegion shape_;
    bool shaped_ = false;
    bool checkStyle_ = false;
    bool checked_ = false;
    bool lit_ = false;          // mouse over the button or keyboard focus, until it leaves
    bool pressedHere_ = false;  // a left press on this button awaits its release
    int drawnState_ = -1;
    QFont captionFont_;
    QColor captionColor_ = Qt::black;
};

// Sends its command on press-and-hold: the timer starts at the press, every tick sends the command,
// the release (anywhere) stops it and sends one more. A short press gives one command, a press held
// for n full periods n + 1, a double-click two.
class RepeatButton : public SkinButton {
    Q_OBJECT
public:
    explicit RepeatButton(QWidget* parent = nullptr, int controlId = 0);

    void setRepeatPeriod(int ms) { periodMs_ = ms > 0 ? ms : 1; }
    int repeatPeriod() const { return periodMs_; }
    bool isRepeating() const { return timer_.isActive(); }
    // The id of the running repeat timer (tests deliver its ticks), or -1.
    int repeatTimerId() const { return timer_.isActive() ? timer_.timerId() : -1; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int periodMs_ = 200;
    bool held_ = false;
    QBasicTimer timer_;
};

}  // namespace kestrel
