// TimeStrip.ocx: the timeline control behind the control-module boundary.
#include <QPainter>

#include "control_module.h"
#include "time_strip.h"

namespace kestrel {

namespace {

using namespace timestrip;

// Adapts a TimeStrip widget to ControlObject: its signals become sink events, and invoke dispids
// become calls on it.
class TimeStripControl : public ControlObject {
public:
    // The widget is created as a child of parent, and QPointer does not own it. Each connection
    // uses strip_ as its context object, so the connection ends when the widget is destroyed.
    explicit TimeStripControl(QWidget* parent) : strip_(new TimeStrip(parent)) {
        // Each event is fired under the dispid constant named like the signal, with its arguments
        // converted to KctlValues in signal order.
        QObject::connect(strip_, &TimeStrip::OnTimeChanged, strip_,
                         [this](int t) { fire(OnTimeChanged, {IntValue(t)}); });
        QObject::connect(strip_, &TimeStrip::OnBtnChecked, strip_, [this](int i, bool checked) {
            fire(OnBtnChecked, {IntValue(i), BoolValue(checked)});
        });
        // Since fire calls the sink synchronously, the sink runs during the signal emission and
        // receives the painter as a raw pointer together with the two doubles.
        QObject::connect(strip_, &TimeStrip::OnDrawItem, strip_, [this](QPainter* p, double cx, double cy) {
            fire(OnDrawItem, {PointerValue(p), DoubleValue(cx), DoubleValue(cy)});
        });
        QObject::connect(strip_, &TimeStrip::OnScrub, strip_,
                         [this](int s) { fire(OnScrub, {IntValue(s)}); });
        QObject::connect(strip_, &TimeStrip::OnTimeSecChanged, strip_,
                         [this](int s) { fire(OnTimeSecChanged, {IntValue(s)}); });
    }
    QWidget* widget() const override { return strip_; }
    PropertyBag& properties() override { return strip_->properties(); }

    // Arguments are converted through ControlArgs, and a failed conversion returns
    // KCTL_E_ARGUMENTS before the widget is called. Because number accepts Bool values, booleans
    // may arrive as either kind.
    int32_t invoke(int32_t dispid, const ControlArgs& args, KctlValue* result) override {
        int32_t a = 0, b = 0, c = 0, d = 0;
        QString text;
        void* pointer = nullptr;
        switch (dispid) {
            case Init:
                *result = BoolValue(strip_->Init());
                return KCTL_OK;
            // UnInit, DrawRect, DrawRectSec and RedrawItem leave *result untouched.
            case UnInit:
                strip_->UnInit();
                return KCTL_OK;
            case UpdateUI:
                *result = BoolValue(strip_->UpdateUI());
                return KCTL_OK;
            // These two share the (index, text) argument shape and differ only in the call they
            // make.
            case BtnSetText:
            case SetBtnTooltip:
                if (!args.number(0, &a) || !args.text(1, &text)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(dispid == BtnSetText ? strip_->BtnSetText(a, text)
                                                         : strip_->SetBtnTooltip(a, text));
                return KCTL_OK;
            case SetTime:
                if (!args.number(0, &a)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->SetTime(a));
                return KCTL_OK;
            case GetTime:
                *result = IntValue(strip_->GetTime());
                return KCTL_OK;
            case GetBtnChecked:
                if (!args.number(0, &a)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->GetBtnChecked(a));
                return KCTL_OK;
            case SetBtnChecked:
                // Any non-zero number, or a true Bool, checks the button.
                if (!args.number(0, &a) || !args.number(1, &b)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->SetBtnChecked(a, b != 0));
                return KCTL_OK;
            case SetTimeSec:
                if (!args.number(0, &a)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->SetTimeSec(a));
                return KCTL_OK;
            case GetTimeSec:
                *result = IntValue(strip_->GetTimeSec());
                return KCTL_OK;
            case GetShownSeconds:
                *result = IntValue(strip_->GetShownSeconds());
                return KCTL_OK;
            case SetShownSeconds:
                if (!args.number(0, &a)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->SetShownSeconds(a));
                return KCTL_OK;
            // Argument 0 must be a QPainter the caller is painting with, since it is cast back to
            // QPainter*. The four numbers follow it.
            case DrawRect:
            case DrawRectSec:
                if (!args.pointer(0, &pointer) || !args.number(1, &a) || !args.number(2, &b) ||
                    !args.number(3, &c) || !args.number(4, &d))
                    return KCTL_E_ARGUMENTS;
                if (dispid == DrawRect)
                    strip_->DrawRect(static_cast<QPainter*>(pointer), a, b, c, d);
                else
                    strip_->DrawRectSec(static_cast<QPainter*>(pointer), a, b, c, d);
                return KCTL_OK;
            case EnableCtrl:
                if (!args.number(0, &a) || !args.number(1, &b)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->EnableCtrl(a, b != 0));
                return KCTL_OK;
            case GetVersion:
                *result = IntValue(strip_->GetVersion());
                return KCTL_OK;
            case RedrawItem:
                strip_->RedrawItem();
                return KCTL_OK;
            // Since text reads KCTL_EMPTY as the empty text, an empty fourth argument sets an
            // empty tip.
            case SetItemTip:
                if (!args.number(0, &a) || !args.number(1, &b) || !args.number(2, &c) || !args.text(3, &text))
                    return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->SetItemTip(a, b, c, text));
                return KCTL_OK;
            case SetLegend:
                if (!args.text(0, &text)) return KCTL_E_ARGUMENTS;
                *result = BoolValue(strip_->SetLegend(text));
                return KCTL_OK;
            // Any dispid not listed is reported as KCTL_E_MEMBER.
            default:
                return KCTL_E_MEMBER;
        }
    }

private:
    QPointer<TimeStrip> strip_;
};

// Every export calls this, so a function-local static builds the info once and returns the same
// object each time.
const ControlClassInfo& Info() {
    static const ControlClassInfo info{kClassId, kClassName,
                                       [](QWidget* parent) -> std::unique_ptr<ControlObject> {
                                           return std::make_unique<TimeStripControl>(parent);
                                       }};
    return info;
}

}  // namespace

}  // namespace kestrel

// This expands to the module's C exports, with Info supplying the class id, the class name and the
// factory.
KESTREL_CONTROL_MODULE(kestrel::Info)
