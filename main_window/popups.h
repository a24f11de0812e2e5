// The main window's small windows: the layout pop-up, the scan progress dialog, the picture-adjustment
// panel's frame and the "Set Play Position" dialog.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <map>

class QProgressBar;
class QTimeEdit;

namespace kestrel {

class SkinButton;

// A frameless tool window owned by the main window that paints a skin picture as its background and,
// in the extended skin mode, tells its owner when it loses activation (message 0x20FE).
class SkinPopup : public QWidget {
    Q_OBJECT

public:
    SkinPopup(QWidget* owner, bool extendedMode);
    void SetBackground(const QImage& picture);
    bool HasBackground() const { return !background_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage background_;
    bool extendedMode_ = false;
};

// The eight layout buttons in a pop-up (extended skin mode); each click is the owner's command.
class LayoutPopup : public SkinPopup {
    Q_OBJECT

public:
    static constexpr int kButtonIds[8] = {1036, 1027, 1028, 1029, 1030, 1031, 1032, 1035};
    LayoutPopup(QWidget* owner, bool extendedMode, std::function<void(int)> command);
    SkinButton* Button(int id) const;

private:
    std::map<int, SkinButton*> buttons_;
};

// The picture-adjustment panel's place: its background and nine buttons, disabled until the
// adjustment filters arrive.
class AdjustPanel : public SkinPopup {
    Q_OBJECT

public:
    static constexpr int kButtonIds[9] = {1053, 1052, 1055, 1054, 1057, 1056, 1058, 1059, 1060};
    AdjustPanel(QWidget* owner, bool extendedMode);
    SkinButton* Button(int id) const;
    void Enable(bool enable) { enabled_ = enable; }
    bool IsEnabled() const { return enabled_; }

private:
    std::map<int, SkinButton*> buttons_;
    bool enabled_ = false;
};

// "Scan Record files, please wait ..." while a day is enumerated; it never takes activation.
class ScanProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit ScanProgressDialog(QWidget* owner);
    void SetProgress(int position, int maximum);
    int Position() const;

public slots:
    void reject() override {}
    void accept() override {}

private:
    QProgressBar* progress_ = nullptr;
};

// Asks for the time to play from.
class SetPlayPositionDialog : public QDialog {
    Q_OBJECT

public:
    SetPlayPositionDialog(QWidget* owner, QTime time);
    QTime Time() const;

private:
    QTimeEdit* picker_ = nullptr;
};

}  // namespace kestrel
