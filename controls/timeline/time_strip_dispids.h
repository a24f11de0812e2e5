// The automation interface of the timeline control TimeStrip: its class, DISPIDs and events.
#pragma once

namespace kestrel::timestrip {

inline constexpr char kClassId[] = "{7A7392FF-FA30-4A4E-880E-D58C81D2FB33}";
inline constexpr char kClassName[] = "TimeStrip";
inline constexpr char kFileName[] = "TimeStrip.ocx";
inline constexpr int kVersion = 106;

enum Property {
    BtnX1 = 1,
    BtnX2,
    BtnY1,
    BtnY2,
    BtnImage,
    BtnTextColor,
    BtnCount,
    BtnFontHeight,
    BtnFontWeight,
    BtnFontName,
    BtnFontCharSet,
    TimeX1,
    TimeX2,
    TimeY1,
    TimeY2,
    TimeImage,
    TimeTextColor,
    TimeFontHeight,
    TimeFontWeight,
    TimeFontName,
    TimeFontCharSet,
    MainX1,
    MainX2,
    MainY1,
    MainY2,
    MainClrBack,
    MainClrSelect,
    MainClrTick,
    MainClrThumb,
    HorzBarX1,
    HorzBarX2,
    HorzBarY1,
    HorzBarY2,
    HorzBarImageBack,
    HorzBarImageBtn1,
    HorzBarImageBtn2,
    HorzBarImageThumb,
    VertBarX1,
    VertBarX2,
    VertBarY1,
    VertBarY2,
    VertBarImageBack,
    VertBarImageBtn1,
    VertBarImageBtn2,
    VertBarImageThumb,
    ImageBack,
    VertBarImageThumbMask,
    HorzBarImageThumbMask  // 48
};

enum Method {
    Init = 49,
    UnInit,
    UpdateUI,
    BtnSetText,
    SetTime,
    GetTime,
    GetBtnChecked,
    SetBtnChecked,
    DrawRect,
    EnableCtrl,
    GetVersion,
    SetBtnTooltip,
    RedrawItem  // 61
};

enum Event { OnTimeChanged = 1, OnBtnChecked = 2, OnDrawItem = 3 };

// EnableCtrl indexes.
enum Area { MainArea = 0, RulerArea = 1, ButtonArea = 2, HorzBarArea = 3, VertBarArea = 4 };

inline constexpr int kMaxButtons = 32;
inline constexpr int kFirstButtonId = 5678;
inline constexpr int kFirstAreaId = 8976;  // main, ruler, buttons, horizontal bar, vertical bar
inline constexpr int kMinutesPerDay = 1440;

}  // namespace kestrel::timestrip
