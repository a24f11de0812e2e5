/*
 * Moves video widgets out of their home window into this frameless full-screen window and back
 * again. Enter sizes the window to the home window's screen and calls Adopt. Adopt records each
 * taken widget's place and visibility in taken_, reparents it here, and rescales it and its child
 * widgets through Scaled. Release walks taken_ to undo that. Adopt works only while active_ is
 * set, so Enter sets it first and Leave clears it only after Release.
 */
#include "full_screen_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace kestrel {

FullScreenView::FullScreenView(QWidget* home, QRect playArea)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), home_(home), playArea_(playArea) {
    setObjectName(QStringLiteral("fullScreenView"));
    // The paint event fills every pixel black, so Qt need not clear the background; parts of the
    // screen no widget covers stay black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

FullScreenView::~FullScreenView() { Release(); }

QRect FullScreenView::Scaled(QRect r, QSize playArea, QSize screen) {
    // An empty play area leaves r unchanged. For a play area of 800×600 on 1600×1200, r = (10,20
    // 100×50) gives left 20, top 40 and right edge (109+1)×2 = 220, so width 200; a neighbour
    // starting at x 110 also begins at 220.
    if (playArea.width() <= 0 || playArea.height() <= 0) return r;
    const double sx = double(screen.width()) / playArea.width();
    const double sy = double(screen.height()) / playArea.height();
    const int left = static_cast<int>(std::lround(r.left() * sx));
    const int top = static_cast<int>(std::lround(r.top() * sy));
    const int right = static_cast<int>(std::lround((r.right() + 1) * sx));  // exclusive edges
    const int bottom = static_cast<int>(std::lround((r.bottom() + 1) * sy));
    return QRect(left, top, right - left, bottom - top);
}

void FullScreenView::Enter(const std::vector<QWidget*>& widgets) {
    if (active_ || !home_) return;
    QScreen* screen = home_->screen();
    // Without a screen, a fixed 1024×768 area is used.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    setScreen(screen);
    setGeometry(area);
    active_ = true;
    Adopt(widgets);
    showFullScreen();
    setGeometry(area);  // without a window manager the full-screen state alone moves nothing
    raise();
    activateWindow();
    setFocus();
}

void FullScreenView::Leave() {
    if (!active_) return;
    Release();
    active_ = false;
    hide();
    if (home_) {
        home_->activateWindow();
        home_->raise();
    }
}

void FullScreenView::Adopt(const std::vector<QWidget*>& widgets) {
    if (!active_ || !home_) return;
    // Giving back what is held first keeps a second Adopt from recording already moved widgets
    // twice.
    Release();
    const QSize screen = size();
    for (QWidget* widget : widgets) {
        // Hidden widgets stay where they are and are not recorded.
        if (widget == nullptr || !widget->isVisibleTo(home_)) continue;
        taken_.push_back({widget, widget->geometry(), true, false});
        // The widget's children (the panes of a frame) keep their places, scaled.
        for (QObject* object : widget->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child == nullptr || child->isWindow()) continue;
            // Children move with their parent, so only their geometry, which is relative to it, is
            // scaled, with no translation.
            taken_.push_back({child, child->geometry(), child->isVisibleTo(widget), true});
            child->setGeometry(Scaled(child->geometry(), playArea_.size(), screen));
        }
        // The place is made relative to the play area before scaling, because the play area's
        // corner maps to the screen's origin.
        const QRect inArea = widget->geometry().translated(-playArea_.topLeft());
        widget->setParent(this);
        widget->setGeometry(Scaled(inArea, playArea_.size(), screen));
        widget->show();
        widget->raise();
    }
}

void FullScreenView::Release() {
    // Children first were recorded after their parent: restore in reverse order.
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) {
        QWidget* widget = it->widget;
        if (widget == nullptr) continue;
        // A top-level entry goes home only while it is still parented here; destroyed widgets show
        // as a null QPointer and are skipped.
        if (!it->child && home_ && widget->parentWidget() == this) {
            widget->setParent(home_);
            widget->setGeometry(it->geometry);
            widget->setVisible(it->visible);
        } else if (it->child) {
            widget->setGeometry(it->geometry);
        }
    }
    taken_.clear();
}

void FullScreenView::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed only when a handler is set; otherwise it goes to QWidget.
    if (event->key() == Qt::Key_Escape && onEscape) {
        onEscape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

}  // namespace kestrel
