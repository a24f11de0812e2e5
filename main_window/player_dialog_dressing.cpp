// The main window's controls, built from the control table and dressed from the skin.
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>

#include "pane_adapter.h"
#include "player_dialog.h"
#include "res_string.h"
#include "skin_button.h"
#include "skin_font.h"
#include "skin_image.h"
#include "skin_profile.h"
#include "skin_slider.h"
#include "timeline_calendar_wrappers.h"
#include "utilities.h"

namespace kestrel {
namespace {

// The hour and minute buttons repeat their command this often while held.
constexpr int kClockRepeatMs = 200;

// A skin colour is 0x00BBGGRR.
QColor ColorFromSkin(int32_t value) {
    // The skin's signed value is read as unsigned so the shifts never drag in a sign bit; red is
    // the low byte, so 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    const auto v = static_cast<uint32_t>(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Starts as a null image; callers such as DressPopup, the legend and the record-type bars treat a
// null result as "no picture".
QImage SkinPicture(const char* key) {
    QImage picture;
    LoadSkinImage(ReadSkinString(QString::fromLatin1(key)), &picture);
    return picture;
}

// The skin key prefix that the control table gives a control, which the dressing helpers extend
// with suffixes such as "_x" or "_image".
QString Prefix(int id) { return QString::fromLatin1(FindControl(id)->prefix); }

// Places a button from its prefix's keys and loads its pictures; it shows when they load.
bool DressButton(SkinButton* button, const QString& prefix) {
    // For a prefix "p" the keys read are p_x, p_y and p_image.
    button->move(ReadSkinInt(prefix + QStringLiteral("_x")), ReadSkinInt(prefix + QStringLiteral("_y")));
    const bool ok = button->setButtonImages(ReadSkinString(prefix + QStringLiteral("_image")));
    // A button whose pictures fail to load stays hidden, and the return value becomes the slot's
    // dressed flag in DressButtons.
    button->setVisible(ok);
    // Cleared so only the skin pictures show.
    button->setText(QString());
    return ok;
}

// A read-out's colours, font and place.
void DressReadOut(QLabel* label, const QString& prefix) {
    // Both colours come in the skin's 0x00BBGGRR form; the background only paints because
    // makeReadOut turns on autoFillBackground.
    const QColor back = ColorFromSkin(ReadSkinInt(prefix + QStringLiteral("_back_color")));
    const QColor text = ColorFromSkin(ReadSkinInt(prefix + QStringLiteral("_text_color")));
    // The face name is cut to 31 characters before the font is built.
    const QFont font =
        MakeSkinFont(CutToCharacters(ReadSkinString(prefix + QStringLiteral("_font_name")), 31),
                     ReadSkinInt(prefix + QStringLiteral("_font_height")),
                     ReadSkinInt(prefix + QStringLiteral("_font_width")),
                     ReadSkinInt(prefix + QStringLiteral("_font_weight")));
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
    label->setFont(font);
    label->setGeometry(ReadSkinInt(prefix + QStringLiteral("_x")), ReadSkinInt(prefix + QStringLiteral("_y")),
                       ReadSkinInt(prefix + QStringLiteral("_cx")),
                       ReadSkinInt(prefix + QStringLiteral("_cy")));
}

// The Ext menu's commands and their texts in the three languages.
struct MenuText {
    int id;
    const char* eng;
    const char* chs;
    const char* cht;
};
// The table order is the menu order; CreateExtMenu picks one text column by the current language.
constexpr MenuText kExtMenuItems[] = {
    {kSetup, "Setup", "设置", "設定"},
    {kSetPlayPosition, "Set Play Position...", "设置播放位置...", "設定播放位置..."},
    {kSearchDisk, "Search Disk ...", "搜索磁盘 ...", "搜尋磁碟 ..."},
    {kSeePicture, "See Picture", "查看图片", "檢視圖片"},
    {kStretchToPane, "Stretch to Pane", "拉伸至窗格", "拉伸至窗格"},
    {kFullScreen, "Full Screen\tF11", "全屏\tF11", "全螢幕\tF11"},
    {kEvidenceSheet, "Evidence Sheet...", "证据单...", "證據單..."},
};

}  // namespace

// Must run before the pane, volume and dressing steps, which use the widgets made here; a button
// is made only if the control sits on the main window in the classic or the extended mode, so one
// set serves both modes.
void PlayerDialog::CreateControls() {
    for (const ControlInfo& control : kControls) {
        if (!control.IsButton() ||
            (control.classic != ControlWindow::Main && control.extended != ControlWindow::Main))
            continue;
        // Repeat-kind controls (the hour and minute buttons) get a RepeatButton, whose period
        // DressButtons sets.
        SkinButton* button = control.kind == ControlKind::RepeatButton ? new RepeatButton(this, control.id)
                                                                       : new SkinButton(this, control.id);
        button->setObjectName(QString::number(control.id));
        button->setFocusPolicy(Qt::NoFocus);  // a focused button would swallow Space, a focused Exit quit
        button->setCheckStyle(control.kind == ControlKind::CheckStyle);
        // Hidden until DressButtons places it and its pictures load.
        button->hide();
        connect(button, &SkinButton::command, this, &PlayerDialog::OnCommand);
        // The slot keeps a pointer into kControls itself, since `control` refers to the table's
        // entry and not to a copy.
        buttons_[control.id] = ButtonSlot{button, &control};
    }
    // Object names are the control ids as text; autoFillBackground lets the Window colour from
    // DressReadOut fill the label.
    auto makeReadOut = [this](int id) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(id));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        return label;
    };
    hourDisplay_ = makeReadOut(kHourReadOut);
    minuteDisplay_ = makeReadOut(kMinuteReadOut);
    speedDisplay_ = makeReadOut(kSpeedReadOut);
    // Parent of every pane, source of the full-screen geometry and the area tested for
    // double-clicks; it is placed later by DressMainWindow.
    videoFrame_ = new QWidget(this);
    videoFrame_->setObjectName(QString::number(kVideoFrame));
    videoFrame_->hide();
    volumeSlider_ = new SkinSlider(this);
    volumeSlider_->setObjectName(QString::number(kVolumeSlider));
    volumeSlider_->setFocusPolicy(Qt::NoFocus);
    // DressVolume blocks this signal while it sets the range, so dressing does not reach
    // OnVolumeSliderMoved.
    connect(volumeSlider_, &QSlider::valueChanged, this, &PlayerDialog::OnVolumeSliderMoved);
    volumeImage_ = new QLabel(this);
    volumeImage_->setObjectName(QString::number(kVolumePicture));
    volumeImage_->hide();
}

// Needs videoFrame_ from CreateControls; the controller gets PaneAdapter pointers rather than the
// panes, and adapters_ keeps ownership of them.
void PlayerDialog::CreatePanes() {
    const QBrush paneBrush(ColorFromSkin(ReadSkinInt(u"play_back_color")));
    const QImage paneImage = SkinPicture("play_back_image");
    // Set once on ZoomTracker, for every pane.
    ZoomTracker::SetPanCursor(QCursor(Qt::OpenHandCursor));
    std::vector<PaneControl*> controls;
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        panes_[std::size_t(i)] = std::make_unique<PlayArea>(videoFrame_);
        PlayArea* pane = panes_[std::size_t(i)].get();
        pane->SetIndex(i);
        pane->SetOwner(this);
        pane->SetBackground(paneBrush);
        pane->SetIdlePicture(paneImage);
        pane->SetNoRecordingText(QString::fromStdString(LoadResString(kNoRecordingString)));
        // Pictures keep their aspect ratio only in the classic mode.
        pane->SetKeepAspectRatio(!extendedMode_);
        adapters_.push_back(
            std::make_unique<PaneAdapter>(pane, [this](PlayArea* p, bool on) { SwitchPaneAdjust(p, on); }));
        controls.push_back(adapters_.back().get());
    }
    controller_->SetPanes(std::move(controls));
}

void PlayerDialog::DressVolume() {
    volumeSlider_->move(ReadSkinInt(u"volume_x"), ReadSkinInt(u"volume_y"));
    const QString back = ReadSkinString(u"volume_back");
    const QString thumb = ReadSkinString(u"volume_thumb");
    const QString mask = ReadSkinString(u"volume_thumb_mask");
    volumeSlider_->setSliderImages(back, thumb, mask);
    {
        // setRange may clamp the current value; the blocker stops that change from reaching
        // OnVolumeSliderMoved during dressing.
        const QSignalBlocker quiet(volumeSlider_);
        volumeSlider_->setRange(0, VolumeControl::kSliderMax);
    }

    // Only 1 to 16 pictures are accepted; with 5, imgVolume_0 to imgVolume_4 load and the label
    // takes the size of the first.
    const int count = ReadSkinInt(u"imgVolume_count");
    volumeImages_.clear();
    if (count >= 1 && count <= 16) {
        for (int i = 0; i < count; ++i)
            volumeImages_.push_back(SkinPicture(("imgVolume_" + std::to_string(i)).c_str()));
        volumeImage_->setGeometry(ReadSkinInt(u"imgVolume_x"), ReadSkinInt(u"imgVolume_y"),
                                  volumeImages_[0].width(), volumeImages_[0].height());
        volumeImage_->show();
    } else {
        volumeImage_->hide();
        for (int id : {kVolumePlus, kVolumeMinus}) buttons_.at(id).hiddenWithVolume = true;
    }
    // Gets the count as read, also when it was out of range.
    DressVolumeState(count);
}

void PlayerDialog::DressButtons() {
    const SkinMode mode = extendedMode_ ? SkinMode::Extended : SkinMode::Classic;
    for (auto& [id, slot] : buttons_) {
        // Controls of a pop-up or absent in the current mode are hidden and marked undressed.
        if (slot.control->WindowIn(mode) != ControlWindow::Main) {
            slot.dressed = false;
            slot.button->hide();
            continue;
        }
        // Flagged volume buttons keep the hidden state from CreateControls and their previous
        // dressed flag.
        if (slot.hiddenWithVolume) continue;
        slot.dressed = DressButton(slot.button, QString::fromLatin1(slot.control->prefix));
        if (slot.control->kind == ControlKind::RepeatButton)
            static_cast<RepeatButton*>(slot.button)->setRepeatPeriod(kClockRepeatMs);
    }
    // The pair starts as "calendar shown, adjust hidden", the same state as
    // ShowClassicPanel(true).
    Button(kShowCalendar)->setSkinChecked(true);
    Button(kShowAdjust)->setSkinChecked(false);
}

// Runs after CreateControls and CreatePanes; pop-ups are created only after the main buttons are
// dressed, then hidden.
void PlayerDialog::DressMainWindow() {
    setWindowTitle(QString::fromStdString(LoadResString(1)));
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    // Placed at the primary screen's top-left before it is shown; never moved from a paint handler.
    setGeometry(screen.x(), screen.y(), SkinWindowWidth(), SkinWindowHeight());
    // Fixed to the skin's size, so the background and logos never have to stretch.
    setFixedSize(size());
    background_ = SkinPicture("dlg_back");
    // Logos logo1 to logo4; each is reset first, so a failed load leaves it null for paintEvent to
    // skip.
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        logoPositions_[std::size_t(i)] =
            QPoint(ReadSkinInt(QStringLiteral("logo") + n + QStringLiteral("_x")),
                   ReadSkinInt(QStringLiteral("logo") + n + QStringLiteral("_y")));
        logos_[std::size_t(i)] = QImage();
        LoadSkinImage(ReadSkinString(QStringLiteral("logo") + n + QStringLiteral("_img")),
                      &logos_[std::size_t(i)]);
    }

    calendar_ = std::make_unique<PlayerCalendar>(this, extendedMode_);
    calendar_->Dress();

    DressReadOut(hourDisplay_, Prefix(kHourReadOut));
    DressReadOut(minuteDisplay_, Prefix(kMinuteReadOut));
    DressReadOut(speedDisplay_, Prefix(kSpeedReadOut));
    videoFrame_->setGeometry(ReadSkinInt(u"play_area_x"), ReadSkinInt(u"play_area_y"), SkinPlayAreaWidth(),
                             SkinPlayAreaHeight());
    DressVolume();
    // Types 0 to kRecordTypeCount-1 read record_type0_image onward; a null one draws no bar and
    // gets no legend line.
    for (int i = 0; i < kRecordTypeCount; ++i)
        recordTypeImages_[std::size_t(i)] =
            SkinPicture(("record_type" + std::to_string(i) + "_image").c_str());
    DressButtons();

    CreatePopups();
    // Classic mode keeps its calendar pop-up as created; ShowClassicPanel switches it later.
    if (extendedMode_ && calendar_->Popup()) calendar_->Popup()->hide();
    adjustPanel_->hide();
    layoutPopup_->hide();
}

// Without a background picture the pop-up keeps its own size and its buttons stay undressed.
void PlayerDialog::DressPopup(SkinPopup* popup, const char* backgroundKey, SkinMode mode) {
    const QImage picture = SkinPicture(backgroundKey);
    if (picture.isNull()) return;
    popup->SetBackground(picture);
    popup->resize(picture.size());
    for (const auto& [id, button] : popup->Buttons()) {
        // A button is looked up in the pop-up's window and dressed only if it belongs there in the
        // given mode.
        const ControlInfo* control = FindControl(id, popup->Window());
        if (control->WindowIn(mode) == popup->Window())
            DressButton(button, QString::fromLatin1(control->prefix));
    }
}

void PlayerDialog::CreatePopups() {
    const SkinMode mode = extendedMode_ ? SkinMode::Extended : SkinMode::Classic;
    scanProgress_ = new ScanProgressDialog(this);

    // Comes first; it also installs the image callbacks and leaves the motion search hook in
    // place.
    CreateAdjustPanel(mode);

    layoutPopup_ = new LayoutPopup(this, extendedMode_, [this](int id) { OnCommand(id); });
    AnchorPopup(layoutPopup_, QPoint(ReadSkinInt(u"dlg_wndmode_x"), ReadSkinInt(u"dlg_wndmode_y")));
    // The layout pop-up is dressed from the skin only in the extended mode.
    if (extendedMode_) DressPopup(layoutPopup_, "dlg_wndmode_image", mode);
}

namespace {

// One colour between `from` (share 0) and `to` (share 1).
QColor Mix(const QColor& from, const QColor& to, double share) {
    // Linear per channel, rounded half up: 0 to 200 at share 0.45 gives int(90.5) = 90.
    auto channel = [share](int a, int b) { return int(a + (b - a) * share + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// The palette of the menus and dialogs from the skin: the read-outs' surface and text, the speed's accent.
QPalette DialogPalette() {
    const QColor back = ColorFromSkin(ReadSkinInt(u"info_hour_back_color"));
    const QColor text = ColorFromSkin(ReadSkinInt(u"info_hour_text_color"));
    const QColor accent = ColorFromSkin(ReadSkinInt(u"info_speed_text_color"));
    QPalette palette;
    // All three groups get the same roles; only the disabled group's ink and highlight are toned
    // towards the background.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor ink = disabled ? Mix(back, text, 0.45) : text;
        palette.setColor(group, QPalette::Window, Mix(back, text, 0.08));
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Base, back);
        palette.setColor(group, QPalette::AlternateBase, Mix(back, text, 0.05));
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::Button, Mix(back, text, 0.15));
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::BrightText, accent);
        palette.setColor(group, QPalette::Light, Mix(back, text, 0.30));
        palette.setColor(group, QPalette::Midlight, Mix(back, text, 0.22));
        palette.setColor(group, QPalette::Mid, Mix(back, text, 0.18));
        palette.setColor(group, QPalette::Dark, Mix(back, text, 0.03));
        // darker(200) gives half the background's brightness.
        palette.setColor(group, QPalette::Shadow, back.darker(200));
        palette.setColor(group, QPalette::Highlight, disabled ? Mix(back, accent, 0.4) : accent);
        palette.setColor(group, QPalette::HighlightedText, back);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::PlaceholderText, Mix(back, text, 0.45));
        palette.setColor(group, QPalette::ToolTipBase, Mix(back, text, 0.08));
        palette.setColor(group, QPalette::ToolTipText, text);
    }
    return palette;
}

}  // namespace

// Set once for the application, so every menu and dialog (also those that other parts of the program
// open, such as message boxes and the folder browser) takes the skin's colours and face; the skinned
// window keeps the look it had, and so do its children, since a window does not inherit its parent's
// palette or font but a child does.
void PlayerDialog::DressDialogs() {
    // Every role and attribute set explicitly: a widget's palette and font resolve what they leave unset
    // against the application's, which becomes the dialogs' one below.
    static const QPalette windowPalette = [] {
        // Setting every brush explicitly marks every role as set, so this palette stops following
        // the application palette changed below; being static, it keeps the palette from the first
        // call.
        QPalette palette = QApplication::palette();
        for (int group = 0; group < int(QPalette::NColorGroups); ++group)
            for (int role = 0; role < int(QPalette::NColorRoles); ++role) {
                const auto g = QPalette::ColorGroup(group);
                const auto r = QPalette::ColorRole(role);
                palette.setBrush(g, r, palette.brush(g, r));
            }
        return palette;
    }();
    static const QFont windowFont = [] {
        QFont font = QApplication::font();
        // Families, size, weight and style are all set explicitly for the same reason, so the
        // window's font does not resolve against the dialog font.
        font.setFamilies(font.families().isEmpty() ? QStringList{font.family()} : font.families());
        if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize());
        else
            font.setPointSizeF(font.pointSizeF());
        font.setWeight(font.weight());
        font.setStyle(font.style());
        return font;
    }();
    // Only after both snapshots, which would otherwise take the dialog colours.
    QApplication::setPalette(DialogPalette());
    const QString face = CutToCharacters(ReadSkinString(u"calendar_day_font_name"), 31);
    // An empty face keeps the application font; a set one is 13 high, default width, weight 400.
    if (!face.isEmpty()) QApplication::setFont(MakeSkinFont(face, 13, 0, 400));
    setPalette(windowPalette);
    setFont(windowFont);
}

void PlayerDialog::CreateExtMenu() {
    extMenu_ = new QMenu(this);
    const Language language = CurrentLanguage();
    for (const MenuText& item : kExtMenuItems) {
        // Any language other than the two Chinese ones gets the English text.
        const char* text = language == Language::Chs   ? item.chs
                           : language == Language::Cht ? item.cht
                                                       : item.eng;
        QAction* action = extMenu_->addAction(QString::fromUtf8(text));
        // The command id rides on the action; ShowExtMenu finds actions by it.
        action->setData(item.id);
        // See Picture is always disabled here.
        action->setEnabled(item.id != kSeePicture);
        // Its check mark is refreshed from StretchToPane each time ShowExtMenu opens.
        if (item.id == kStretchToPane) action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
    }
}

// The timeline's callbacks go to the controller; checking a channel also pushes the shared state.
void PlayerDialog::DressTimeline() {
    timeline_ = std::make_unique<PlayerTimeline>(this);
    timeline_->onTimeChanged = [this] { controller_->OnTimeChanged(); };
    timeline_->onScrub = [this](int second) { controller_->OnScrub(second); };
    timeline_->onTimeChosen = [this](int second) { controller_->OnTimeChosen(second); };
    timeline_->onBtnChecked = [this](int index, bool checked) {
        controller_->OnBtnChecked(index, checked);
        SyncSharedState();
    };
    timeline_->onDrawItem = [this](QPainter* painter, double minuteWidth, double channelHeight) {
        DrawTimelineBars(painter, minuteWidth, channelHeight);
        // Tips are rebuilt on every draw, so they follow the calendar day shown.
        GiveTimelineTips();
    };
    timeline_->Dress(controller_->Channels());
}

// The height callback returns -1 for a type without a picture.
void PlayerDialog::DrawTimelineBars(QPainter* painter, double minuteWidth, double channelHeight) {
    controller_->DrawBars(
        minuteWidth, channelHeight,
        [this](int index) {
            const QImage& picture = recordTypeImages_[std::size_t(index)];
            return picture.isNull() ? -1 : picture.height();
        },
        [this, painter](int index, int x1, int y1, int x2, int y2) {
            // QRect's corners are inclusive, so x2-1 gives a width of x2-x1: x1 10 and x2 20 draw
            // 10 pixels.
            painter->drawImage(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)),
                               recordTypeImages_[std::size_t(index)]);
        });
}

// Needs the pop-ups, so it runs after CreatePopups; a control with tooltip id 0 gets none.
void PlayerDialog::CreateTooltips() {
    for (const ControlInfo& control : kControls) {
        if (control.tooltip == 0) continue;
        const QString text = QString::fromStdString(LoadResString(control.tooltip));
        // Looked up for both modes' windows, so a control in different windows per mode gets the
        // text in each.
        for (ControlWindow window : {control.classic, control.extended}) {
            SkinButton* button = window == ControlWindow::Main          ? Button(control.id)
                                 : window == ControlWindow::LayoutPopup ? layoutPopup_->Button(control.id)
                                 : window == ControlWindow::AdjustPanel ? adjustPanel_->Button(control.id)
                                                                        : nullptr;
            if (button) button->setToolTip(text);
        }
    }
}

}  // namespace kestrel
