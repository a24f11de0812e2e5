// Control ids of the main window's commands (the ids of dialog 102 and of the layout pop-up).
#pragma once

namespace kestrel {

enum CommandId : int {
    kHourPlus = 1004,
    kHourMinus = 1005,
    kMinutePlus = 1006,
    kMinuteMinus = 1007,
    kSpeedMinus = 1009,
    kSpeedPlus = 1010,
    kExit = 1012,
    kFirst = 1013,
    kSkipBackward = 1014,
    kFrameBackward = 1015,
    kPlay = 1016,
    kStop = 1017,
    kFrameForward = 1018,
    kSkipForward = 1019,
    kLast = 1020,
    kOnlyOne = 1025,
    kZoom = 1026,
    kLayout4 = 1027,
    kLayout6 = 1028,
    kLayout9 = 1029,
    kLayout10 = 1030,
    kLayout13 = 1031,
    kLayout16 = 1032,
    kLayout25 = 1035,
    kLayout1 = 1036,
    kExtMenu = 1038,
    kSetPlayPosition = 32774,
};

}  // namespace kestrel
