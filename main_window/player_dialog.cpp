#include "player_dialog.h"

#include <dplay.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QThread>

#include "control_ids.h"
#include "popups.h"
#include "player_controls.h"
#include "res_string.h"
#include "skin_button.h"
#include "skin_font.h"
#include "skin_image.h"
#include "skin_profile.h"
#include "skin_slider.h"
#include "utilities.h"
#include "window_message.h"
#include "x11_tag.h"

namespace kestrel {
namespace {

// A skin colour is 0x00BBGGRR.
QColor ColorFromSkin(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QImage SkinPicture(const char* key) {
    QImage picture;
    LoadSkinImage(ReadSkinString(QString::fromLatin1(key), u""), &picture);
    return picture;
}

struct ButtonSpec {
    int id;
    const char* prefix;   // skin key prefix; null: dressed elsewhere
    int tooltip;          // string id, 0 = none
    bool repeat;
};

// Every button of the main window with its skin prefix and tooltip.
constexpr ButtonSpec kButtons[] = {
    {1004, "btn_hour_add", 33, true},    {1005, "btn_hour_dec", 34, true},
    {1006, "btn_minute_add", 31, true},  {1007, "btn_minute_dec", 32, true},
    {1010, "btn_speed_add", 29, false},  {1009, "btn_speed_dec", 30, false},
    {1063, "btn_mini", 0, false},        {1013, "btn_p_first", 25, false},
    {1014, "btn_p_skipback", 22, false}, {1015, "btn_p_frameback", 27, false},
    {1016, "btn_p_play", 23, false},     {1017, "btn_p_stop", 20, false},
    {1018, "btn_p_framefor", 26, false}, {1019, "btn_p_skipfor", 21, false},
    {1020, "btn_p_last", 24, false},     {1036, "btn_chn_1", 6, false},
    {1027, "btn_chn_4", 7, false},       {1028, "btn_chn_6", 8, false},
    {1029, "btn_chn_9", 9, false},       {1030, "btn_chn_10", 11, false},
    {1031, "btn_chn_13", 12, false},     {1032, "btn_chn_16", 13, false},
    {1035, "btn_chn_24", 14, false},     {1012, "btn_exit", 28, false},
    {1021, "btn_mute", 18, false},       {1022, "btn_print", 16, false},
    {1024, "btn_backup", 19, false},     {1023, "btn_snapshot", 15, false},
    {1025, "btn_onlyone", 17, false},    {1026, "btn_zoom", 10, false},
    {1038, "btn_ext", 35, false},        {1050, "btn_calendar", 0, false},
    {1051, "btn_magic", 0, false},       {1059, "btn_VolumeDec", 37, false},
    {1060, "btn_VolumeAdd", 38, false},  {1064, "btn_smartsearch", 0, false},
    {1067, "btn_ext_wndmode", 0, false}, {1066, "btn_ext_magic", 0, false},
    {1065, "btn_ext_calendar", 0, false},
};

constexpr int kLayoutButtonIds[8] = {1036, 1027, 1028, 1029, 1030, 1031, 1032, 1035};
constexpr int kTransportIds[8] = {1016, 1017, 1019, 1014, 1018, 1015, 1013, 1020};

// The Ext menu's commands and their texts in the three languages.
struct MenuText {
    int id;
    const char* eng;
    const char* chs;
    const char* cht;
};
constexpr MenuText kExtMenuItems[] = {
    {32773, "Setup", "设置", "設定"},
    {32774, "Set Play Position...", "设置播放位置...", "設定播放位置..."},
    {32771, "Search Disk ...", "搜索磁盘 ...", "搜尋磁碟 ..."},
    {32772, "See Picture", "查看图片", "檢視圖片"},
};

}  // namespace

// A pane as the window's logic sees it.
class PaneAdapter final : public PaneControl {
public:
    explicit PaneAdapter(PlayArea* pane) : pane_(pane) {}
    void BindChannel(ChannelRecord* record) override { pane_->BindChannel(record); }
    ChannelRecord* BoundChannel() const override { return pane_->BoundChannel(); }
    int SeekTo(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) override {
        return pane_->SeekTo(y, mo, d, h, mi, s);
    }
    bool GetCurrentTime(SystemTime* time) override { return pane_->GetCurrentTime(time); }
    void SetPlayMode(PlayMode mode) override { pane_->SetPlayMode(mode); }
    void SetSpeed(double factor) override { pane_->SetSpeed(factor); }
    void PlayFrom(const SystemTime& time, PlayMode mode) override { pane_->PlayFrom(time, mode); }
    bool IsFileOpen() override { return pane_->IsFileOpen(); }
    void MakeActive() override { pane_->MakeActive(); }
    void EnableImageAdjust(bool enable) override { pane_->EnableImageAdjust(enable); }

private:
    PlayArea* pane_;
};

PlayerDialog::PlayerDialog(const PpiTable& table, std::function<int(QWidget*)> checkInstance, Mixer& mixer)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), table_(table),
      checkInstance_(std::move(checkInstance)), mixer_(mixer) {
    setObjectName(QStringLiteral("PlayerDialog"));
    setAttribute(Qt::WA_AlwaysShowToolTips);
    controller_ = std::make_unique<PlayerController>(*this, table_, [] { return dplayTickGet(); });
    CreateControls();
}

PlayerDialog::~PlayerDialog() {
    if (!exiting_) Exit();
}

SkinButton* PlayerDialog::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void PlayerDialog::CreateControls() {
    for (const ButtonSpec& spec : kButtons) {
        SkinButton* button = spec.repeat ? new RepeatButton(this, spec.id) : new SkinButton(this, spec.id);
        button->setObjectName(QString::number(spec.id));
        button->setFocusPolicy(Qt::NoFocus);  // a focused button would swallow Space, a focused Exit quit
        button->hide();
        connect(button, &SkinButton::command, this, &PlayerDialog::OnCommand);
        buttons_[spec.id] = button;
    }
    auto makeReadOut = [this](int id) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(id));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        return label;
    };
    hourDisplay_ = makeReadOut(1002);
    minuteDisplay_ = makeReadOut(1003);
    speedDisplay_ = makeReadOut(1008);
    videoFrame_ = new QWidget(this);
    videoFrame_->setObjectName(QStringLiteral("1033"));
    videoFrame_->hide();
    volumeSlider_ = new SkinSlider(this);
    volumeSlider_->setObjectName(QStringLiteral("1011"));
    volumeSlider_->setFocusPolicy(Qt::NoFocus);
    volumeImage_ = new QLabel(this);
    volumeImage_->setObjectName(QStringLiteral("1062"));
    volumeImage_->hide();
}

bool PlayerDialog::Initialise() {
    if (checkInstance_ && checkInstance_(this) == 1) return false;
    SetUserDataTag();

    const QString savedFolder = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(ModuleFolder()));
    SetSkinPath(QString::fromStdString(LoadResString(3)));
    extendedMode_ = ReadSkinInt(u"Flag", 0) == 1;

    controller_->LoadChannelList();
    CreatePanes();
    controller_->SetLayoutTable(ComputeLayoutTable(ReadSkinInt(u"play_area_cx", 0), ReadSkinInt(u"play_area_cy", 0),
                                                   ReadSkinInt(u"play_area_x", 0), ReadSkinInt(u"play_area_y", 0)));
    DressMainWindow();
    extMenu_ = new QMenu(this);
    for (const MenuText& item : kExtMenuItems) {
        const Language language = CurrentLanguage();
        const char* text = language == Language::Chs ? item.chs : language == Language::Cht ? item.cht : item.eng;
        QAction* action = extMenu_->addAction(QString::fromUtf8(text));
        action->setData(item.id);
        action->setEnabled(item.id != 32772 && !(item.id == 32771 && language == Language::Chs));
        connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
    }
    CreateTooltips();
    DressTimeline();
    controller_->ApplyLayoutForCount();
    controller_->RefreshControls();
    QDir::setCurrent(savedFolder);

    const QDateTime now = QDateTime::currentDateTime();
    timeline_->SetTime(now.time().hour() * 60 + now.time().minute());
    calendar_->SetCurSel(now.date().year(), now.date().month(), now.date().day());
    controller_->LoadDayRecords(false);
    ShowClassicPanel(true);
    CreateShortcuts();
    SyncSharedState();

    connect(&playClock_, &QTimer::timeout, this, [this] {
        controller_->OnPlayClockTimer();
        SyncSharedState();
    });
    connect(&deferredSeek_, &QTimer::timeout, this, [this] { controller_->OnDeferredSeekTimer(); });
    playClock_.start(1000);
    deferredSeek_.start(200);
    return true;
}

void PlayerDialog::SetUserDataTag() {
    // Outside software finds the player's window by this tag and hands it to the relauncher.
    SetX11CardinalProperty(this, "_KESTREL_TAG", kUserDataTag);
}

void PlayerDialog::CreatePanes() {
    paneBrush_ = QBrush(ColorFromSkin(ReadSkinInt(u"play_back_color", 0)));
    paneImage_ = SkinPicture("play_back_image");
    ZoomTracker::SetPanCursor(QCursor(Qt::OpenHandCursor));
    std::vector<PaneControl*> controls;
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        panes_[std::size_t(i)] = std::make_unique<PlayArea>(videoFrame_);
        PlayArea* pane = panes_[std::size_t(i)].get();
        pane->SetIndex(i);
        pane->SetOwner(this);
        pane->SetBackground(paneBrush_);
        pane->SetIdlePicture(paneImage_);
        pane->SetKeepAspectRatio(!extendedMode_);
        adapters_.push_back(std::make_unique<PaneAdapter>(pane));
        controls.push_back(adapters_.back().get());
    }
    controller_->SetPanes(std::move(controls));
}

void PlayerDialog::DressButton(SkinButton* button, const QString& prefix) {
    if (button == nullptr) return;
    button->move(ReadSkinInt(prefix + QStringLiteral("_x"), 0), ReadSkinInt(prefix + QStringLiteral("_y"), 0));
    const bool ok = button->setButtonImages(ReadSkinString(prefix + QStringLiteral("_image"), u""));
    button->setProperty("dressed", ok);
    button->setVisible(ok);
    button->setText(QString());
}

void PlayerDialog::DressReadOut(QLabel* label, ReadOutStyle& style, const QString& prefix) {
    style.back = ColorFromSkin(ReadSkinInt(prefix + QStringLiteral("_back_color"), 0));
    style.text = ColorFromSkin(ReadSkinInt(prefix + QStringLiteral("_text_color"), 16777215));
    style.font = MakeSkinFont(CutToCharacters(ReadSkinString(prefix + QStringLiteral("_font_name"), u"fixsys"), 31),
                              ReadSkinInt(prefix + QStringLiteral("_font_height"), 16), ReadSkinInt(prefix + QStringLiteral("_font_width"), 20),
                              ReadSkinInt(prefix + QStringLiteral("_font_weight"), 900));
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, style.back);
    palette.setColor(QPalette::WindowText, style.text);
    label->setPalette(palette);
    label->setFont(style.font);
    label->setGeometry(ReadSkinInt(prefix + QStringLiteral("_x"), 0), ReadSkinInt(prefix + QStringLiteral("_y"), 0), ReadSkinInt(prefix + QStringLiteral("_cx"), 0),
                       ReadSkinInt(prefix + QStringLiteral("_cy"), 0));
}

void PlayerDialog::DressVolume() {
    volumeSlider_->move(ReadSkinInt(u"volume_x", 0), ReadSkinInt(u"volume_y", 0));
    const QString back = ReadSkinString(u"volume_back", u"");
    const QString thumb = ReadSkinString(u"volume_thumb", u"");
    const QString mask = ReadSkinString(u"volume_thumb_mask", u"");
    volumeSlider_->setSliderImages(back, thumb, mask);
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setValue(extendedMode_ ? mixer_.Volume() * 100 / 65535 : 100);

    const int count = ReadSkinInt(u"imgVolume_count", 0);
    volumeImages_.clear();
    if (count >= 1 && count <= 16) {
        for (int i = 0; i < count; ++i) volumeImages_.push_back(SkinPicture(("imgVolume_" + std::to_string(i)).c_str()));
        volumeImage_->setGeometry(ReadSkinInt(u"imgVolume_x", 0), ReadSkinInt(u"imgVolume_y", 0),
                                  volumeImages_[0].width(), volumeImages_[0].height());
        volumeImage_->show();
        volumeIndex_ = std::clamp(extendedMode_ ? mixer_.Volume() * (count - 1) / 65535 : 0, 0, count - 1);
        volumeImage_->setPixmap(QPixmap::fromImage(volumeImages_[std::size_t(volumeIndex_)]));
    } else {
        volumeImage_->hide();
        Button(1060)->setProperty("volumeHidden", true);
        Button(1059)->setProperty("volumeHidden", true);
    }
}

void PlayerDialog::DressMainWindow() {
    setWindowTitle(QString::fromStdString(LoadResString(1)));
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    // Placed at the primary screen's top-left before it is shown; never moved from a paint handler.
    setGeometry(screen.x(), screen.y(), ReadSkinInt(u"dlg_cx", 1024), ReadSkinInt(u"dlg_cy", 768));
    setFixedSize(size());
    background_ = SkinPicture("dlg_back");
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        logoPositions_[std::size_t(i)] = QPoint(ReadSkinInt(QStringLiteral("logo") + n + QStringLiteral("_x"), 0), ReadSkinInt(QStringLiteral("logo") + n + QStringLiteral("_y"), 0));
        logos_[std::size_t(i)] = QImage();
        LoadSkinImage(ReadSkinString(QStringLiteral("logo") + n + QStringLiteral("_img"), u""), &logos_[std::size_t(i)]);
    }

    calendar_ = std::make_unique<PlayerCalendar>(this, extendedMode_);
    calendar_->Dress();

    DressReadOut(hourDisplay_, readOutStyles_[0], QStringLiteral("info_hour"));
    DressReadOut(minuteDisplay_, readOutStyles_[1], QStringLiteral("info_minute"));
    DressReadOut(speedDisplay_, readOutStyles_[2], QStringLiteral("info_speed"));
    videoFrame_->setGeometry(ReadSkinInt(u"play_area_x", 0), ReadSkinInt(u"play_area_y", 0),
                             ReadSkinInt(u"play_area_cx", 0), ReadSkinInt(u"play_area_cy", 0));
    for (int id : {1004, 1005, 1006, 1007, 1010, 1009, 1063}) {
        for (const ButtonSpec& spec : kButtons)
            if (spec.id == id) DressButton(Button(id), QString::fromLatin1(spec.prefix));
    }
    for (int id : {1004, 1005, 1006, 1007}) static_cast<RepeatButton*>(Button(id))->setRepeatPeriod(200);
    DressVolume();
    for (int i = 0; i < 6; ++i) recordTypeImages_[std::size_t(i)] = SkinPicture(("record_type" + std::to_string(i) + "_image").c_str());

    auto dress = [this](int id) {
        for (const ButtonSpec& spec : kButtons)
            if (spec.id == id) DressButton(Button(id), QString::fromLatin1(spec.prefix));
    };
    for (int id : {1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020}) dress(id);
    for (int id : {1016, 1019, 1014}) Button(id)->setCheckStyle(true);
    for (int id : kLayoutButtonIds) {
        if (extendedMode_) {
            Button(id)->setProperty("dressed", false);
            Button(id)->hide();
        } else {
            dress(id);
        }
    }
    for (int id : {1012, 1021, 1022, 1024, 1023, 1025, 1026, 1038, 1050, 1051, 1059, 1060}) {
        if (Button(id)->property("volumeHidden").toBool()) continue;  // hidden with the volume picture
        dress(id);
    }
    for (int id : {1021, 1025, 1050, 1051}) Button(id)->setCheckStyle(true);
    Button(1050)->setSkinChecked(true);
    Button(1051)->setSkinChecked(false);

    CreatePopups();

    if (extendedMode_) {
        for (int id : {1051, 1050}) {
            Button(id)->setProperty("dressed", false);
            Button(id)->hide();
        }
        if (calendar_->Popup()) calendar_->Popup()->hide();
        adjustPanel_->hide();
        layoutPopup_->hide();
        for (int id : {1064, 1067, 1066, 1065}) dress(id);
    } else {
        for (int id : {1064, 1067, 1066, 1065}) {
            Button(id)->setProperty("dressed", false);
            Button(id)->hide();
        }
        layoutPopup_->hide();
    }
}

void PlayerDialog::CreatePopups() {
    scanProgress_ = new ScanProgressDialog(this);
    scanProgress_->move(geometry().center() - QPoint(scanProgress_->width() / 2, scanProgress_->height() / 2));

    adjustPanel_ = new AdjustPanel(this, extendedMode_);
    adjustPanel_->move(ReadSkinInt(u"magic_x", 0), ReadSkinInt(u"magic_y", 0));
    adjustPanel_->resize(0, 0);
    QImage magic = SkinPicture("magic_back_image");
    if (!magic.isNull()) {
        adjustPanel_->SetBackground(magic);
        adjustPanel_->resize(magic.size());
        const std::pair<int, const char*> magicButtons[] = {
            {1053, "magic_btn_brightadd"}, {1052, "magic_btn_brightdec"}, {1055, "magic_btn_contradd"},
            {1054, "magic_btn_contrdec"},  {1057, "magic_btn_sharpadd"},  {1056, "magic_btn_sharpdec"},
            {1058, "magic_btn_mirror"},    {1059, "magic_btn_circ"},      {1060, "magic_btn_default"}};
        for (const auto& [id, prefix] : magicButtons) DressButton(adjustPanel_->Button(id), QString::fromLatin1(prefix));
    }
    for (int id : AdjustPanel::kButtonIds) adjustPanel_->Button(id)->setEnabled(false);

    layoutPopup_ = new LayoutPopup(this, extendedMode_, [this](int id) { OnCommand(id); });
    layoutPopup_->move(ReadSkinInt(u"dlg_wndmode_x", 0), ReadSkinInt(u"dlg_wndmode_y", 0));
    layoutPopup_->resize(0, 0);
    if (extendedMode_) {
        QImage picture = SkinPicture("dlg_wndmode_image");
        if (!picture.isNull()) {
            layoutPopup_->SetBackground(picture);
            layoutPopup_->resize(picture.size());
            for (const ButtonSpec& spec : kButtons)
                if (layoutPopup_->Button(spec.id)) DressButton(layoutPopup_->Button(spec.id), QString::fromLatin1(spec.prefix));
        }
    }
    smartSearchWait_ = new QDialog(this);
    smartSearchWait_->hide();
}

void PlayerDialog::DressTimeline() {
    timeline_ = std::make_unique<PlayerTimeline>(this);
    timeline_->onTimeChanged = [this] { controller_->OnTimeChanged(); };
    timeline_->onBtnChecked = [this](int index, bool checked) {
        controller_->OnBtnChecked(index, checked);
        SyncSharedState();
    };
    timeline_->onDrawItem = [this](QPainter* painter, double minuteWidth, double channelHeight) {
        DrawTimelineBars(painter, minuteWidth, channelHeight);
    };
    timeline_->Dress(controller_->Channels());
}

void PlayerDialog::DrawTimelineBars(QPainter* painter, double minuteWidth, double channelHeight) {
    controller_->DrawBars(
        minuteWidth, channelHeight,
        [this](int index) {
            const QImage& picture = recordTypeImages_[std::size_t(index)];
            return picture.isNull() ? -1 : picture.height();
        },
        [this, painter](int index, int x1, int y1, int x2, int y2) {
            painter->drawImage(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), recordTypeImages_[std::size_t(index)]);
        });
}

void PlayerDialog::CreateTooltips() {
    for (const ButtonSpec& spec : kButtons)
        if (spec.tooltip != 0) Button(spec.id)->setToolTip(QString::fromStdString(LoadResString(spec.tooltip)));
    for (int id : kLayoutButtonIds) {
        SkinButton* popupButton = layoutPopup_ ? layoutPopup_->Button(id) : nullptr;
        if (popupButton) popupButton->setToolTip(Button(id)->toolTip());
    }
}

void PlayerDialog::CreateShortcuts() {
    // Keys that players have, as window-wide shortcuts that click the button (so they obey its state).
    auto bind = [this](QKeySequence key, std::function<CommandId()> idFor) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, idFor] {
            const int id = idFor();
            SkinButton* button = Button(id);
            if (button && button->isVisible() && button->isEnabled()) OnCommand(id);
        });
    };
    bind(QKeySequence(Qt::Key_Space), [this] { return controller_->PlayState() == int(PlayMode::Play) ? kStop : kPlay; });
    bind(QKeySequence(Qt::Key_Right), [] { return kFrameForward; });
    bind(QKeySequence(Qt::Key_Left), [] { return kFrameBackward; });
    bind(QKeySequence(Qt::Key_Plus), [] { return kSpeedPlus; });
    bind(QKeySequence(Qt::Key_Equal), [] { return kSpeedPlus; });
    bind(QKeySequence(Qt::Key_Minus), [] { return kSpeedMinus; });
    bind(QKeySequence(Qt::Key_PageUp), [] { return kHourPlus; });
    bind(QKeySequence(Qt::Key_PageDown), [] { return kHourMinus; });
    bind(QKeySequence(Qt::Key_Home), [] { return kFirst; });
    bind(QKeySequence(Qt::Key_End), [] { return kLast; });
}

int PlayerDialog::PlayState() const {
    return QThread::currentThread() == thread() ? controller_->PlayState() : playStateShared_.load();
}

double PlayerDialog::CurrentViewSpeed() const {
    return QThread::currentThread() == thread() ? controller_->CurrentViewSpeed() : viewSpeedShared_.load();
}

void PlayerDialog::SyncSharedState() {
    playStateShared_ = controller_->PlayState();
    viewSpeedShared_ = controller_->CurrentViewSpeed();
}

void PlayerDialog::OnCommand(int id) {
    if (exiting_) return;
    if (controller_->OnCommand(id)) {
        SyncSharedState();
        return;
    }
    switch (id) {
        case kExit: Exit(); return;
        case kExtMenu: ShowExtMenu(); return;
        case 1050: ShowClassicPanel(true); return;
        case 1051: ShowClassicPanel(false); return;
        case 1063: showMinimized(); return;
        case 1065: TogglePanel(calendar_->Popup(), {adjustPanel_, layoutPopup_}); return;
        case 1066: TogglePanel(adjustPanel_, {calendar_->Popup(), layoutPopup_}); return;
        case 1067: TogglePanel(layoutPopup_, {calendar_->Popup(), adjustPanel_}); return;
        case kSetPlayPosition: ShowPlayPositionDialog(); return;
        default: return;  // snapshot, print, backup, volume, mute, smart search, setup, disk search: later
    }
}

void PlayerDialog::ShowClassicPanel(bool calendar) {
    if (extendedMode_) return;
    QWidget* popup = calendar_->Popup();
    Button(1050)->setSkinChecked(calendar);
    Button(1051)->setSkinChecked(!calendar);
    if (calendar) {
        adjustPanel_->hide();
        if (popup && !popup->isVisible()) popup->show();
    } else {
        if (popup) popup->hide();
        if (!adjustPanel_->isVisible()) adjustPanel_->show();
    }
}

void PlayerDialog::TogglePanel(QWidget* show, std::initializer_list<QWidget*> hide) {
    if (!extendedMode_ || show == nullptr) return;
    if (show->isVisible()) {
        show->hide();
        return;
    }
    for (QWidget* other : hide)
        if (other) other->hide();
    show->show();
    show->raise();
    show->activateWindow();
}

void PlayerDialog::OnPopupDeactivated(QWidget* activated, QWidget* popup) {
    // The message's window must still be one of this window's pop-ups before it is touched.
    const bool known = popup != nullptr && (popup == calendar_->Popup() || popup == adjustPanel_ || popup == layoutPopup_);
    if (!extendedMode_ || !known || !popup->isVisible()) return;
    if (activated != nullptr && activated == scanProgress_) {
        popup->activateWindow();
        return;
    }
    popup->hide();
}

void PlayerDialog::ShowExtMenu() {
    if (!extMenu_) return;
    for (QAction* action : extMenu_->actions())
        if (action->data().toInt() == 32774) action->setEnabled(controller_->CheckedCount() >= 1);
    const SkinButton* ext = Button(1038);
    extMenu_->popup(mapToGlobal(QPoint(ext->geometry().right() + 1, ext->geometry().top())));
}

void PlayerDialog::ShowPlayPositionDialog() {
    int hour = 0, minute = 0, second = 0;
    controller_->PlayPositionStart(hour, minute, second);
    SetPlayPositionDialog dialog(this, QTime(hour, minute, second));
    if (dialog.exec() != QDialog::Accepted) return;
    const QTime time = dialog.Time();
    controller_->SetPlayPosition(time.hour(), time.minute(), time.second());
}

void PlayerDialog::ItemFinished(PlayArea*, const RecordItem& item) { controller_->ItemFinished(item); }

QString PlayerDialog::SpeedText() const { return speedDisplay_->text(); }

// PlayerView -------------------------------------------------------------------------------------

SystemTime PlayerDialog::CalendarDay() const { return calendar_->Day(); }
int PlayerDialog::CalendarDayCount() const { return calendar_->DayCount(); }
void PlayerDialog::SetCalendarDayState(uint32_t disabledDays) { calendar_->SetDayState(disabledDays); }
int PlayerDialog::TimelineMinutes() const { return timeline_ ? timeline_->Time() : 0; }
void PlayerDialog::SetTimelineMinutes(int minutes) {
    if (timeline_) timeline_->SetTime(minutes);
}
bool PlayerDialog::ChannelChecked(int index) const { return timeline_ && timeline_->Checked(index); }
void PlayerDialog::SetChannelChecked(int index, bool checked) {
    if (timeline_) timeline_->SetChecked(index, checked);
}
void PlayerDialog::RedrawTimelineBars() {
    if (timeline_) timeline_->RedrawItem();
}
int PlayerDialog::HourDisplay() const { return hourDisplay_->text().toInt(); }
void PlayerDialog::SetHourDisplay(int hour) { hourDisplay_->setText(QString::number(hour)); }
int PlayerDialog::MinuteDisplay() const { return minuteDisplay_->text().toInt(); }
void PlayerDialog::SetMinuteDisplay(int minute) { minuteDisplay_->setText(QString::number(minute)); }

bool PlayerDialog::IsMultiView() const { return !videoFrame_->isHidden(); }

void PlayerDialog::ShowMultiLayout(const Layout& layout) {
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        PlayArea* pane = Pane(i);
        if (pane->parentWidget() != videoFrame_) pane->setParent(videoFrame_);
        if (i < layout.paneCount) {
            const PaneRect& r = layout.rects[std::size_t(i)];
            pane->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            pane->show();
            pane->update();
        } else {
            pane->hide();
        }
    }
    videoFrame_->show();
}

void PlayerDialog::ShowSinglePane(int index, const PaneRect& r) {
    for (int i = 0; i < PlayerController::kPaneCount; ++i) {
        PlayArea* pane = Pane(i);
        if (i != index && pane->parentWidget() == this) pane->hide();  // a pane that was single before
    }
    PlayArea* pane = Pane(index);
    if (pane->parentWidget() != this) pane->setParent(this);
    pane->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    pane->show();
    pane->raise();
    pane->update();
    videoFrame_->hide();
}

void PlayerDialog::HideAllPanes(int focusedPane) {
    videoFrame_->hide();
    if (focusedPane >= 0 && focusedPane < PlayerController::kPaneCount) Pane(focusedPane)->hide();
}

bool PlayerDialog::OnlyOneChecked() const { return Button(1025)->skinChecked(); }
bool PlayerDialog::MixerMuted() const { return mixer_.Muted(); }

void PlayerDialog::ApplyControlStates(const ControlStates& s) {
    auto showIfDressed = [](SkinButton* button, bool show) {
        button->setVisible(show && button->property("dressed").toBool());
    };
    for (int id : {1026, 1023, 1022}) Button(id)->setEnabled(s.zoomSnapshotPrint);
    if (extendedMode_) Button(1064)->setEnabled(s.smartSearch);
    Button(1021)->setSkinChecked(s.muteChecked);
    for (int i = 0; i < 8; ++i) {
        SkinButton* button = extendedMode_ && layoutPopup_ ? layoutPopup_->Button(kLayoutButtonIds[i])
                                                           : Button(kLayoutButtonIds[i]);
        if (button) button->setEnabled(s.layoutButtons[std::size_t(i)]);
    }
    for (int id : kTransportIds) Button(id)->setEnabled(s.transport);
    Button(1016)->setSkinChecked(s.playChecked);
    Button(1019)->setSkinChecked(s.skipForwardChecked);
    Button(1014)->setSkinChecked(s.skipBackwardChecked);
    showIfDressed(Button(1017), s.stopShown);
    showIfDressed(Button(1016), !s.stopShown);
    if (timeline_)
        for (int part = 0; part < 3; ++part) timeline_->EnableCtrl(part, !s.running);
    calendar_->Enable(!s.running);
    for (int id : {1004, 1005, 1006, 1007}) Button(id)->setEnabled(!s.running);
    if (s.running)
        for (int id : {1013, 1020}) Button(id)->setEnabled(false);
    speedDisplay_->setText(QString::fromStdString(s.speedText));
    if (adjustPanel_) adjustPanel_->Enable(s.imageAdjust);
}

void PlayerDialog::ShowScanProgress(int position, int maximum) {
    scanProgress_->SetProgress(position, maximum);
    if (!scanProgress_->isVisible()) scanProgress_->show();
}

void PlayerDialog::HideScanProgress() { scanProgress_->hide(); }

// Events ---------------------------------------------------------------------------------------

bool PlayerDialog::event(QEvent* event) {
    auto* message = dynamic_cast<WindowMessageEvent*>(event);
    if (message == nullptr || exiting_) return QDialog::event(event);
    switch (message->Message()) {
        case kPaneDoubleClick: controller_->OnPaneDoubleClick(int(message->WParam())); break;
        case kPlayerDateSelected: controller_->LoadDayRecords(false); break;
        case kPlayerPopupDeactivated:
            OnPopupDeactivated(reinterpret_cast<QWidget*>(message->WParam()), reinterpret_cast<QWidget*>(message->LParam()));
            break;
        case kPlayerGotoTime: controller_->OnGotoTime(int(message->WParam())); break;
        default: return QDialog::event(event);
    }
    SyncSharedState();
    return true;
}

void PlayerDialog::paintEvent(QPaintEvent* event) {
    if (background_.isNull()) return QDialog::paintEvent(event);
    QPainter painter(this);
    if (logos_[0].isNull()) {
        painter.drawImage(QPoint(0, 0), background_, rect());
        return;
    }
    if (backBuffer_.size() != size()) {
        backBuffer_ = QImage(size(), QImage::Format_RGB32);
        backBuffer_.fill(Qt::black);
        QPainter compose(&backBuffer_);
        compose.drawImage(QPoint(0, 0), background_);
        for (std::size_t i = 0; i < logos_.size(); ++i)
            if (!logos_[i].isNull()) compose.drawImage(logoPositions_[i], logos_[i]);
    }
    painter.drawImage(QPoint(0, 0), backBuffer_);
}

void PlayerDialog::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape do nothing in the main window.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PlayerDialog::closeEvent(QCloseEvent* event) {
    // The window closes only through the exit button (or the program's exit path).
    if (!exiting_) event->ignore();
}

void PlayerDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || exiting_) return;
    if (isActiveWindow()) {
        const int focused = controller_->FocusedPane();
        if (focused >= 0 && focused < PlayerController::kPaneCount) Pane(focused)->MakeActive();
    } else {
        PlayChannel::ClearAudioChannel();
    }
}

void PlayerDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    if (videoFrame_->geometry().contains(event->position().toPoint()))
        QCoreApplication::postEvent(this, new WindowMessageEvent(kPaneDoubleClick, controller_->FocusedPane(), 0));
    event->accept();
}

void PlayerDialog::Exit() {
    if (exiting_) return;
    exiting_ = true;
    hide();
    playClock_.stop();
    deferredSeek_.stop();
    controller_->SetPanes({});
    adapters_.clear();
    for (auto& pane : panes_) {
        if (!pane) continue;
        pane->CloseFile();
        pane->Channel().Destroy();  // joins its decode thread
        pane.reset();
    }
    ZoomTracker::SetPanCursor(std::nullopt);
    controller_->DestroyChannelList();
    background_ = backBuffer_ = paneImage_ = QImage();
    for (QImage& image : recordTypeImages_) image = QImage();
    for (QImage& image : logos_) image = QImage();
    volumeImages_.clear();
    if (calendar_) calendar_->UnInit();
    // The pop-ups go with the window.
    QDialog::done(QDialog::Rejected);
}

}  // namespace kestrel
