// The skinned slider (the volume slider) and the skinned scroll bar (the timeline's two bars).
#pragma once

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include "skin_button.h"
#include "skin_image.h"

namespace kestrel {

// A slider drawn from a background, a thumb and a thumb mask. The thumb rectangle is ours: the thumb
// picture's size, moving over background width minus thumb width (height for a vertical slider, top
// = minimum); painting and hit-testing both use it. Page step follows the range (range / 5, at least
// 1), line step 1, as the trackbar it stands for.
class SkinSlider : public QSlider {
    Q_OBJECT
public:
    explicit SkinSlider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

    // Loads the three pictures; without a background or a thumb the slider hides itself and says
    // false. Takes the background's size.
    bool setSliderImages(QStringView background, QStringView thumb, QStringView mask,
                         QStringView resourceRoot = kPlayerResourceRoot);

    QRect thumbRect() const;
    const QImage& background() const { return background_; }
    const QImage& thumb() const { return thumb_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    int travel() const;
    int along(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

    QImage background_;
    QImage thumb_;
    QImage drawnThumb_;  // thumb cut by its mask
    bool dragging_ = false;
    int dragOffset_ = 0;
};

// The message a SkinScrollBar posts to its parent when its position is set or dragged.
inline constexpr int kSkinScrollEventType = 0xCB8;  // WM_SKINSCROLL, 3256

class SkinScrollBar;

class SkinScrollEvent : public QEvent {
public:
    SkinScrollEvent(int position, SkinScrollBar* bar)
        : QEvent(static_cast<QEvent::Type>(kSkinScrollEventType)), position_(position), bar_(bar) {}
    static QEvent::Type eventType() { return static_cast<QEvent::Type>(kSkinScrollEventType); }
    int position() const { return position_; }
    // The bar that posted it; null when it has gone since.
    SkinScrollBar* bar() const { return bar_; }

private:
    int position_;
    QPointer<SkinScrollBar> bar_;
};

// A scroll bar drawn from skin pictures, with two auto-repeat arrow buttons, a draggable masked thumb
// and page steps on track clicks. Vertical when its width is at most its height.
class SkinScrollBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButton1Id = 30000;  // up or left arrow
    static constexpr int kButton2Id = 30001;  // down or right arrow

    explicit SkinScrollBar(QWidget* parent = nullptr, const QRect& geometry = QRect(), int controlId = 0);

    // Background, thumb and mask are single-form references, the buttons multi-state ones. False
    // (pictures unchanged) when the background or the thumb cannot be loaded.
    bool setScrollImages(QStringView background, QStringView button1, QStringView button2, QStringView thumb,
                         QStringView mask, QStringView resourceRoot = kPlayerResourceRoot);

    void setRange(int a, int b);
    void setPageStep(int step);
    void setLineStep(int step);
    void setPosition(int position);
    // With auto-hide the bar is hidden while its range is empty (minimum == maximum), from now on.
    void setAutoHide(bool on);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int pageStep() const { return pageStep_; }
    int lineStep() const { return lineStep_; }
    int position() const { return position_; }
    bool autoHide() const { return autoHide_; }
    int controlId() const { return controlId_; }

    bool isVertical() const { return width() <= height(); }
    QRect thumbRect() const { return thumbRect_; }
    RepeatButton* button1() const { return button1_; }
    RepeatButton* button2() const { return button2_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButtons();
    void placeThumb();
    void post();
    void onArrow(int id);
    // Track ends along the bar: the thumb's lowest and highest start.
    int trackLow() const;
    int trackHigh() const;

    int controlId_ = 0;
    QImage background_;
    QImage thumb_;
    QImage drawnThumb_;
    RepeatButton* button1_ = nullptr;
    RepeatButton* button2_ = nullptr;
    bool autoHide_ = false;
    QRect thumbRect_;
    QPoint dragOffset_;
    bool dragging_ = false;
    int minimum_ = 0;
    int maximum_ = 100;
    int pageStep_ = 10;
    int lineStep_ = 1;
    int position_ = 0;
};

}  // namespace kestrel
