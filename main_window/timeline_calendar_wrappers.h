// The main window's view of its two embedded controls, the timeline and the calendar pop-up. Each is
// created from its registered control module; when that fails its place stays empty and every call
// answers as an empty control would.
#pragma once

#include <ppi.h>

#include <QWidget>
#include <functional>
#include <memory>

#include "channel_record.h"
#include "control_table.h"
#include "keyed_table.h"

class QPainter;

namespace kestrel {

class PlayerTimeline {
public:
    explicit PlayerTimeline(QWidget* parent);
    ~PlayerTimeline();

    // Init, place from the skin's search_ keys, the properties of the skin, then ShowChannels.
    void Dress(KeyedTable<ChannelRecord>& channels);
    // One button per channel of the list: BtnCount = the channel count, UpdateUI, then each channel's
    // tooltip and button text (also after the channel list was replaced).
    void ShowChannels(KeyedTable<ChannelRecord>& channels);
    int Time() const;
    void SetTime(int minutes);
    int Seconds() const;
    void SetSeconds(int seconds);
    // Seconds the bar area spans (86400: the whole day) and the zoom to show `seconds` around the centre.
    int ShownSeconds() const;
    void SetShownSeconds(int seconds);
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    void RedrawItem();
    void EnableCtrl(int part, bool enable);
    // Hover texts (a timeline of version 108 on; nothing with an older one): a bar's text, given while the
    // bars are drawn (onDrawItem), and the legend of the bars' colours on the channel header.
    void SetItemTip(int channel, int beginSecond, int endSecond, const QString& text);
    void SetLegend(const QString& text);

    // A person changed the time: with a timeline of seconds (version 107 on) onScrub while the cursor is
    // dragged and onTimeChosen with the chosen second; with an older one onTimeChanged at every minute.
    std::function<void()> onTimeChanged;
    std::function<void(int second)> onScrub;
    std::function<void(int second)> onTimeChosen;
    std::function<void(int index, bool checked)> onBtnChecked;
    std::function<void(QPainter* painter, double minuteWidth, double channelHeight)> onDrawItem;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class PlayerCalendar {
public:
    PlayerCalendar(QWidget* owner, bool extendedMode);
    ~PlayerCalendar();

    // The pop-up window that holds the calendar (null when the control could not be created).
    QWidget* Popup() const;
    // Init, the properties of the skin, UpdateUI, the pop-up sized to the control and placed, enabled.
    void Dress();
    SystemTime Day() const;
    int DayCount() const;
    void SetDayState(uint32_t disabledDays);
    // Bit d set: day d of the shown month is disabled.
    uint32_t DayState() const;
    void SetCurSel(int year, int month, int day);
    void Enable(bool enable);
    void UnInit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel
