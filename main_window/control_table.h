// Every control of the main window and of its pop-ups, described once: its id, its skin key prefix, its
// kind, the window it lives in for each skin mode, its tooltip string and its keyboard shortcuts. The
// window, the pop-ups, the skin preview tool and the tests all iterate this table.
#pragma once

#include <QtCore/qnamespace.h>

#include <array>

namespace kestrel {

// The control ids of the main window (dialog 102), its pop-ups and its Ext menu.
enum ControlId : int {
    kTimeline = 1000,
    kHourReadOut = 1002,
    kMinuteReadOut = 1003,
    kHourPlus = 1004,
    kHourMinus = 1005,
    kMinutePlus = 1006,
    kMinuteMinus = 1007,
    kSpeedReadOut = 1008,
    kSpeedMinus = 1009,
    kSpeedPlus = 1010,
    kVolumeSlider = 1011,
    kExit = 1012,
    kFirst = 1013,
    kSkipBackward = 1014,
    kFrameBackward = 1015,
    kPlay = 1016,
    kStop = 1017,
    kFrameForward = 1018,
    kSkipForward = 1019,
    kLast = 1020,
    kMute = 1021,
    kPrint = 1022,
    kSnapshot = 1023,
    kBackup = 1024,
    kOnlyOne = 1025,
    kZoom = 1026,
    kLayout4 = 1027,
    kLayout6 = 1028,
    kLayout9 = 1029,
    kLayout10 = 1030,
    kLayout13 = 1031,
    kLayout16 = 1032,
    kVideoFrame = 1033,
    kLayout25 = 1035,
    kLayout1 = 1036,
    kScanProgressBar = 1037,
    kExtMenu = 1038,
    kPlayPositionPicker = 1039,
    kShowCalendar = 1050,
    kShowAdjust = 1051,
    kVolumeMinus = 1059,
    kVolumePlus = 1060,
    kVolumePicture = 1062,
    kMinimise = 1063,
    kSmartSearch = 1064,
    kExtCalendar = 1065,
    kExtAdjust = 1066,
    kExtLayout = 1067,
    // The adjustment panel is a window of its own that numbers its buttons 1052..1060, so its last two
    // share their numbers with the main window's volume buttons.
    kBrightnessMinus = 1052,
    kBrightnessPlus = 1053,
    kContrastMinus = 1054,
    kContrastPlus = 1055,
    kSharpnessMinus = 1056,
    kSharpnessPlus = 1057,
    kMirror = 1058,
    kNegative = 1059,
    kAdjustDefault = 1060,
    // The Ext menu's commands.
    kSearchDisk = 32771,
    kSeePicture = 32772,
    kSetup = 32773,
    kSetPlayPosition = 32774,
    kStretchToPane = 32790,  // a check item: pictures stretched to their panes instead of their own shape
    kFullScreen = 32791,     // also F11
    kEvidenceSheet = 32792,
    // Commands of the keyboard alone (kKeyCommands).
    kStepForward = 1080,
    kStepBackward = 1081,
    kKeyFrameBackward = 1082,
    kPlayOrStop = 1100,
    kNextChannel = 1101,
    kPreviousChannel = 1102,
    kNextDay = 1103,
    kPreviousDay = 1104,
    kShowKeys = 1105,
    // The day and picture-time read-outs (the time opens Set Play Position when clicked).
    kDayReadOut = 1110,
    kPictureTimeReadOut = 1111,
    kFrameReadOut = 1112,
    kZoomToWhole = 1090,  // every zoomed pane back to its whole picture
    // Escape in the main window or full screen (a key event, not a shortcut, so that the pop-ups and
    // dialogs keep their own Escape): leaves full screen, else as kZoomToWhole.
    kEscapeKey = 1091,
};

// How a control is built and which skin keys follow its prefix.
enum class ControlKind {
    Button,        // prefix_x, prefix_y, prefix_image
    RepeatButton,  // a button that repeats its command while held
    CheckStyle,    // a button that shows a checked state
    Slider,        // prefix_x, prefix_y, prefix_back, prefix_thumb, prefix_thumb_mask
    Picture,       // prefix_x, prefix_y, prefix_count and the numbered pictures
    ReadOut,       // a text box: prefix_x, _y, _cx, _cy, font, text and back colours
    Area,          // a rectangle: prefix_x, _y, _cx, _cy
};

// The window a control lives in; None: the control is not shown in that skin mode.
enum class ControlWindow { None, Main, LayoutPopup, AdjustPanel };

// The skin's Flag: 1 is the extended mode, anything else the classic one.
enum class SkinMode { Classic, Extended };
constexpr SkinMode SkinModeOfFlag(int flag) { return flag == 1 ? SkinMode::Extended : SkinMode::Classic; }

// Controls whose states the window applies as a group (ControlStates).
enum class ControlGroup { None, Clock, Transport, Layout };

struct ControlInfo {
    int id = 0;
    const char* prefix = nullptr;
    ControlKind kind = ControlKind::Button;
    ControlWindow classic = ControlWindow::None;
    ControlWindow extended = ControlWindow::None;
    int tooltip = 0;  // string id, 0: none
    ControlGroup group = ControlGroup::None;
    std::array<int, 2> keys{};  // Qt::Key values of its shortcuts, 0: none

    constexpr ControlWindow WindowIn(SkinMode mode) const {
        return mode == SkinMode::Extended ? extended : classic;
    }
    constexpr bool IsButton() const {
        return kind == ControlKind::Button || kind == ControlKind::RepeatButton ||
               kind == ControlKind::CheckStyle;
    }
};

// A key with a modifier, as one int (what QKeySequence takes).
inline constexpr int kCtrl = int(Qt::ControlModifier);
inline constexpr int kShift = int(Qt::ShiftModifier);

namespace control_rows {
constexpr ControlKind kBtn = ControlKind::Button, kRepeat = ControlKind::RepeatButton,
                      kCheck = ControlKind::CheckStyle, kSlider = ControlKind::Slider,
                      kPicture = ControlKind::Picture, kText = ControlKind::ReadOut,
                      kArea = ControlKind::Area;
constexpr ControlWindow kM = ControlWindow::Main, kL = ControlWindow::LayoutPopup,
                        kA = ControlWindow::AdjustPanel, kNo = ControlWindow::None;
constexpr ControlGroup kNone = ControlGroup::None, kClock = ControlGroup::Clock,
                       kTransport = ControlGroup::Transport, kLayout = ControlGroup::Layout;

// id, prefix, kind, window in the classic mode, window in the extended mode, tooltip, group, shortcuts.
// The buttons come first, in the order of the skin key catalogue's button prefixes.
// clang-format off
inline constexpr ControlInfo kControls[] = {
    // PageDown is the next hour and PageUp the previous one, as media players page to the next chapter.
    {kHourPlus,        "btn_hour_add",        kRepeat,  kM,  kM,  33, kClock,     {Qt::Key_PageDown}},
    {kHourMinus,       "btn_hour_dec",        kRepeat,  kM,  kM,  34, kClock,     {Qt::Key_PageUp}},
    {kMinutePlus,      "btn_minute_add",      kRepeat,  kM,  kM,  31, kClock,     {}},
    {kMinuteMinus,     "btn_minute_dec",      kRepeat,  kM,  kM,  32, kClock,     {}},
    {kSpeedPlus,       "btn_speed_add",       kBtn,     kM,  kM,  29, kNone,      {Qt::Key_Plus, Qt::Key_Equal}},
    {kSpeedMinus,      "btn_speed_dec",       kBtn,     kM,  kM,  30, kNone,      {Qt::Key_Minus}},
    {kMinimise,        "btn_mini",            kBtn,     kM,  kM,  64, kNone,      {}},
    {kFirst,           "btn_p_first",         kBtn,     kM,  kM,  25, kTransport, {Qt::Key_Home}},
    {kSkipBackward,    "btn_p_skipback",      kCheck,   kM,  kM,  22, kTransport, {}},
    // Left steps back exactly one picture, as the button does; Shift+Left is the key-frame jump.
    {kFrameBackward,   "btn_p_frameback",     kBtn,     kM,  kM,  27, kTransport, {Qt::Key_Left}},
    // Space is kPlayOrStop's (kKeyCommands): it stops every playing state, reverse play included.
    {kPlay,            "btn_p_play",          kCheck,   kM,  kM,  23, kTransport, {}},
    {kStop,            "btn_p_stop",          kBtn,     kM,  kM,  20, kTransport, {}},
    {kFrameForward,    "btn_p_framefor",      kBtn,     kM,  kM,  26, kTransport, {Qt::Key_Right}},
    {kSkipForward,     "btn_p_skipfor",       kCheck,   kM,  kM,  21, kTransport, {}},
    {kLast,            "btn_p_last",          kBtn,     kM,  kM,  24, kTransport, {Qt::Key_End}},
    {kLayout1,         "btn_chn_1",           kBtn,     kM,  kL,   6, kLayout,    {}},
    {kLayout4,         "btn_chn_4",           kBtn,     kM,  kL,   7, kLayout,    {}},
    {kLayout6,         "btn_chn_6",           kBtn,     kM,  kL,   8, kLayout,    {}},
    {kLayout9,         "btn_chn_9",           kBtn,     kM,  kL,   9, kLayout,    {}},
    {kLayout10,        "btn_chn_10",          kBtn,     kM,  kL,  11, kLayout,    {}},
    {kLayout13,        "btn_chn_13",          kBtn,     kM,  kL,  12, kLayout,    {}},
    {kLayout16,        "btn_chn_16",          kBtn,     kM,  kL,  13, kLayout,    {}},
    {kLayout25,        "btn_chn_24",          kBtn,     kM,  kL,  14, kLayout,    {}},
    {kExit,            "btn_exit",            kBtn,     kM,  kM,  28, kNone,      {}},
    {kMute,            "btn_mute",            kCheck,   kM,  kM,  18, kNone,      {}},
    {kPrint,           "btn_print",           kBtn,     kM,  kM,  16, kNone,      {kCtrl | Qt::Key_P}},
    {kBackup,          "btn_backup",          kBtn,     kM,  kM,  19, kNone,      {}},
    {kSnapshot,        "btn_snapshot",        kBtn,     kM,  kM,  15, kNone,      {Qt::Key_S}},
    {kOnlyOne,         "btn_onlyone",         kCheck,   kM,  kM,  17, kNone,      {}},
    {kZoom,            "btn_zoom",            kBtn,     kM,  kM,  10, kNone,      {}},
    {kExtMenu,         "btn_ext",             kBtn,     kM,  kM,  35, kNone,      {}},
    {kShowCalendar,    "btn_calendar",        kCheck,   kM,  kNo, 60, kNone,      {}},
    {kShowAdjust,      "btn_magic",           kCheck,   kM,  kNo, 61, kNone,      {}},
    {kVolumeMinus,     "btn_VolumeDec",       kBtn,     kM,  kM,  37, kNone,      {}},
    {kVolumePlus,      "btn_VolumeAdd",       kBtn,     kM,  kM,  38, kNone,      {}},
    {kSmartSearch,     "btn_smartsearch",     kBtn,     kNo, kM,  63, kNone,      {}},
    {kExtLayout,       "btn_ext_wndmode",     kBtn,     kNo, kM,  62, kNone,      {}},
    {kExtAdjust,       "btn_ext_magic",       kBtn,     kNo, kM,  61, kNone,      {}},
    {kExtCalendar,     "btn_ext_calendar",    kBtn,     kNo, kM,  60, kNone,      {}},
    {kBrightnessMinus, "magic_btn_brightdec", kBtn,     kA,  kA,  40, kNone,      {}},
    {kBrightnessPlus,  "magic_btn_brightadd", kBtn,     kA,  kA,  39, kNone,      {}},
    {kContrastMinus,   "magic_btn_contrdec",  kBtn,     kA,  kA,  42, kNone,      {}},
    {kContrastPlus,    "magic_btn_contradd",  kBtn,     kA,  kA,  41, kNone,      {}},
    {kSharpnessMinus,  "magic_btn_sharpdec",  kBtn,     kA,  kA,  44, kNone,      {}},
    {kSharpnessPlus,   "magic_btn_sharpadd",  kBtn,     kA,  kA,  43, kNone,      {}},
    {kMirror,          "magic_btn_mirror",    kBtn,     kA,  kA,  45, kNone,      {}},
    {kNegative,        "magic_btn_circ",      kBtn,     kA,  kA,  46, kNone,      {}},
    {kAdjustDefault,   "magic_btn_default",   kBtn,     kA,  kA,  47, kNone,      {}},
    {kHourReadOut,     "info_hour",           kText,    kM,  kM,   0, kNone,      {}},
    {kMinuteReadOut,   "info_minute",         kText,    kM,  kM,   0, kNone,      {}},
    {kSpeedReadOut,    "info_speed",          kText,    kM,  kM,   0, kNone,      {}},
    {kDayReadOut,      "info_day",            kText,    kM,  kM,   0, kNone,      {}},
    {kPictureTimeReadOut, "info_time",        kText,    kM,  kM,   0, kNone,      {}},
    {kFrameReadOut,    "info_frame",          kText,    kM,  kM,   0, kNone,      {}},
    {kVideoFrame,      "play_area",           kArea,    kM,  kM,   0, kNone,      {}},
    {kVolumeSlider,    "volume",              kSlider,  kM,  kM,   0, kNone,      {}},
    {kVolumePicture,   "imgVolume",           kPicture, kM,  kM,   0, kNone,      {}},
    {kTimeline,        "search",              kArea,    kM,  kM,   0, kNone,      {}},
};
// clang-format on
}  // namespace control_rows

using control_rows::kControls;

// Commands that keys give without a control of their own in the window: one exact frame forward and
// back on the keys media players use for it, the jump back to the previous key frame (Shift+Left), and
// the keys of the daily work. A layout key works in both skin modes (the extended one keeps the layout
// buttons in a pop-up). The key help (F1) lists every row: `text` is a string id, 0 for the tooltip of
// the control with the same id.
struct KeyCommand {
    int id = 0;
    int key = 0;   // a Qt::Key value, with kCtrl or kShift
    int text = 0;  // string id of what it does; 0: the tooltip of control `id`
};
inline constexpr KeyCommand kKeyCommands[] = {
    {kStepForward, Qt::Key_Period, 112},
    {kStepBackward, Qt::Key_Comma, 113},
    {kKeyFrameBackward, kShift | Qt::Key_Left, 116},
    {kPlayOrStop, Qt::Key_Space, 107},
    {kLayout1, Qt::Key_1},
    {kLayout4, Qt::Key_2},
    {kLayout6, Qt::Key_3},
    {kLayout9, Qt::Key_4},
    {kLayout10, Qt::Key_5},
    {kLayout13, Qt::Key_6},
    {kLayout16, Qt::Key_7},
    {kLayout25, Qt::Key_8},
    {kNextChannel, Qt::Key_Down, 103},
    {kPreviousChannel, Qt::Key_Up, 104},
    {kPreviousDay, kCtrl | Qt::Key_PageUp, 105},
    {kNextDay, kCtrl | Qt::Key_PageDown, 106},
    {kSetPlayPosition, kCtrl | Qt::Key_G, 148},
    {kShowKeys, Qt::Key_F1, 111},
    {kFullScreen, Qt::Key_F11, 109},
    {kZoomToWhole, Qt::Key_0, 110},
};

// Keys that the window handles as key events rather than shortcuts (Escape: leaving full screen, or the
// whole picture again; the pop-ups and dialogs keep their own Escape), listed by the key help with the
// rest.
struct ListedKey {
    int key = 0;
    int text = 0;  // string id
};
inline constexpr ListedKey kListedKeys[] = {
    {Qt::Key_Escape, 110},
};

// Speed +'s tooltip (string id) while the bound of the checked channels keeps the speed below the
// fastest one: "%d" is the number of checked channels, "%s" the bound's speed.
inline constexpr int kSpeedPlusAtBoundTooltip = 65;

// The row of a control in a window (the same id may number controls of different windows).
constexpr const ControlInfo* FindControl(int id, ControlWindow window = ControlWindow::Main) {
    for (const ControlInfo& row : kControls)
        if (row.id == id && (row.classic == window || row.extended == window)) return &row;
    return nullptr;
}

}  // namespace kestrel
