// Messages between the program's windows: QEvents whose type is the message number, each carrying its
// own typed values. Posted with QCoreApplication::postEvent, which is thread-safe and owns the event.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

namespace kestrel {

// The message numbers that cross subsystems.
inline constexpr int kPaneRecordEnd = 0x438;            // decode channel -> pane
inline constexpr int kPaneDoubleClick = 0x6943;         // bound pane -> main window
inline constexpr int kPlayerDateSelected = 0x1A2E;      // calendar pop-up -> main window
inline constexpr int kPlayerPopupDeactivated = 0x20FE;  // pop-up -> main window (extended skin mode)
inline constexpr int kPlayerGotoTime = 0x0C4A;          // smart search -> main window
inline constexpr int kSmartSearchDone = 0x0C49;         // smart-search worker -> its wait dialog
inline constexpr int kSkinScroll = 0xCB8;               // skinned scroll bar -> parent

// What every message has: its number, which is also its event type.
class WindowMessageEvent : public QEvent {
public:
    int Message() const { return static_cast<int>(type()); }

protected:
    explicit WindowMessageEvent(int message) : QEvent(static_cast<QEvent::Type>(message)) {}
};

// The decode channel reached the end (direction 1) or the beginning (0) of its file.
class RecordEndMessage final : public WindowMessageEvent {
public:
    explicit RecordEndMessage(int direction) : WindowMessageEvent(kPaneRecordEnd), direction_(direction) {}
    int Direction() const { return direction_; }

private:
    int direction_ = 0;
};

// A pane was double-clicked.
class PaneDoubleClickMessage final : public WindowMessageEvent {
public:
    explicit PaneDoubleClickMessage(int pane) : WindowMessageEvent(kPaneDoubleClick), pane_(pane) {}
    int Pane() const { return pane_; }

private:
    int pane_ = 0;
};

// The calendar's selected day changed.
class DateSelectedMessage final : public WindowMessageEvent {
public:
    DateSelectedMessage() : WindowMessageEvent(kPlayerDateSelected) {}
};

// A pop-up lost the activation to `activated` (null: no window of this program). Both are guarded
// pointers: a window deleted before the message is handled reads as null.
class PopupDeactivatedMessage final : public WindowMessageEvent {
public:
    PopupDeactivatedMessage(QObject* activated, QObject* popup)
        : WindowMessageEvent(kPlayerPopupDeactivated), activated_(activated), popup_(popup) {}
    QObject* Activated() const { return activated_; }
    QObject* Popup() const { return popup_; }

private:
    QPointer<QObject> activated_;
    QPointer<QObject> popup_;
};

// Play from this second of the calendar's day.
class GotoTimeMessage final : public WindowMessageEvent {
public:
    explicit GotoTimeMessage(int secondsOfDay)
        : WindowMessageEvent(kPlayerGotoTime), secondsOfDay_(secondsOfDay) {}
    int SecondsOfDay() const { return secondsOfDay_; }

private:
    int secondsOfDay_ = 0;
};

}  // namespace kestrel
