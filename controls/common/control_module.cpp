/*
 * Implements the module side of the control boundary. The control_glue functions take the module's
 * ControlClassInfo and turn C calls into calls on a ControlObject. Create builds the object and
 * wraps it, with a guard on its window, in a KctlControl handle. Invoke, SetProperty and
 * GetProperty find the object through ObjectOf and convert KctlValue arguments with ControlArgs,
 * and Destroy frees the handle. Each entry catches std::exception and returns a failure code,
 * keeping exceptions from crossing the C boundary. Register and Unregister record the module's own
 * file path, found with dladdr, in the control registry.
 */
#include "control_module.h"

#include <dlfcn.h>

#include <QFileInfo>
#include <exception>

#include "control_registry.h"

// The handle behind KctlControl: the object and a guard on its window, which the host's parent
// widget may destroy first.
struct KctlControl {
    std::unique_ptr<kestrel::ControlObject> object;
    QPointer<QWidget> window;
};

namespace kestrel {

bool ControlArgs::number(size_t index, int32_t* value) const {
    if (index >= args_.size()) return false;
    const KctlValue& v = args_[index];
    if (v.type != KCTL_INT32 && v.type != KCTL_BOOL) return false;
    *value = v.type == KCTL_BOOL ? (v.i != 0 ? 1 : 0) : v.i;
    return true;
}

bool ControlArgs::text(size_t index, QString* value) const {
    if (index >= args_.size()) return false;
    const KctlValue& v = args_[index];
    // An empty value or a null string pointer is accepted as empty text rather than refused.
    if (v.type == KCTL_EMPTY || (v.type == KCTL_STRING && v.s == nullptr)) {
        value->clear();
        return true;
    }
    if (v.type != KCTL_STRING) return false;
    *value = QString::fromUtf8(v.s);
    return true;
}

bool ControlArgs::pointer(size_t index, void** value) const {
    if (index >= args_.size() || args_[index].type != KCTL_POINTER) return false;
    *value = args_[index].p;
    return true;
}

KctlValue IntValue(int32_t value) { return {KCTL_INT32, value, 0.0, nullptr, nullptr}; }
KctlValue BoolValue(bool value) { return {KCTL_BOOL, value ? 1 : 0, 0.0, nullptr, nullptr}; }
KctlValue DoubleValue(double value) { return {KCTL_DOUBLE, 0, value, nullptr, nullptr}; }
KctlValue PointerValue(void* value) { return {KCTL_POINTER, 0, 0.0, nullptr, value}; }

void ControlObject::fire(int32_t dispid, std::initializer_list<KctlValue> args) const {
    // Without an advised sink the event is dropped.
    if (sink_ != nullptr) sink_(sinkContext_, dispid, args.begin(), static_cast<int32_t>(args.size()));
}

namespace control_glue {

namespace {

ControlObject* ObjectOf(KctlControl* control) {
    // The window went with its parent: the control no longer answers.
    if (control == nullptr || control->object == nullptr || control->window.isNull()) return nullptr;
    return control->object.get();
}

}  // namespace

KctlControl* Create(const ControlClassInfo& info, const char* classId, void* parent, int32_t x, int32_t y,
                    int32_t cx, int32_t cy, int32_t controlId) {
    try {
        // The class id is compared case-insensitively, so ids that differ only in letter case
        // match.
        if (classId == nullptr ||
            QString::fromUtf8(classId).compare(QString::fromUtf8(info.classId), Qt::CaseInsensitive) != 0)
            return nullptr;
        auto control = std::make_unique<KctlControl>();
        control->object = info.create(static_cast<QWidget*>(parent));
        // A factory that returns null yields no handle, and the unique_ptr frees the empty
        // KctlControl.
        if (control->object == nullptr) return nullptr;
        QWidget* window = control->object->widget();
        control->window = window;
        window->setGeometry(x, y, cx, cy);
        window->setProperty("controlId", controlId);
        // Ownership passes to the caller, who must hand the handle back to Destroy.
        return control.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void Destroy(KctlControl* control) {
    if (control == nullptr) return;
    try {
        // The object owns its window unless the parent destroyed it first; the object knows neither,
        // so the window is deleted here while it still exists and the object then only releases
        // what it holds besides.
        delete control->window.data();
        delete control;
    } catch (const std::exception&) {
    }
}

void* Widget(KctlControl* control) { return control == nullptr ? nullptr : control->window.data(); }

int32_t Invoke(KctlControl* control, int32_t dispid, const KctlValue* args, int32_t argCount,
               KctlValue* result) {
    ControlObject* object = ObjectOf(control);
    if (object == nullptr) return KCTL_E_FAILED;
    KctlValue ignored{};
    // A caller that wants no result gets a local to write into, and the output is cleared first,
    // so a method that sets nothing returns an empty value.
    KctlValue* out = result != nullptr ? result : &ignored;
    *out = KctlValue{};
    try {
        return object->invoke(dispid, ControlArgs(args, argCount), out);
    } catch (const std::exception&) {
        return KCTL_E_FAILED;
    }
}

int32_t SetProperty(KctlControl* control, int32_t dispid, const KctlValue* value) {
    ControlObject* object = ObjectOf(control);
    if (object == nullptr || value == nullptr) return KCTL_E_FAILED;
    try {
        PropertyBag& bag = object->properties();
        const PropertyInfo* info = bag.find(dispid);
        // An unknown DISPID gives KCTL_E_MEMBER and a value of the wrong kind gives
        // KCTL_E_ARGUMENTS, so the host can tell the two apart.
        if (info == nullptr) return KCTL_E_MEMBER;
        const ControlArgs arg(value, 1);
        if (info->kind == PropertyKind::String) {
            QString text;
            if (!arg.text(0, &text)) return KCTL_E_ARGUMENTS;
            bag.setText(dispid, text);
        } else {
            int32_t number = 0;
            if (!arg.number(0, &number)) return KCTL_E_ARGUMENTS;
            // Int and Bool properties both take a number; a boolean argument arrives as 0 or 1.
            bag.setNumber(dispid, number);
        }
        return KCTL_OK;
    } catch (const std::exception&) {
        return KCTL_E_FAILED;
    }
}

int32_t GetProperty(KctlControl* control, int32_t dispid, KctlValue* value) {
    ControlObject* object = ObjectOf(control);
    if (object == nullptr || value == nullptr) return KCTL_E_FAILED;
    try {
        PropertyBag& bag = object->properties();
        const PropertyInfo* info = bag.find(dispid);
        if (info == nullptr) return KCTL_E_MEMBER;
        switch (info->kind) {
            case PropertyKind::String:
                // The UTF-8 bytes are kept in the object's outText buffer, so the returned pointer
                // stays valid after this call until the next string read on the object replaces
                // it.
                object->outText() = bag.text(dispid).toUtf8();
                *value = {KCTL_STRING, 0, 0.0, object->outText().constData(), nullptr};
                break;
            case PropertyKind::Bool:
                *value = BoolValue(bag.flag(dispid));
                break;
            case PropertyKind::Int:
                *value = IntValue(bag.number(dispid));
                break;
        }
        return KCTL_OK;
    } catch (const std::exception&) {
        return KCTL_E_FAILED;
    }
}

void Advise(KctlControl* control, KctlEventSink sink, void* context) {
    // Unlike ObjectOf, this still works after the window is gone, so the host can clear its sink.
    if (control != nullptr && control->object != nullptr) control->object->advise(sink, context);
}

QString ModulePathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
    const QString canonical = file.canonicalFilePath();
    // When the canonical path cannot be resolved the absolute one is used; an empty result means
    // dladdr found no module for the address.
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

int32_t Register(const ControlClassInfo& info, const void* addressInModule) {
    try {
        const QString path = ModulePathOf(addressInModule);
        if (path.isEmpty()) return 0;
        // The entry pairs the class with this module's file, which the host later loads by that
        // path.
        return RegisterControl({QString::fromUtf8(info.classId), QString::fromUtf8(info.className), path})
                   ? 1
                   : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t Unregister(const ControlClassInfo& info, const void* addressInModule) {
    try {
        const QString path = ModulePathOf(addressInModule);
        if (path.isEmpty()) return 0;
        return UnregisterControl(QString::fromUtf8(info.classId), path) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace control_glue

}  // namespace kestrel
