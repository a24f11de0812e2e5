/*
 * Builds and places the main window's small tool windows. A PopupAnchor event filter sits on a
 * pop-up and on its owner's top-level window, and moves the pop-up to the owner's origin plus an
 * offset, clamped into the screen's available area by PopupPosition. SkinPopup creates hidden
 * buttons for the controls the table assigns to its window, paints an optional skin picture, and
 * posts a message to its owner when it loses activation. LayoutPopup closes before passing a
 * button's id to the owner's command. ScanProgressDialog and SetPlayPositionDialog lay out a
 * progress bar or a time picker under titles loaded from resource strings.
 */
#include "popups.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "res_string.h"
#include "skin_button.h"
#include "window_message.h"

namespace kestrel {
namespace {

// The string ids of the dialogs' titles are the dialogs' own numbers.
constexpr int kScanProgressTitle = 143;
constexpr int kSetPlayPositionTitle = 148;

// Places its pop-up (its parent) when the pop-up shows and when the owner window moves while the pop-up
// is shown. The Show event comes before the window is mapped, so the pop-up never appears elsewhere first.
class PopupAnchor : public QObject {
public:
    // The anchor is a child of the pop-up, so it is deleted with it. A pop-up without a parent has
    // no owner_, and Place() then leaves it where it is.
    PopupAnchor(QWidget* popup, QPoint offset) : QObject(popup), popup_(popup), offset_(offset) {
        popup_->installEventFilter(this);
        if (QWidget* parent = popup_->parentWidget()) {
            owner_ = parent->window();
            owner_->installEventFilter(this);
        }
    }

    void SetOffset(QPoint offset) {
        offset_ = offset;
        if (popup_->isVisible()) Place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == popup_ && event->type() == QEvent::Show) Place();
        if (watched == owner_ && event->type() == QEvent::Move && popup_->isVisible()) Place();
        // The filter only watches; it returns false so both widgets still get every event.
        return false;
    }

private:
    void Place() {
        if (!owner_) return;
        QScreen* screen = owner_->screen();
        // Without a screen the area is empty, and the pop-up goes to origin + offset unclamped.
        const QRect area = screen ? screen->availableGeometry() : QRect();
        const QPoint origin = owner_->mapToGlobal(QPoint(0, 0));
        popup_->move(area.isEmpty() ? origin + offset_
                                    : PopupPosition(origin, offset_, popup_->size(), area));
    }

    QWidget* popup_ = nullptr;
    QPointer<QWidget> owner_;
    QPoint offset_;
};

// Clamps one axis. With start 1900, length 200 and area 0..1920 this gives max(0, min(1900, 1720))
// = 1720. With length 2000 it gives max(0, -80) = 0, which keeps the start inside.
int KeepInside(int start, int length, int areaStart, int areaLength) {
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

}  // namespace

QPoint PopupPosition(QPoint ownerOrigin, QPoint offset, QSize size, QRect screenArea) {
    const QPoint wanted = ownerOrigin + offset;
    return {KeepInside(wanted.x(), size.width(), screenArea.left(), screenArea.width()),
            KeepInside(wanted.y(), size.height(), screenArea.top(), screenArea.height())};
}

void AnchorPopup(QWidget* popup, QPoint offset) {
    // An existing anchor is reused, so a second call changes the offset and does not install a
    // second filter.
    for (QObject* child : popup->children()) {
        if (auto* anchor = dynamic_cast<PopupAnchor*>(child)) {
            anchor->SetOffset(offset);
            return;
        }
    }
    new PopupAnchor(popup, offset);
}

SkinPopup::SkinPopup(QWidget* owner, bool extendedMode, ControlWindow window)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), extendedMode_(extendedMode), window_(window) {
    for (const ControlInfo& control : kControls) {
        // A button is made for each control whose classic or extended window is this one. Buttons
        // start hidden and without focus, and the pop-up starts at zero size and hidden.
        if (!control.IsButton() || (control.classic != window && control.extended != window)) continue;
        auto* button = new SkinButton(this, control.id);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        buttons_[control.id] = button;
    }
    resize(0, 0);
    hide();
}

SkinButton* SkinPopup::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void SkinPopup::SetBackground(const QImage& picture) {
    background_ = picture;
    // With a picture the pop-up paints every pixel, so Qt can skip erasing the background. Without
    // one the default painting returns.
    setAttribute(Qt::WA_OpaquePaintEvent, !background_.isNull());
    update();
}

void SkinPopup::paintEvent(QPaintEvent* event) {
    if (background_.isNull()) return QWidget::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(rect(), background_, rect());
}

void SkinPopup::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only losing activation in extended mode is reported. The event is posted, so the owner
    // handles it after the activation change is complete.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !extendedMode_) return;
    // The owner decides whether this pop-up hides: it knows which window took the activation.
    QCoreApplication::postEvent(parentWidget(),
                                new PopupDeactivatedMessage(QApplication::activeWindow(), this));
}

void SkinPopup::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape do nothing in a pop-up.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QWidget::keyPressEvent(event);
}

LayoutPopup::LayoutPopup(QWidget* owner, bool extendedMode, std::function<void(int)> command)
    : SkinPopup(owner, extendedMode, ControlWindow::LayoutPopup) {
    for (const auto& [id, button] : buttons_) {
        // Check style shows the current layout; the owner marks it again after every command.
        button->setCheckStyle(true);
        connect(button, &SkinButton::command, this, [this, command](int controlId) {
            hide();  // the choice is made: the pop-up closes before the layout changes
            command(controlId);
        });
    }
}

void LayoutPopup::MarkLayout(int id) {
    for (const auto& [buttonId, button] : buttons_) button->setSkinChecked(buttonId == id);
}

// buttons_ is a map, so if several buttons were checked this returns the lowest id.
int LayoutPopup::MarkedLayout() const {
    for (const auto& [id, button] : buttons_)
        if (button->skinChecked()) return id;
    return 0;
}

void LayoutPopup::keyPressEvent(QKeyEvent* event) {
    // Unlike the base SkinPopup, which swallows Escape, the layout pop-up closes on it.
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    SkinPopup::keyPressEvent(event);
}

ScanProgressDialog::ScanProgressDialog(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QString::fromStdString(LoadResString(kScanProgressTitle)));
    // Together with the empty reject() and accept() overrides, the dialog neither takes focus nor
    // closes on Escape or Enter.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QString::number(kScanProgressBar));
    progress_->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progress_);
    resize(320, 60);
    hide();
}

void ScanProgressDialog::SetProgress(int position, int maximum) {
    // The range is set before the value, so a position above the old maximum is not clamped. For
    // example, 5 of 10 after a range of 0..1 shows 5, not 1.
    progress_->setRange(0, maximum);
    progress_->setValue(position);
}

SetPlayPositionDialog::SetPlayPositionDialog(QWidget* owner, QTime time, const QString& day)
    : QDialog(owner) {
    setWindowTitle(QString::fromStdString(LoadResString(kSetPlayPositionTitle)));
    // The title and the day inside the dialog too: a frameless or tiled desktop may show no title bar.
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* dayLabel = new QLabel(day, this);
    dayLabel->setObjectName(QStringLiteral("day"));
    // An empty day hides the label, so only the title and the picker show.
    dayLabel->setVisible(!day.isEmpty());
    picker_ = new QTimeEdit(time, this);
    picker_->setObjectName(QString::number(kPlayPositionPicker));
    picker_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(dayLabel);
    layout->addWidget(picker_);
    layout->addWidget(buttons);
}

QTime SetPlayPositionDialog::Time() const { return picker_->time(); }

}  // namespace kestrel
