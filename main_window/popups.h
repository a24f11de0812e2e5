// The main window's small windows: the skinned pop-up frame (the adjustment panel in imaging/widgets
// derives from it), the layout pop-up, the scan progress dialog and the "Set Play Position" dialog, and
// the rule that places pop-ups beside their owner.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTime>
#include <QWidget>
#include <functional>
#include <map>

#include "control_table.h"

class QProgressBar;
class QTimeEdit;

namespace kestrel {

class SkinButton;

// Where a pop-up of `size` goes: `offset` from its owner window's top-left corner `ownerOrigin` (global
// coordinates), then moved the least distance that puts it inside `screenArea`; a pop-up larger than the
// area keeps its top-left corner in it.
QPoint PopupPosition(QPoint ownerOrigin, QPoint offset, QSize size, QRect screenArea);

// Keeps `popup`, a top-level window owned by another window, at `offset` in its owner's coordinates (skin
// positions are the main window's): placed by PopupPosition on the owner's screen whenever it shows, and
// moved along whenever the owner moves while it is shown. A second call changes the offset.
void AnchorPopup(QWidget* popup, QPoint offset);

// A frameless tool window owned by the main window that paints a skin picture as its background and,
// in the extended skin mode, tells its owner when it loses activation (message 0x20FE). It holds the
// buttons that the control table places in its window.
class SkinPopup : public QWidget {
    Q_OBJECT

public:
    SkinPopup(QWidget* owner, bool extendedMode, ControlWindow window);
    void SetBackground(const QImage& picture);
    ControlWindow Window() const { return window_; }
    // The button with this id, or null.
    SkinButton* Button(int id) const;
    const std::map<int, SkinButton*>& Buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    std::map<int, SkinButton*> buttons_;

private:
    QImage background_;
    bool extendedMode_ = false;
    ControlWindow window_ = ControlWindow::None;
};

// The eight layout buttons in a pop-up (extended skin mode); each click is the owner's command. A choice
// or Escape closes the pop-up; the button of the layout on show is marked as checked.
class LayoutPopup : public SkinPopup {
    Q_OBJECT

public:
    LayoutPopup(QWidget* owner, bool extendedMode, std::function<void(int)> command);
    // Checks the button with this id and unchecks the others; 0 marks none.
    void MarkLayout(int id);
    // The id of the marked button, or 0.
    int MarkedLayout() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// "Scan Record files, please wait ..." while a day is enumerated; it never takes activation.
class ScanProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit ScanProgressDialog(QWidget* owner);
    void SetProgress(int position, int maximum);

public slots:
    void reject() override {}
    void accept() override {}

private:
    QProgressBar* progress_ = nullptr;
};

// Asks for the time to play from (to the second) on `day`, the calendar's day as the window shows it.
class SetPlayPositionDialog : public QDialog {
    Q_OBJECT

public:
    SetPlayPositionDialog(QWidget* owner, QTime time, const QString& day = QString());
    QTime Time() const;

private:
    QTimeEdit* picker_ = nullptr;
};

}  // namespace kestrel
