// CTimeStrip: the player's typed wrapper of the timeline control, calling it by DISPID through the
// control-module boundary; and the dressing of the timeline from the skin.
#pragma once

#include "control_host.h"
#include "time_strip_dispids.h"

class QPainter;

namespace kestrel {

class CTimeStrip : public ControlSite {
    Q_OBJECT
public:
    using ControlSite::ControlSite;

    // Creates the registered timeline control inside parent.
    bool Create(QWidget* parent, const QRect& rect, int controlId) {
        return create(QString::fromLatin1(timestrip::kClassId), parent, rect, controlId);
    }

    bool Init() { return invokeBool(timestrip::Init); }
    void UnInit() { invoke(timestrip::UnInit); }
    bool UpdateUI() { return invokeBool(timestrip::UpdateUI); }
    bool BtnSetText(int index, const QString& text) { return textCall(timestrip::BtnSetText, index, text); }
    bool SetTime(int minute) { return invokeBool(timestrip::SetTime, {MakeInt(minute)}); }
    int GetTime() { return invokeInt(timestrip::GetTime); }
    bool GetBtnChecked(int index) { return invokeBool(timestrip::GetBtnChecked, {MakeInt(index)}); }
    bool SetBtnChecked(int index, bool checked) {
        return invokeBool(timestrip::SetBtnChecked, {MakeInt(index), MakeBool(checked)});
    }
    // painter: the one OnDrawItem handed out; colour 0x00BBGGRR.
    void DrawRect(QPainter* painter, int32_t color, int channel, int beginMinute, int endMinute) {
        invoke(timestrip::DrawRect, {MakePointer(painter), MakeInt(color), MakeInt(channel),
                                     MakeInt(beginMinute), MakeInt(endMinute)});
    }
    bool EnableCtrl(int area, bool enable) {
        return invokeBool(timestrip::EnableCtrl, {MakeInt(area), MakeBool(enable)});
    }
    // 0 when the control is not created.
    int GetVersion() { return invokeInt(timestrip::GetVersion); }
    bool SetBtnTooltip(int index, const QString& tip) {
        return textCall(timestrip::SetBtnTooltip, index, tip);
    }
    void RedrawItem() { invoke(timestrip::RedrawItem); }
    bool SetTimeSec(int second) { return invokeBool(timestrip::SetTimeSec, {MakeInt(second)}); }
    int GetTimeSec() { return invokeInt(timestrip::GetTimeSec); }
    void DrawRectSec(QPainter* painter, int32_t color, int channel, int beginSecond, int endSecond) {
        invoke(timestrip::DrawRectSec, {MakePointer(painter), MakeInt(color), MakeInt(channel),
                                        MakeInt(beginSecond), MakeInt(endSecond)});
    }
    int GetShownSeconds() { return invokeInt(timestrip::GetShownSeconds); }
    bool SetShownSeconds(int seconds) { return invokeBool(timestrip::SetShownSeconds, {MakeInt(seconds)}); }
    bool SetItemTip(int channel, int beginSecond, int endSecond, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return invokeBool(timestrip::SetItemTip,
                          {MakeInt(channel), MakeInt(beginSecond), MakeInt(endSecond), Text(utf8)});
    }
    bool SetLegend(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return invokeBool(timestrip::SetLegend, {Text(utf8)});
    }

    void SetNumber(timestrip::Property property, int32_t value) { setPropertyInt(property, value); }
    void SetText(timestrip::Property property, const QString& value) { setPropertyText(property, value); }

signals:
    void OnTimeChanged(int minute);
    void OnBtnChecked(int index, bool checked);
    // Synchronous, while the control rebuilds its grid image: draw the record bars with painter.
    void OnDrawItem(QPainter* painter, double cxOneMinute, double cyOneChannel);
    void OnScrub(int second);
    void OnTimeSecChanged(int second);

protected:
    void onEvent(int32_t dispid, const KctlValue* args, int32_t argCount) override;

private:
    bool textCall(int32_t dispid, int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return invokeBool(dispid, {MakeInt(index), Text(utf8)});
    }
};

// Sets the timeline's properties from the process-wide skin (ReadSkinInt / ReadSkinString) in the
// order the player dresses it, with BtnCount = channelCount; the caller then calls UpdateUI and sets
// the button texts and tooltips.
void DressTimeStrip(CTimeStrip& timeline, int channelCount);

}  // namespace kestrel
