// "Setup SnapShot": the snapshot folder, single or continuous mode, and the frames a continuous snapshot
// takes before ("Backward") and after ("Forward") the current picture. The controls carry their ids as
// object names. OK stores and saves the settings; Cancel changes nothing.
#pragma once

#include <QDialog>

#include "snapshot_settings.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QPushButton;
class QToolButton;

namespace kestrel {

// The dialog's control ids.
enum SnapshotSetupId : int {
    kSnapshotSetupDialog = 147,
    kSnapshotFolderEdit = 1040,
    kSnapshotBrowse = 1041,
    kSnapshotSingleRadio = 1042,
    kSnapshotContinuousRadio = 1043,
    kSnapshotForwardCheck = 1044,   // option B: frames after the current picture
    kSnapshotBackwardCheck = 1045,  // option A: frames before it
    kSnapshotForwardEdit = 1046,
    kSnapshotBackwardEdit = 1047,
    kSnapshotForwardUpDown = 1048,
    kSnapshotBackwardUpDown = 1049,
};

// The text of a frame count: digits only (blanks around them allowed); nullopt for anything else. A
// number too large for 32 bits reads as the largest one, which the clamp then makes 999.
std::optional<uint32_t> ParseFrameCount(const QString& text);

// An up-down control beside an edit: its arrows step the number in the edit within its range.
class UpDown : public QWidget {
    Q_OBJECT

public:
    UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent);
    void Step(int delta);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }

private:
    QLineEdit* buddy_;
    int minimum_;
    int maximum_;
};

class SnapshotSetupDialog : public QDialog {
    Q_OBJECT

public:
    // `settings` is changed (and saved to `settingsPath`) only by OK.
    SnapshotSetupDialog(SnapshotSettings& settings, QWidget* owner,
                        std::string settingsPath = SnapshotSettingsPath());

public slots:
    void accept() override;

private:
    void ApplyEnableRule();
    void Browse();
    // The count in `edit` for OK, or nullopt after telling the user.
    std::optional<uint32_t> ReadCount(QLineEdit* edit);

    SnapshotSettings& settings_;
    std::string settingsPath_;
    QLineEdit* folder_ = nullptr;
    QRadioButton* single_ = nullptr;
    QRadioButton* continuous_ = nullptr;
    QCheckBox* backward_ = nullptr;
    QCheckBox* forward_ = nullptr;
    QLineEdit* backwardFrames_ = nullptr;
    QLineEdit* forwardFrames_ = nullptr;
    UpDown* backwardUpDown_ = nullptr;
    UpDown* forwardUpDown_ = nullptr;
    QString browseTitle_;  // fetched once
};

}  // namespace kestrel
