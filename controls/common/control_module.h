// The inside of a control module: the object behind one KctlControl and the C exports of sdk/control.h,
// generated for a module by KESTREL_CONTROL_MODULE in its module.cpp.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>

#include "control.h"
#include "property_bag.h"

namespace kestrel {

// Arguments of an invocation with checked conversions.
class ControlArgs {
public:
    // A null array or a negative count gives an empty span, so every later index check sees size
    // zero instead of reading through null. For example, (nullptr, 3) and (p, -1) both give size()
    // 0.
    ControlArgs(const KctlValue* args, int32_t count)
        : args_(args, args == nullptr || count < 0 ? 0u : static_cast<size_t>(count)) {}
    size_t size() const { return args_.size(); }
    // Int and Bool values read as numbers; anything else fails.
    bool number(size_t index, int32_t* value) const;
    // A string (NULL is the empty text) or an absent argument (KCTL_EMPTY) as the empty text.
    bool text(size_t index, QString* value) const;
    bool pointer(size_t index, void** value) const;

private:
    // A view over the caller's array, not a copy, so the KctlValue array must outlive this
    // ControlArgs.
    std::span<const KctlValue> args_;
};

// These build KctlValue results and event arguments from C++ values. TimeStripControl uses them
// both for invoke results and for the arguments it passes to fire.
KctlValue IntValue(int32_t value);
KctlValue BoolValue(bool value);
KctlValue DoubleValue(double value);
KctlValue PointerValue(void* value);

// One control instance inside a module: its window, its properties and its methods.
class ControlObject {
public:
    // The destructor is virtual so that the unique_ptr<ControlObject> returned by
    // ControlClassInfo::create destroys the derived object.
    virtual ~ControlObject() = default;

    virtual QWidget* widget() const = 0;
    // In TimeStripControl this is the bag owned by the widget, so the stored properties live and
    // die with the widget, not with this object.
    virtual PropertyBag& properties() = 0;
    // A KCTL_* result.
    virtual int32_t invoke(int32_t dispid, const ControlArgs& args, KctlValue* result) = 0;

    // Only one sink is kept. A second call replaces both the earlier sink and its context.
    void advise(KctlEventSink sink, void* context) {
        sink_ = sink;
        sinkContext_ = context;
    }
    // Calls the sink synchronously.
    void fire(int32_t dispid, std::initializer_list<KctlValue> args) const;

    // Storage for a string handed out by kctlGetProperty.
    QByteArray& outText() { return outText_; }

private:
    // This stays null until advise is called.
    KctlEventSink sink_ = nullptr;
    void* sinkContext_ = nullptr;
    // Because the buffer lives in the object, it lasts as long as the ControlObject rather than
    // only for one call.
    QByteArray outText_;
};

// What a module provides to the glue.
struct ControlClassInfo {
    // This is exported unchanged through kctlClassId and passed to Create together with the
    // classId the caller asks for.
    const char* classId;
    // This is exported unchanged through kctlClassName.
    const char* className;
    // Creates the control object (its widget a child of parent, or top-level without one).
    std::function<std::unique_ptr<ControlObject>(QWidget* parent)> create;
};

namespace control_glue {
// This is the body of kctlCreate. The macro forwards the caller's classId, parent, geometry and
// controlId as they arrive, adding only the module's own info.
KctlControl* Create(const ControlClassInfo& info, const char* classId, void* parent, int32_t x, int32_t y,
                    int32_t cx, int32_t cy, int32_t controlId);
void Destroy(KctlControl* control);
void* Widget(KctlControl* control);
// kctlInvoke forwards the raw argument array and its count here unchanged.
int32_t Invoke(KctlControl* control, int32_t dispid, const KctlValue* args, int32_t argCount,
               KctlValue* result);
int32_t SetProperty(KctlControl* control, int32_t dispid, const KctlValue* value);
int32_t GetProperty(KctlControl* control, int32_t dispid, KctlValue* value);
void Advise(KctlControl* control, KctlEventSink sink, void* context);
// The path of the module that holds address (dladdr).
QString ModulePathOf(const void* address);
// addressInModule must lie inside the module's own image so that ModulePathOf can find the
// module's file. The macro passes &kctlAbiVersion, an exported function of the same module, so the
// registered path is the file that holds these exports.
int32_t Register(const ControlClassInfo& info, const void* addressInModule);
int32_t Unregister(const ControlClassInfo& info, const void* addressInModule);
}  // namespace control_glue

}  // namespace kestrel

// The C exports of a control module; infoFunction() returns its const ControlClassInfo&.
#define KESTREL_CONTROL_MODULE(infoFunction)                                                                \
    extern "C" {                                                                                            \
    __attribute__((visibility("default"))) int32_t kctlAbiVersion(void) { return KCTL_ABI_VERSION; }        \
    __attribute__((visibility("default"))) const char* kctlClassId(void) { return infoFunction().classId; } \
    __attribute__((visibility("default"))) const char* kctlClassName(void) {                                \
        return infoFunction().className;                                                                    \
    }                                                                                                       \
    __attribute__((visibility("default"))) KctlControl* kctlCreate(const char* classId, void* parent,       \
                                                                   int32_t x, int32_t y, int32_t cx,        \
                                                                   int32_t cy, int32_t controlId) {         \
        return kestrel::control_glue::Create(infoFunction(), classId, parent, x, y, cx, cy, controlId);     \
    }                                                                                                       \
    __attribute__((visibility("default"))) void kctlDestroy(KctlControl* c) {                               \
        kestrel::control_glue::Destroy(c);                                                                  \
    }                                                                                                       \
    __attribute__((visibility("default"))) void* kctlWidget(KctlControl* c) {                               \
        return kestrel::control_glue::Widget(c);                                                            \
    }                                                                                                       \
    __attribute__((visibility("default"))) int32_t kctlInvoke(KctlControl* c, int32_t dispid,               \
                                                              const KctlValue* args, int32_t n,             \
                                                              KctlValue* result) {                          \
        return kestrel::control_glue::Invoke(c, dispid, args, n, result);                                   \
    }                                                                                                       \
    __attribute__((visibility("default"))) int32_t kctlSetProperty(KctlControl* c, int32_t dispid,          \
                                                                   const KctlValue* v) {                    \
        return kestrel::control_glue::SetProperty(c, dispid, v);                                            \
    }                                                                                                       \
    __attribute__((visibility("default"))) int32_t kctlGetProperty(KctlControl* c, int32_t dispid,          \
                                                                   KctlValue* v) {                          \
        return kestrel::control_glue::GetProperty(c, dispid, v);                                            \
    }                                                                                                       \
    __attribute__((visibility("default"))) void kctlAdvise(KctlControl* c, KctlEventSink sink, void* ctx) { \
        kestrel::control_glue::Advise(c, sink, ctx);                                                        \
    }                                                                                                       \
    __attribute__((visibility("default"))) int32_t kctlRegisterServer(void) {                               \
        return kestrel::control_glue::Register(infoFunction(),                                              \
                                               reinterpret_cast<const void*>(&kctlAbiVersion));             \
    }                                                                                                       \
    __attribute__((visibility("default"))) int32_t kctlUnregisterServer(void) {                             \
        return kestrel::control_glue::Unregister(infoFunction(),                                            \
                                                 reinterpret_cast<const void*>(&kctlAbiVersion));           \
    }                                                                                                       \
    }
