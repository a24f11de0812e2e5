// The video area full screen: the widgets that show the current layout (the multi view's frame with its
// panes, or the single view's pane) move into a frameless window over the main window's screen, scaled
// from the play area to the screen; leaving puts them back as they were.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

namespace kestrel {

class FullScreenView : public QWidget {
public:
    // `home`: the window the video widgets belong to; `playArea`: the play area in its coordinates.
    FullScreenView(QWidget* home, QRect playArea);
    ~FullScreenView() override;

    bool Active() const { return active_; }
    // Shows the window on the home window's screen and takes `widgets` (those of them that are shown).
    void Enter(const std::vector<QWidget*>& widgets);
    // Gives the widgets back and hides the window.
    void Leave();
    // Around a change of layout while active: give the widgets back, then take those the new layout shows.
    void Release();
    void Adopt(const std::vector<QWidget*>& widgets);

    // The rectangle `r` of the play area (its coordinates) on a screen of `screen`'s size: the play area
    // stretched to the screen, edges rounded so that neighbouring rectangles stay neighbours.
    static QRect Scaled(QRect r, QSize playArea, QSize screen);

    // Escape pressed full screen.
    std::function<void()> onEscape;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Taken {
        QPointer<QWidget> widget;
        QRect geometry;  // in the home window, or in its parent for a child
        bool visible = false;
        bool child = false;  // a child of a taken widget (a pane of the multi view's frame)
    };

    QPointer<QWidget> home_;
    QRect playArea_;
    bool active_ = false;
    std::vector<Taken> taken_;
};

}  // namespace kestrel
