// A stand-in control module for the installation tests: it claims a real class id and reports a
// chosen version (FAKE_VERSION) at that class's GetVersion DISPID.
#include <QWidget>

#include "control_module.h"

namespace {

class FakeControl : public kestrel::ControlObject {
public:
    explicit FakeControl(QWidget* parent) : widget_(new QWidget(parent)) {}
    QWidget* widget() const override { return widget_; }
    kestrel::PropertyBag& properties() override { return properties_; }
    int32_t invoke(int32_t dispid, const kestrel::ControlArgs&, KctlValue* result) override {
        if (dispid != FAKE_VERSION_DISPID) return KCTL_E_MEMBER;
        *result = kestrel::IntValue(FAKE_VERSION);
        return KCTL_OK;
    }

private:
    QPointer<QWidget> widget_;
    kestrel::PropertyBag properties_{{}};
};

const kestrel::ControlClassInfo& Info() {
    static const kestrel::ControlClassInfo info{
        FAKE_CLASS_ID, "FakeControl", [](QWidget* parent) -> std::unique_ptr<kestrel::ControlObject> {
            return std::make_unique<FakeControl>(parent);
        }};
    return info;
}

}  // namespace

KESTREL_CONTROL_MODULE(Info)
