// CMonthGrid: the player's typed wrapper of the calendar control, calling it by DISPID through the
// control-module boundary; and the dressing of the calendar from the skin.
#pragma once

#include "control_host.h"
#include "month_grid_dispids.h"

namespace kestrel {

class CMonthGrid : public ControlSite {
    Q_OBJECT
public:
    using ControlSite::ControlSite;

    // Creates the registered calendar control inside parent.
    bool Create(QWidget* parent, const QRect& rect, int controlId) {
        return create(QString::fromLatin1(monthgrid::kClassId), parent, rect, controlId);
    }

    bool Init() { return invokeBool(monthgrid::Init); }
    void UnInit() { invoke(monthgrid::UnInit); }
    bool UpdateUI() { return invokeBool(monthgrid::UpdateUI); }
    bool SetCurSel(int year, int month, int day) {
        return invokeBool(monthgrid::SetCurSel, {MakeInt(year), MakeInt(month), MakeInt(day)});
    }
    int GetCurYear() { return invokeInt(monthgrid::GetCurYear); }
    int GetCurMonth() { return invokeInt(monthgrid::GetCurMonth); }
    int GetCurDay() { return invokeInt(monthgrid::GetCurDay); }
    bool SetDayState(uint32_t state) {
        return invokeBool(monthgrid::SetDayState, {MakeInt(static_cast<int32_t>(state))});
    }
    uint32_t GetDayState() { return static_cast<uint32_t>(invokeInt(monthgrid::GetDayState)); }
    // 0 when the control is not created.
    int GetVersion() { return invokeInt(monthgrid::GetVersion); }
    bool Enable(bool enable) { return invokeBool(monthgrid::Enable, {MakeBool(enable)}); }
    int GetDayCount() { return invokeInt(monthgrid::GetDayCount); }

    // Property setters: numbers and colours (0x00BBGGRR), booleans and texts by DISPID.
    void SetNumber(monthgrid::Property property, int32_t value) { setPropertyInt(property, value); }
    void SetFlag(monthgrid::Property property, bool value) { setPropertyBool(property, value); }
    void SetText(monthgrid::Property property, const QString& value) { setPropertyText(property, value); }

signals:
    void SelChange();

protected:
    void onEvent(int32_t dispid, const KctlValue*, int32_t) override {
        if (dispid == monthgrid::SelChange) emit SelChange();
    }
};

// Sets every property of the calendar from the process-wide skin (ReadSkinInt / ReadSkinString), in
// the order of the skin's calendar keys, BtnRepeatTime last.
void DressMonthGrid(CMonthGrid& calendar);

}  // namespace kestrel
