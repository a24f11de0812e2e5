// The host side of control modules: loading a module file, creating its control inside a widget,
// calling it by DISPID and receiving its events. The typed wrappers (CMonthGrid, CTimeStrip) derive
// from ControlSite.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <initializer_list>

#include "control.h"

namespace kestrel {

// The entry points of a loaded module; every one is present.
struct ControlModuleApi {
    QString path;
    int32_t (*abiVersion)(void) = nullptr;
    const char* (*classId)(void) = nullptr;
    const char* (*className)(void) = nullptr;
    KctlControl* (*create)(const char*, void*, int32_t, int32_t, int32_t, int32_t, int32_t) = nullptr;
    void (*destroy)(KctlControl*) = nullptr;
    void* (*widget)(KctlControl*) = nullptr;
    int32_t (*invoke)(KctlControl*, int32_t, const KctlValue*, int32_t, KctlValue*) = nullptr;
    int32_t (*setProperty)(KctlControl*, int32_t, const KctlValue*) = nullptr;
    int32_t (*getProperty)(KctlControl*, int32_t, KctlValue*) = nullptr;
    void (*advise)(KctlControl*, KctlEventSink, void*) = nullptr;
    int32_t (*registerServer)(void) = nullptr;
    int32_t (*unregisterServer)(void) = nullptr;
};

// Loads a module file (dlopen RTLD_NOW | RTLD_LOCAL) and checks every entry point and the boundary's
// revision. Null with a reason in *error on failure. A loaded module stays loaded for the rest of the
// process (Qt classes and their meta-objects cannot be unloaded safely), so a second call for the same
// file returns the same module; loading the file again after it was replaced on disk needs a new
// process (this is why the installation probes versions in a child process).
const ControlModuleApi* LoadControlModule(const QString& path, QString* error = nullptr);

KctlValue MakeInt(int32_t value);
KctlValue MakeBool(bool value);
KctlValue MakePointer(void* value);

class ControlSite : public QObject {
    Q_OBJECT
public:
    explicit ControlSite(QObject* owner = nullptr) : QObject(owner) {}
    ~ControlSite() override;
    ControlSite(const ControlSite&) = delete;
    ControlSite& operator=(const ControlSite&) = delete;

    // Creates the control of classId from the module the registry names for it. False (nothing
    // created) when it is not registered, the module cannot be loaded or refuses.
    bool create(const QString& classId, QWidget* parent, const QRect& rect, int controlId);
    // The same from a given module file.
    bool createFromModule(const QString& modulePath, const QString& classId, QWidget* parent,
                          const QRect& rect, int controlId);
    void destroy();

    bool isCreated() const { return control_ != nullptr && widget() != nullptr; }
    // The control's window; null before create or after its parent destroyed it.
    QWidget* widget() const;
    const ControlModuleApi* module() const { return api_; }

    // Calls by DISPID. A call to a control that is not created, or that fails, gives an empty value.
    KctlValue invoke(int32_t dispid, std::initializer_list<KctlValue> args = {}, int32_t* status = nullptr);
    int32_t invokeInt(int32_t dispid, std::initializer_list<KctlValue> args = {});
    bool invokeBool(int32_t dispid, std::initializer_list<KctlValue> args = {});
    int32_t setPropertyInt(int32_t dispid, int32_t value);
    int32_t setPropertyBool(int32_t dispid, bool value);
    int32_t setPropertyText(int32_t dispid, const QString& value);
    int32_t propertyInt(int32_t dispid) const;
    QString propertyText(int32_t dispid) const;
    // A string argument; text must outlive the call.
    static KctlValue Text(const QByteArray& text);

protected:
    // An event of the control, on the user-interface thread, synchronously.
    virtual void onEvent(int32_t dispid, const KctlValue* args, int32_t argCount) = 0;

private:
    static void Sink(void* context, int32_t dispid, const KctlValue* args, int32_t argCount);

    const ControlModuleApi* api_ = nullptr;
    KctlControl* control_ = nullptr;
};

}  // namespace kestrel
