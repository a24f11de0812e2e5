/*
 * Wraps a `CTimeStrip` and a `CalendarPopup`'s `CMonthGrid` behind small classes that keep the
 * controls in an `Impl`. The timeline reads the control's version once and then decides which
 * signals are forwarded and which calls pass through. Older controls fall back to whole minutes, a
 * whole-day span and no hover texts. Signals are forwarded to the public `std::function` members
 * only when those are set. The calendar remembers whether `createCalendar` succeeded; if it did
 * not, `Day` and `DayCount` answer from today's date.
 */
#include "timeline_calendar_wrappers.h"

#include <QDate>
#include <QPainter>

#include "calendar_popup.h"
#include "popups.h"
#include "skin_profile.h"
#include "time_strip_wrapper.h"

namespace kestrel {

// Timeline -----------------------------------------------------------------------------------------

struct PlayerTimeline::Impl {
    CTimeStrip control;
    bool seconds = false;  // the control tells seconds (OnScrub, OnTimeSecChanged)
    bool tips = false;     // the control takes hover texts
};

PlayerTimeline::PlayerTimeline(QWidget* parent) : impl_(std::make_unique<Impl>()) {
    impl_->control.Create(parent, QRect(), kTimeline);
    // Both flags are fixed here, and every later call chooses its path from them.
    impl_->seconds = impl_->control.GetVersion() >= timestrip::kSecondsVersion;
    impl_->tips = impl_->control.GetVersion() >= timestrip::kTipsVersion;
    QObject::connect(&impl_->control, &CTimeStrip::OnTimeChanged, [this](int) {
        // With a seconds control, the time change reaches the owner through `OnTimeSecChanged` and
        // `onTimeChosen`, so the minute signal is dropped to avoid reporting the same change
        // twice.
        if (!impl_->seconds && onTimeChanged) onTimeChanged();
    });
    // `onScrub` and `onTimeChosen` are connected whatever the version. Only the control decides
    // whether these signals ever fire.
    QObject::connect(&impl_->control, &CTimeStrip::OnScrub, [this](int second) {
        if (onScrub) onScrub(second);
    });
    QObject::connect(&impl_->control, &CTimeStrip::OnTimeSecChanged, [this](int second) {
        if (onTimeChosen) onTimeChosen(second);
    });
    QObject::connect(&impl_->control, &CTimeStrip::OnBtnChecked, [this](int index, bool checked) {
        if (onBtnChecked) onBtnChecked(index, checked);
    });
    // Synchronous: the bars are drawn while the timeline rebuilds its grid image.
    QObject::connect(&impl_->control, &CTimeStrip::OnDrawItem,
                     [this](QPainter* painter, double minuteWidth, double channelHeight) {
                         if (onDrawItem) onDrawItem(painter, minuteWidth, channelHeight);
                     });
}

PlayerTimeline::~PlayerTimeline() = default;

void PlayerTimeline::Dress(KeyedTable<ChannelRecord>& channels) {
    CTimeStrip& c = impl_->control;
    // `Init` comes before the geometry and the skin properties. `ShowChannels` last sets the
    // button count from the same channel count passed to `DressTimeStrip`.
    c.Init();
    if (QWidget* widget = c.widget())
        widget->setGeometry(ReadSkinInt(u"search_x"), ReadSkinInt(u"search_y"), ReadSkinInt(u"search_cx"),
                            ReadSkinInt(u"search_cy"));
    DressTimeStrip(c, channels.GetCount());
    ShowChannels(channels);
}

void PlayerTimeline::ShowChannels(KeyedTable<ChannelRecord>& channels) {
    CTimeStrip& c = impl_->control;
    const int count = channels.GetCount();
    // The button count is set and `UpdateUI` called before any per-button text, so indices 0 to
    // count-1 exist when the loop addresses them.
    c.SetNumber(timestrip::BtnCount, count);
    c.UpdateUI();
    for (int i = 0; i < count; ++i) {
        const ChannelRecord* record = channels.ValueAt(i);
        // A null record leaves its button in place with whatever text it already had.
        if (record == nullptr) continue;
        c.SetBtnTooltip(i, QString::fromStdString(record->TooltipText()));
        c.BtnSetText(i, QString::fromStdString(record->ButtonText()));
    }
}

int PlayerTimeline::Time() const { return impl_->control.GetTime(); }
void PlayerTimeline::SetTime(int minutes) { impl_->control.SetTime(minutes); }
int PlayerTimeline::Seconds() const {
    // Without seconds support, the value comes from the minute: minute 605 reads as 36300.
    return impl_->seconds ? impl_->control.GetTimeSec() : impl_->control.GetTime() * 60;
}
void PlayerTimeline::SetSeconds(int seconds) {
    if (impl_->seconds)
        impl_->control.SetTimeSec(seconds);
    else
        impl_->control.SetTime(seconds / 60);
}
int PlayerTimeline::ShownSeconds() const { return impl_->seconds ? impl_->control.GetShownSeconds() : 86400; }
void PlayerTimeline::SetShownSeconds(int seconds) {
    // An older control ignores this, and `ShownSeconds` keeps answering 86400.
    if (impl_->seconds) impl_->control.SetShownSeconds(seconds);
}
bool PlayerTimeline::Checked(int index) const { return impl_->control.GetBtnChecked(index); }
void PlayerTimeline::SetChecked(int index, bool checked) { impl_->control.SetBtnChecked(index, checked); }
void PlayerTimeline::RedrawItem() { impl_->control.RedrawItem(); }
void PlayerTimeline::EnableCtrl(int part, bool enable) { impl_->control.EnableCtrl(part, enable); }
void PlayerTimeline::SetItemTip(int channel, int beginSecond, int endSecond, const QString& text) {
    // Without tips support, the text is silently discarded.
    if (impl_->tips) impl_->control.SetItemTip(channel, beginSecond, endSecond, text);
}
void PlayerTimeline::SetLegend(const QString& text) {
    if (impl_->tips) impl_->control.SetLegend(text);
}

// Calendar -----------------------------------------------------------------------------------------

struct PlayerCalendar::Impl {
    explicit Impl(QWidget* owner, bool extendedMode) : popup(new CalendarPopup(owner, extendedMode)) {}
    CalendarPopup* popup;  // owned by the main window
    bool created = false;
};

PlayerCalendar::PlayerCalendar(QWidget* owner, bool extendedMode)
    : impl_(std::make_unique<Impl>(owner, extendedMode)) {
    // The pop-up is hidden before the calendar inside it is created, so it does not appear until
    // it is anchored and shown elsewhere.
    impl_->popup->hide();
    // This result is the only thing `Day` and `DayCount` test before reading the grid.
    impl_->created = impl_->popup->createCalendar();  // the pop-up posts the picked day to its owner
}

PlayerCalendar::~PlayerCalendar() = default;

QWidget* PlayerCalendar::Popup() const { return impl_->popup; }

void PlayerCalendar::Dress() {
    CMonthGrid& c = impl_->popup->calendar();
    c.Init();
    // The widget starts at zero size. After `DressMonthGrid` and `UpdateUI`, the pop-up takes
    // whatever size the control gave its widget.
    if (QWidget* widget = c.widget()) widget->setGeometry(0, 0, 0, 0);
    DressMonthGrid(c);
    c.UpdateUI();
    if (QWidget* widget = c.widget()) impl_->popup->resize(widget->size());
    AnchorPopup(impl_->popup, QPoint(ReadSkinInt(u"calendar_x"), ReadSkinInt(u"calendar_y")));
    // `Dress` always ends with the calendar enabled.
    Enable(true);
}

SystemTime PlayerCalendar::Day() const {
    CMonthGrid& c = impl_->popup->calendar();
    // Without a calendar, the answer is today's date with every other field 0.
    if (!impl_->created) {
        const QDate today = QDate::currentDate();
        return SystemTime{
            uint16_t(today.year()), uint16_t(today.month()), 0, uint16_t(today.day()), 0, 0, 0, 0};
    }
    return SystemTime{
        uint16_t(c.GetCurYear()), uint16_t(c.GetCurMonth()), 0, uint16_t(c.GetCurDay()), 0, 0, 0, 0};
}

int PlayerCalendar::DayCount() const {
    // For example, a February in a leap year gives 29.
    if (!impl_->created) return QDate::currentDate().daysInMonth();
    return impl_->popup->calendar().GetDayCount();
}

void PlayerCalendar::SetDayState(uint32_t disabledDays) {
    impl_->popup->calendar().SetDayState(disabledDays);
}
uint32_t PlayerCalendar::DayState() const { return impl_->popup->calendar().GetDayState(); }
void PlayerCalendar::SetCurSel(int year, int month, int day) {
    impl_->popup->calendar().SetCurSel(year, month, day);
}

// Enabling is applied at three levels: the control, its widget when it has one, and the pop-up
// window.
void PlayerCalendar::Enable(bool enable) {
    impl_->popup->calendar().Enable(enable);
    if (QWidget* widget = impl_->popup->calendar().widget()) widget->setEnabled(enable);
    impl_->popup->setEnabled(enable);
}

void PlayerCalendar::UnInit() { impl_->popup->calendar().UnInit(); }

}  // namespace kestrel
