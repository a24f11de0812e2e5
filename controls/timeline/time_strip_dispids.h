// The automation interface of the timeline control TimeStrip: its class, DISPIDs and events.
#pragma once

namespace kestrel::timestrip {

inline constexpr char kClassId[] = "{7A7392FF-FA30-4A4E-880E-D58C81D2FB33}";
inline constexpr char kClassName[] = "TimeStrip";
inline constexpr char kFileName[] = "TimeStrip.ocx";
// 107: seconds, the continuous zoom and scrubbing (methods 62..66, events 4 and 5).
// 108: hover texts (methods 67 and 68), the time under the pointer on the ruler, the wheel over the
// channel buttons, the wide cursor with its handle.
inline constexpr int kVersion = 108;
// The first version with seconds (methods 62..66, events 4 and 5): a host asks GetVersion for it.
inline constexpr int kSecondsVersion = 107;
// The first version with hover texts (methods 67 and 68).
inline constexpr int kTipsVersion = 108;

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
    RedrawItem,  // 61
    // Seconds of the day: the cursor (SetTimeSec scrolls it into view and fires nothing, like SetTime;
    // both leave the cursor alone while it is being dragged).
    SetTimeSec,  // 62 (second) -> bool
    GetTimeSec,  // 63 () -> int
    // DrawRect to the second: [beginSecond, endSecond).
    DrawRectSec,  // 64 (painter, color, channel, beginSecond, endSecond)
    // The zoom: the seconds the main area spans, from 86400 (the whole day) down to 120.
    GetShownSeconds,  // 65 () -> int
    SetShownSeconds,  // 66 (seconds) -> bool; the second at the centre of the view stays there
    // The text shown while the pointer rests on a channel's row between beginSecond and endSecond
    // (inclusive; at the fixed zoom levels, which draw whole minutes, their whole minutes). Given while
    // the grid is drawn (OnDrawItem): every rebuild of the grid starts a new set.
    SetItemTip,  // 67 (channel, beginSecond, endSecond, text) -> bool
    // The tooltip of the channel header (the button panel and the corner around it): the bars' legend.
    SetLegend  // 68 (text) -> bool
};

// OnTimeChanged (minute) fires whenever the minute under the pointer changes, as it always did.
// OnScrub (second) fires while the cursor is dragged, at every change of the second under the pointer;
// OnTimeSecChanged (second) fires once a person has chosen a time: the button's release in the main
// area (after a click or a drag), a click on the ruler, a zoom double-click.
enum Event { OnTimeChanged = 1, OnBtnChecked = 2, OnDrawItem = 3, OnScrub = 4, OnTimeSecChanged = 5 };

// EnableCtrl indexes.
enum Area { MainArea = 0, RulerArea = 1, ButtonArea = 2, HorzBarArea = 3, VertBarArea = 4 };

inline constexpr int kMaxButtons = 32;
inline constexpr int kFirstButtonId = 5678;
inline constexpr int kFirstAreaId = 8976;  // main, ruler, buttons, horizontal bar, vertical bar
inline constexpr int kMinutesPerDay = 1440;
inline constexpr int kSecondsPerDay = 86400;

}  // namespace kestrel::timestrip
