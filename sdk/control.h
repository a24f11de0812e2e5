/* The control-module boundary: a shared library (a ".ocx" file) that provides one control class.
 *
 * The module exports, with C linkage, every function below. A host loads it with
 * dlopen(RTLD_NOW | RTLD_LOCAL), checks every symbol, then creates controls inside its own widgets.
 * The control is driven like an automation object: methods are invoked by their dispatch id (DISPID)
 * with an array of arguments, properties are set (and read back) by DISPID, and the control reports
 * its events to one sink per control with the event's DISPID and arguments.
 *
 * Threads: the module uses Qt Widgets of the host process. Every function except kctlAbiVersion,
 * kctlClassId, kctlClassName, kctlRegisterServer and kctlUnregisterServer is called on the host's
 * user-interface thread, after a QApplication exists. Events are delivered synchronously on that
 * thread, from inside the control's own event handling or painting.
 *
 * No exception crosses the boundary: every function catches and returns its failure value.
 */
#ifndef KESTREL_SDK_CONTROL_H
#define KESTREL_SDK_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The boundary's revision; a host refuses a module that reports another one. */
#define KCTL_ABI_VERSION 1

/* Kinds of KctlValue. */
enum {
    KCTL_EMPTY = 0,  /* no value (absent argument, method without result) */
    KCTL_INT32 = 1,  /* i: numbers and colours 0x00BBGGRR */
    KCTL_BOOL = 2,   /* i: 0 is FALSE, anything else TRUE */
    KCTL_DOUBLE = 3, /* d */
    KCTL_STRING = 4, /* s: UTF-8, zero-terminated; NULL reads as the empty text */
    KCTL_POINTER = 5 /* p: an address that only means something inside this process */
};

/* One argument, result or property value. A string handed to the module is copied by it before the
 * call returns; a string handed out by the module stays valid until the next call on that control. */
typedef struct KctlValue {
    int32_t type; /* KCTL_* */
    int32_t i;
    double d;
    const char* s;
    void* p;
} KctlValue;

/* Results of kctlInvoke, kctlSetProperty and kctlGetProperty. */
enum {
    KCTL_OK = 1,
    KCTL_E_MEMBER = 0,     /* no method or property with this DISPID */
    KCTL_E_ARGUMENTS = -1, /* wrong number or kinds of arguments */
    KCTL_E_FAILED = -2     /* the call raised an error inside the module */
};

/* One control instance; opaque to the host. */
typedef struct KctlControl KctlControl;

/* The event sink: dispid of the event, its arguments in declaration order. */
typedef void (*KctlEventSink)(void* context, int32_t dispid, const KctlValue* args, int32_t argCount);

/* KCTL_ABI_VERSION as compiled into the module. Any thread. */
int32_t kctlAbiVersion(void);
/* The class id ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}") and name of the module's class; static
 * texts. Any thread. */
const char* kctlClassId(void);
const char* kctlClassName(void);

/* Creates the control as a child of parentWidget (a QWidget*, or NULL for a top-level window that
 * is never shown) at (x, y) with size (cx, cy) and the control id controlId. NULL when classId is
 * not the module's class or the control cannot be created. */
KctlControl* kctlCreate(const char* classId, void* parentWidget, int32_t x, int32_t y, int32_t cx, int32_t cy,
                        int32_t controlId);
/* Destroys the control and its window (when the parent has not destroyed the window already). */
void kctlDestroy(KctlControl* control);
/* The control's window (a QWidget*), or NULL when it has been destroyed with its parent. */
void* kctlWidget(KctlControl* control);

/* Calls method dispid with argCount arguments; *result (when given) receives its value, KCTL_EMPTY
 * for a method without one. */
int32_t kctlInvoke(KctlControl* control, int32_t dispid, const KctlValue* args, int32_t argCount,
                   KctlValue* result);
/* Sets and reads property dispid. Numbers accept KCTL_INT32 and KCTL_BOOL, booleans both as well,
 * texts KCTL_STRING. */
int32_t kctlSetProperty(KctlControl* control, int32_t dispid, const KctlValue* value);
int32_t kctlGetProperty(KctlControl* control, int32_t dispid, KctlValue* value);
/* Connects the control's events to sink (NULL disconnects). */
void kctlAdvise(KctlControl* control, KctlEventSink sink, void* context);

/* Records the class id and this module file's path in the controls folder's registry
 * ($XDG_DATA_HOME/kestrel/controls/registry.ini); removes the record (only when it names this
 * file). 1 on success, 0 on failure. Any thread; no QApplication needed. */
int32_t kctlRegisterServer(void);
int32_t kctlUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_SDK_CONTROL_H */
