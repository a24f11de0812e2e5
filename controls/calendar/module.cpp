// MonthGrid.ocx: the calendar control behind the control-module boundary.
#include "control_module.h"
#include "month_grid.h"

namespace kestrel {

namespace {

using namespace monthgrid;

// Wraps a MonthGrid widget as a ControlObject. Method calls arrive as numeric dispids, and the
// grid's SelChange is re-raised as a fired control event with no arguments.
class MonthGridControl : public ControlObject {
public:
    // The grid is parented to the host widget, so Qt owns and deletes it. The QPointer field turns
    // null if that happens before this object is destroyed.
    explicit MonthGridControl(QWidget* parent) : grid_(new MonthGrid(parent)) {
        // Using grid_ as the connection context drops the connection when the grid is destroyed.
        QObject::connect(grid_, &MonthGrid::SelChange, grid_, [this] { fire(SelChange, {}); });
    }
    QWidget* widget() const override { return grid_; }
    PropertyBag& properties() override { return grid_->properties(); }

    // Each known dispid sets *result as a bool or int and returns KCTL_OK, except UnInit, which
    // leaves *result untouched. A missing numeric argument returns KCTL_E_ARGUMENTS without
    // calling the grid. An unknown dispid returns KCTL_E_MEMBER.
    int32_t invoke(int32_t dispid, const ControlArgs& args, KctlValue* result) override {
        int32_t a = 0, b = 0, c = 0;
        switch (dispid) {
            case Init:
                *result = BoolValue(grid_->Init());
                return KCTL_OK;
            case UnInit:
                grid_->UnInit();
                return KCTL_OK;
            case UpdateUI:
                *result = BoolValue(grid_->UpdateUI());
                return KCTL_OK;
            case SetCurSel:
                // All three numbers at positions 0, 1 and 2 must be present, and they are passed
                // on in that order.
                if (!args.number(0, &a) || !args.number(1, &b) || !args.number(2, &c))
                    return KCTL_E_ARGUMENTS;
                *result = BoolValue(grid_->SetCurSel(a, b, c));
                return KCTL_OK;
            case GetCurYear:
                *result = IntValue(grid_->GetCurYear());
                return KCTL_OK;
            case GetCurMonth:
                *result = IntValue(grid_->GetCurMonth());
                return KCTL_OK;
            case GetCurDay:
                *result = IntValue(grid_->GetCurDay());
                return KCTL_OK;
            case SetDayState:
                // The signed argument is reinterpreted as an unsigned bit pattern, so -1 becomes
                // all bits set.
                if (!args.number(0, &a)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(grid_->SetDayState(static_cast<uint32_t>(a)));
                return KCTL_OK;
            case GetDayState:
                *result = IntValue(static_cast<int32_t>(grid_->GetDayState()));
                return KCTL_OK;
            case GetVersion:
                *result = IntValue(grid_->GetVersion());
                return KCTL_OK;
            case Enable:
                if (!args.number(0, &a)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(grid_->Enable(a != 0));
                return KCTL_OK;
            case GetDayCount:
                *result = IntValue(grid_->GetDayCount());
                return KCTL_OK;
            default:
                return KCTL_E_MEMBER;
        }
    }

private:
    QPointer<MonthGrid> grid_;
};

// The class info is built once on first use. Its factory creates a new control for each parent.
const ControlClassInfo& Info() {
    static const ControlClassInfo info{kClassId, kClassName,
                                       [](QWidget* parent) -> std::unique_ptr<ControlObject> {
                                           return std::make_unique<MonthGridControl>(parent);
                                       }};
    return info;
}

}  // namespace

}  // namespace kestrel

// Exposes Info as this module's entry point for the control-module loader.
KESTREL_CONTROL_MODULE(kestrel::Info)
