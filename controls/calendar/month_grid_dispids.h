// The automation interface of the calendar control MonthGrid: its class, DISPIDs and event.
#pragma once

namespace kestrel::monthgrid {

// Names the calendar control across the module boundary: the class id that CMonthGrid::Create
// looks up in the registry, its class and file names, and the number GetVersion returns. Property,
// method and event DISPIDs follow. Properties run 1..43 and methods continue from 44, so the two
// share one number space without overlap, while events are numbered on their own.
inline constexpr char kClassId[] = "{D5360ED1-FF03-436B-B751-3E3684F5118D}";
inline constexpr char kClassName[] = "MonthGrid";
inline constexpr char kFileName[] = "MonthGrid.ocx";
inline constexpr int kVersion = 107;

enum Property {
    ImageBack = 1,
    MainAreaX,
    MainAreaY,
    MainAreaCX,
    MainAreaCY,
    GridColor,
    WeekColor,
    DayColor,
    SelTextColor,
    SelBackColor,
    DayDisableColor,
    WeekFontWidth,
    WeekFontHeight,
    WeekFontWeight,
    WeekFontName,
    DayFontWidth,
    DayFontHeight,
    DayFontWeight,
    DayFontName,
    GridShow,
    TitleX,
    TitleY,
    TitleCX,
    TitleCY,
    TitleFontWidth,
    TitleFontHeight,
    TitleFontWeight,
    TitleFontName,
    TitleTextColor,
    ImageDay,
    ImageDaySel,
    ImageDayDisable,
    ImageToday,
    ImageTodaySel,
    WeekShow,
    Btn1X,
    Btn1Y,
    Btn1Image,
    Btn2X,
    Btn2Y,
    Btn2Image,
    BtnRepeatTime,
    DayShadowEnable  // 43
};

enum Method {
    Init = 44,
    UnInit,
    UpdateUI,
    SetCurSel,
    GetCurYear,
    GetCurMonth,
    GetCurDay,
    SetDayState,
    GetDayState,
    GetVersion,
    Enable,
    GetDayCount  // 55
};

// Event DISPIDs are a separate space, seen only by the event sink, so SelChange can reuse 1.
enum Event { SelChange = 1 };

// SelBackColor value that means "no fill".
inline constexpr int kNoSelectionFill = 0x123456;
// Child ids of the month buttons.
inline constexpr int kPreviousMonthButton = 4390;
inline constexpr int kNextMonthButton = 4391;

}  // namespace kestrel::monthgrid
