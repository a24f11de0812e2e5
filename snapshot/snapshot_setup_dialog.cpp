/*
 * Builds the snapshot setup dialog over a SnapshotSettings reference and writes that reference
 * back only on OK. The constructor lays out the controls and fills them from the settings, showing
 * counts clamped to 1..999. It also ties the mode radios to ApplyEnableRule. Each UpDown steps its
 * edit's number through ParseFrameCount, the same parser accept reaches through ReadCount. accept
 * checks both counts and then the folder on a copy, and only when every check passes does it
 * assign the copy and save it; a failed check keeps the dialog open with the settings unchanged.
 */
#include "snapshot_setup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "folder_browser.h"
#include "res_string.h"
#include "utilities.h"

namespace kestrel {

namespace {

// One UTF-8 literal per language; Tr picks among them at the moment each text is built.
struct Text {
    const char* eng;
    const char* chs;
    const char* cht;
};

// The dialog's texts; the string tables have no ids for them. The two check boxes name the direction in
// time the series takes: frames before the current picture, frames after it.
constexpr Text kTitle{"Setup SnapShot", "抓图设置", "抓圖設定"};
constexpr Text kFolderGroup{"Save Picture Path", "图片保存路径", "圖片儲存路徑"};
constexpr Text kBrowse{"Browse...", "浏览...", "瀏覽..."};
constexpr Text kModeGroup{"SnapShot Mode", "抓图模式", "抓圖模式"};
constexpr Text kSingle{"Single SnapShot (Only one picture every time)", "单张抓图（每次只抓一张）",
                       "單張抓圖（每次只抓一張）"};
constexpr Text kContinuous{"Continue SnapShot", "连续抓图", "連續抓圖"};
constexpr Text kBackward{"Backward", "当前画面之前", "目前畫面之前"};
constexpr Text kForward{"Forward", "当前画面之后", "目前畫面之後"};
constexpr Text kRange{"(1--999 Frames)", "(1--999 帧)", "(1--999 幀)"};
constexpr Text kNotANumber{"Please enter a whole number of frames (1--999).", "请输入帧数（1--999 的整数）。",
                           "請輸入幀數（1--999 的整數）。"};
constexpr Text kFolderTooLong{"The folder path is too long (at most 259 bytes). Please choose a shorter one.",
                              "文件夹路径太长（最多 259 字节），请选择较短的路径。",
                              "資料夾路徑太長（最多 259 位元組），請選擇較短的路徑。"};

// Chs and Cht return their own text; Eng, and any language value the switch does not list, fall
// through to the English text.
QString Tr(const Text& text) {
    switch (CurrentLanguage()) {
        case Language::Chs:
            return QString::fromUtf8(text.chs);
        case Language::Cht:
            return QString::fromUtf8(text.cht);
        case Language::Eng:
            break;
    }
    return QString::fromUtf8(text.eng);
}

// Controls carry their numeric ids as decimal object names, e.g. kSnapshotFolderEdit gives "1040".
QString Id(int id) { return QString::number(id); }

// A stored count as the dialog shows it: 0 as 1, above 999 as 999.
QString ShownCount(uint32_t count) {
    return QString::number(std::clamp(count, SnapshotSettings::kMinFrames, SnapshotSettings::kMaxFrames));
}

}  // namespace

// The value stays at most the 32-bit maximum before each step, so value * 10 + 9 always fits in 64
// bits; "4294967296" reaches 4294967296 on its last digit and is capped to 4294967295. Leading
// zeros are accepted ("007" gives 7); signs, inner blanks and non-ASCII digits give nullopt.
std::optional<uint32_t> ParseFrameCount(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) return std::nullopt;
    uint64_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = std::min<uint64_t>(value * 10 + uint64_t(c.unicode() - u'0'),
                                   std::numeric_limits<uint32_t>::max());
    }
    return static_cast<uint32_t>(value);
}

// Two auto-repeating arrows, up first, each calling Step with +1 or -1, so holding an arrow keeps
// stepping.
UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), buddy_(buddy), minimum_(minimum), maximum_(maximum) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const int delta : {1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(18, 11);
        arrow->setObjectName(delta > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        connect(arrow, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        layout->addWidget(arrow);
    }
}

// An empty or unreadable edit restarts from the minimum, and a parsed value is clamped before
// stepping; with range 1..999, "abc" and Up gives 2, "abc" and Down gives 1, and "5000" and Up
// gives 999. The 64-bit sum cannot overflow for any parsed 32-bit value.
void UpDown::Step(int delta) {
    const std::optional<uint32_t> now = ParseFrameCount(buddy_->text());
    const int64_t base = now ? std::clamp<int64_t>(*now, minimum_, maximum_) : minimum_;
    buddy_->setText(QString::number(std::clamp<int64_t>(base + delta, minimum_, maximum_)));
}

SnapshotSetupDialog::SnapshotSetupDialog(SnapshotSettings& settings, QWidget* owner, std::string settingsPath)
    : QDialog(owner), settings_(settings), settingsPath_(std::move(settingsPath)) {
    setObjectName(Id(kSnapshotSetupDialog));
    setWindowTitle(Tr(kTitle));
    // The folder browser's title is loaded once here and reused by every Browse.
    browseTitle_ = QString::fromStdString(LoadResString(36));

    auto* folderGroup = new QGroupBox(Tr(kFolderGroup), this);
    folder_ = new QLineEdit(QString::fromStdString(settings.Folder()), folderGroup);
    folder_->setObjectName(Id(kSnapshotFolderEdit));
    // Read-only, so the folder changes only through Browse.
    folder_->setReadOnly(true);
    folder_->setMinimumWidth(280);
    auto* browse = new QPushButton(Tr(kBrowse), folderGroup);
    browse->setObjectName(Id(kSnapshotBrowse));
    connect(browse, &QPushButton::clicked, this, &SnapshotSetupDialog::Browse);
    auto* folderRow = new QHBoxLayout(folderGroup);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);

    auto* modeGroup = new QGroupBox(Tr(kModeGroup), this);
    single_ = new QRadioButton(Tr(kSingle), modeGroup);
    single_->setObjectName(Id(kSnapshotSingleRadio));
    continuous_ = new QRadioButton(Tr(kContinuous), modeGroup);
    continuous_->setObjectName(Id(kSnapshotContinuousRadio));
    auto* radios = new QButtonGroup(this);
    radios->addButton(single_);
    radios->addButton(continuous_);
    backward_ = new QCheckBox(Tr(kBackward), modeGroup);
    backward_->setObjectName(Id(kSnapshotBackwardCheck));
    forward_ = new QCheckBox(Tr(kForward), modeGroup);
    forward_->setObjectName(Id(kSnapshotForwardCheck));
    backwardFrames_ = new QLineEdit(modeGroup);
    backwardFrames_->setObjectName(Id(kSnapshotBackwardEdit));
    forwardFrames_ = new QLineEdit(modeGroup);
    forwardFrames_->setObjectName(Id(kSnapshotForwardEdit));
    for (QLineEdit* edit : {backwardFrames_, forwardFrames_}) {
        // Ten characters are enough for any 32-bit count; ParseFrameCount caps a larger number
        // anyway.
        edit->setMaxLength(10);
        edit->setFixedWidth(56);
    }
    // Both arrows step within 1..999, the same range OK clamps the stored counts to.
    backwardUpDown_ = new UpDown(backwardFrames_, 1, 999, modeGroup);
    backwardUpDown_->setObjectName(Id(kSnapshotBackwardUpDown));
    forwardUpDown_ = new UpDown(forwardFrames_, 1, 999, modeGroup);
    forwardUpDown_->setObjectName(Id(kSnapshotForwardUpDown));

    auto* modeGrid = new QGridLayout(modeGroup);
    modeGrid->addWidget(single_, 0, 0, 1, 4);
    modeGrid->addWidget(continuous_, 1, 0, 1, 4);
    int row = 2;
    // Rows 2 and 3 hold backward, then forward: the check box in column 0, the edit with its
    // arrows in column 1 and the range label in column 2, while column 3 takes the spare width.
    for (auto [check, edit, upDown] : {std::tuple{backward_, backwardFrames_, backwardUpDown_},
                                       std::tuple{forward_, forwardFrames_, forwardUpDown_}}) {
        modeGrid->addWidget(check, row, 0);
        auto* countRow = new QHBoxLayout;
        countRow->setSpacing(0);
        countRow->addWidget(edit);
        countRow->addWidget(upDown);
        modeGrid->addLayout(countRow, row, 1);
        modeGrid->addWidget(new QLabel(Tr(kRange), modeGroup), row, 2);
        ++row;
    }
    modeGrid->setColumnStretch(3, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK and Cancel are named "1" and "2", matching the numeric names of the other controls.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SnapshotSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SnapshotSetupDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderGroup);
    layout->addWidget(modeGroup);
    layout->addWidget(buttons);

    (settings.mode != 0 ? continuous_ : single_)->setChecked(true);
    backward_->setChecked(settings.optionAEnabled != 0);
    backwardFrames_->setText(ShownCount(settings.optionAFrames));
    forward_->setChecked(settings.optionBEnabled != 0);
    forwardFrames_->setText(ShownCount(settings.optionBFrames));
    // Runs once before the radios are connected, so the first enabled state matches the stored
    // mode; clicked then keeps it in step with user clicks.
    ApplyEnableRule();
    connect(single_, &QRadioButton::clicked, this, &SnapshotSetupDialog::ApplyEnableRule);
    connect(continuous_, &QRadioButton::clicked, this, &SnapshotSetupDialog::ApplyEnableRule);
}

// Disabling keeps the check states and counts, and OK still reads and saves them in single mode.
void SnapshotSetupDialog::ApplyEnableRule() {
    const bool on = continuous_->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{backward_, forward_, backwardFrames_,
                                                           forwardFrames_, backwardUpDown_, forwardUpDown_})
        widget->setEnabled(on);
}

// Opens at the current folder; the folder changes only when DoModal returns 1.
void SnapshotSetupDialog::Browse() {
    FolderBrowser browser(folder_->text(), this, browseTitle_);
    if (browser.DoModal() == 1) folder_->setText(browser.GetResult());
}

// On bad text, focus moves to that edit with its text selected, so the user can retype it after
// the warning.
std::optional<uint32_t> SnapshotSetupDialog::ReadCount(QLineEdit* edit) {
    const std::optional<uint32_t> count = ParseFrameCount(edit->text());
    if (!count) {
        QMessageBox::warning(this, windowTitle(), Tr(kNotANumber));
        edit->setFocus();
        edit->selectAll();
    }
    return count;
}

void SnapshotSetupDialog::accept() {
    // Both counts are read even when their edits are disabled; when both are bad, only the
    // backward one is reported, because accept returns at the first failure.
    const std::optional<uint32_t> backwardCount = ReadCount(backwardFrames_);
    if (!backwardCount) return;
    const std::optional<uint32_t> forwardCount = ReadCount(forwardFrames_);
    if (!forwardCount) return;
    // Changes go to a copy, so a refused folder or count leaves settings_ as it was.
    SnapshotSettings changed = settings_;
    const std::string folder = folder_->text().toStdString();
    if (!changed.SetFolder(folder)) {
        // A cut path would name another folder.
        QMessageBox::warning(this, windowTitle(), Tr(kFolderTooLong));
        return;
    }
    // An empty folder text is stored without creating any directory.
    if (!folder.empty()) MakePathDirectories(folder + "/");
    changed.mode = continuous_->isChecked() ? 1 : 0;
    changed.optionAEnabled = backward_->isChecked() ? 1 : 0;
    // A typed 0 is stored as 1 and 1500 as 999.
    changed.optionAFrames =
        std::clamp(*backwardCount, SnapshotSettings::kMinFrames, SnapshotSettings::kMaxFrames);
    changed.optionBEnabled = forward_->isChecked() ? 1 : 0;
    changed.optionBFrames =
        std::clamp(*forwardCount, SnapshotSettings::kMinFrames, SnapshotSettings::kMaxFrames);
    // The settings are assigned before saving, so a failed save still changes the settings for
    // this run.
    settings_ = changed;
    // When the file cannot be written the settings still apply for this run.
    SaveSnapshotSettings(settings_, settingsPath_);
    // The dialog closes as accepted only after the settings have been stored.
    QDialog::accept();
}

}  // namespace kestrel
