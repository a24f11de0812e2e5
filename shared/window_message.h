// Messages between the program's windows: a QEvent whose type is the message number, carrying the two
// message parameters. Posted with QCoreApplication::postEvent, which is thread-safe and owns the event.
#pragma once

#include <QEvent>

#include <cstdint>

namespace kestrel {

// The message numbers that cross subsystems.
inline constexpr int kPaneRecordEnd = 0x438;            // decode channel -> pane; lParam 1 end, 0 beginning
inline constexpr int kPaneDoubleClick = 0x6943;         // bound pane -> main window; wParam pane index
inline constexpr int kPlayerDateSelected = 0x1A2E;      // calendar pop-up -> main window
inline constexpr int kPlayerPopupDeactivated = 0x20FE;  // pop-up -> main window (extended skin mode)
inline constexpr int kPlayerGotoTime = 0x0C4A;          // smart search -> main window; wParam seconds of day
inline constexpr int kSmartSearchDone = 0x0C49;         // smart-search worker -> its wait dialog
inline constexpr int kSkinScroll = 0xCB8;               // skinned scroll bar -> parent; wParam position

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(int message, intptr_t wParam = 0, intptr_t lParam = 0)
        : QEvent(static_cast<QEvent::Type>(message)), wParam_(wParam), lParam_(lParam) {}

    int Message() const { return static_cast<int>(type()); }
    intptr_t WParam() const { return wParam_; }
    intptr_t LParam() const { return lParam_; }

private:
    intptr_t wParam_ = 0;
    intptr_t lParam_ = 0;
};

}  // namespace kestrel
