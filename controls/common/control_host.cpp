/*
 * Loads control modules with dlopen and drives their controls through the resolved C entry points.
 * LoadControlModule caches one ControlModuleApi per canonical file path under a mutex.
 * ControlSite::create looks up the module path in the registry, and createFromModule makes the
 * control and advises Sink with the site as context. destroy undoes both in reverse. invoke and
 * the property calls go through api_ only while control_ is set, and they turn any failure into an
 * empty value or zero.
 */
#include "control_host.h"

#include <dlfcn.h>

#include <QFileInfo>
#include <map>
#include <memory>
#include <mutex>

#include "control_registry.h"

namespace kestrel {

namespace {

template <typename T>
bool Resolve(void* handle, const char* name, T* slot) {
    *slot = reinterpret_cast<T>(dlsym(handle, name));
    // dlsym returns null for an absent symbol, which is what marks a file as not a control module.
    return *slot != nullptr;
}

}  // namespace

const ControlModuleApi* LoadControlModule(const QString& path, QString* error) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<ControlModuleApi>> loaded;
    const auto fail = [error](const QString& why) -> const ControlModuleApi* {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    const QFileInfo file(path);
    // The canonical path is the cache key, so a relative path or a symlink to an already loaded
    // file reuses its entry; it is empty when the file does not exist.
    QString key = file.canonicalFilePath();
    if (key.isEmpty()) return fail(QStringLiteral("no such file: ") + path);

    std::lock_guard lock(mutex);
    if (const auto it = loaded.find(key); it != loaded.end()) return it->second.get();

    // Never closed: see the header.
    void* handle = dlopen(key.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return fail(QString::fromLocal8Bit(dlerror()));
    auto api = std::make_unique<ControlModuleApi>();
    api->path = key;
    const bool complete =
        Resolve(handle, "kctlAbiVersion", &api->abiVersion) &&
        Resolve(handle, "kctlClassId", &api->classId) && Resolve(handle, "kctlClassName", &api->className) &&
        Resolve(handle, "kctlCreate", &api->create) && Resolve(handle, "kctlDestroy", &api->destroy) &&
        Resolve(handle, "kctlWidget", &api->widget) && Resolve(handle, "kctlInvoke", &api->invoke) &&
        Resolve(handle, "kctlSetProperty", &api->setProperty) &&
        Resolve(handle, "kctlGetProperty", &api->getProperty) &&
        Resolve(handle, "kctlAdvise", &api->advise) &&
        Resolve(handle, "kctlRegisterServer", &api->registerServer) &&
        Resolve(handle, "kctlUnregisterServer", &api->unregisterServer);
    if (!complete) return fail(QStringLiteral("not a control module: ") + path);
    // The module's revision must equal the host's KCTL_ABI_VERSION; a mismatch is refused before
    // anything is cached.
    if (api->abiVersion() != KCTL_ABI_VERSION)
        return fail(QStringLiteral("incompatible control module: ") + path);
    // Only a complete, compatible module enters the map, and entries are never erased, so the
    // returned pointer stays valid.
    return loaded.emplace(key, std::move(api)).first->second.get();
}

KctlValue MakeInt(int32_t value) { return {KCTL_INT32, value, 0.0, nullptr, nullptr}; }
KctlValue MakeBool(bool value) { return {KCTL_BOOL, value ? 1 : 0, 0.0, nullptr, nullptr}; }
KctlValue MakePointer(void* value) { return {KCTL_POINTER, 0, 0.0, nullptr, value}; }

KctlValue ControlSite::Text(const QByteArray& text) {
    // Holds text.constData() directly, which is why setPropertyText keeps its QByteArray alive
    // across the setProperty call.
    return {KCTL_STRING, 0, 0.0, text.constData(), nullptr};
}

ControlSite::~ControlSite() { destroy(); }

bool ControlSite::create(const QString& classId, QWidget* parent, const QRect& rect, int controlId) {
    const auto registration = FindRegisteredControl(classId);
    if (!registration) return false;
    return createFromModule(registration->path, classId, parent, rect, controlId);
}

bool ControlSite::createFromModule(const QString& modulePath, const QString& classId, QWidget* parent,
                                   const QRect& rect, int controlId) {
    // Any earlier control is torn down first, so a site holds at most one.
    destroy();
    const ControlModuleApi* api = LoadControlModule(modulePath);
    if (api == nullptr) return false;
    KctlControl* control = api->create(classId.toUtf8().constData(), parent, rect.x(), rect.y(), rect.width(),
                                       rect.height(), controlId);
    if (control == nullptr) return false;
    // api_ and control_ are set only after create succeeds, so a failed call leaves the site
    // empty.
    api_ = api;
    control_ = control;
    // Events reach Sink with this site as context, and Sink forwards them to onEvent.
    api_->advise(control_, &ControlSite::Sink, this);
    return true;
}

void ControlSite::destroy() {
    if (control_ == nullptr) return;
    // The sink is removed before destroying, so no event reaches this site during teardown.
    api_->advise(control_, nullptr, nullptr);
    api_->destroy(control_);
    control_ = nullptr;
}

QWidget* ControlSite::widget() const {
    return control_ == nullptr ? nullptr : static_cast<QWidget*>(api_->widget(control_));
}

KctlValue ControlSite::invoke(int32_t dispid, std::initializer_list<KctlValue> args, int32_t* status) {
    KctlValue result{};
    const int32_t code = control_ == nullptr ? KCTL_E_FAILED
                                             : api_->invoke(control_, dispid, args.begin(),
                                                            static_cast<int32_t>(args.size()), &result);
    if (status != nullptr) *status = code;
    // A non-OK code discards whatever the control wrote into result.
    return code == KCTL_OK ? result : KctlValue{};
}

int32_t ControlSite::invokeInt(int32_t dispid, std::initializer_list<KctlValue> args) {
    const KctlValue v = invoke(dispid, args);
    // Bool results arrive as KCTL_BOOL with i set to 0 or 1, so both types are read from i; any
    // other type gives 0.
    return v.type == KCTL_INT32 || v.type == KCTL_BOOL ? v.i : 0;
}

bool ControlSite::invokeBool(int32_t dispid, std::initializer_list<KctlValue> args) {
    return invokeInt(dispid, args) != 0;
}

int32_t ControlSite::setPropertyInt(int32_t dispid, int32_t value) {
    const KctlValue v = MakeInt(value);
    return control_ == nullptr ? KCTL_E_FAILED : api_->setProperty(control_, dispid, &v);
}

int32_t ControlSite::setPropertyBool(int32_t dispid, bool value) {
    const KctlValue v = MakeBool(value);
    return control_ == nullptr ? KCTL_E_FAILED : api_->setProperty(control_, dispid, &v);
}

int32_t ControlSite::setPropertyText(int32_t dispid, const QString& value) {
    const QByteArray text = value.toUtf8();
    const KctlValue v = Text(text);
    return control_ == nullptr ? KCTL_E_FAILED : api_->setProperty(control_, dispid, &v);
}

int32_t ControlSite::propertyInt(int32_t dispid) const {
    KctlValue v{};
    if (control_ == nullptr || api_->getProperty(control_, dispid, &v) != KCTL_OK) return 0;
    return v.type == KCTL_INT32 || v.type == KCTL_BOOL ? v.i : 0;
}

QString ControlSite::propertyText(int32_t dispid) const {
    KctlValue v{};
    if (control_ == nullptr || api_->getProperty(control_, dispid, &v) != KCTL_OK || v.type != KCTL_STRING)
        return {};
    return QString::fromUtf8(v.s);
}

void ControlSite::Sink(void* context, int32_t dispid, const KctlValue* args, int32_t argCount) {
    // The static trampoline fits the C callback type; context is the site passed to advise.
    static_cast<ControlSite*>(context)->onEvent(dispid, args, argCount);
}

}  // namespace kestrel
