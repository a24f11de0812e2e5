// Compiled into every Qt test program: environment changes made through ScopedEnv go through qputenv
// and qunsetenv, which hold the lock under which Qt reads the environment (QtTest's watchdog thread
// reads its time-out variable while a test function runs).
#include <QByteArray>
#include <QtGlobal>

#include "scoped_env.h"

namespace {

void WriteThroughQt(const char* name, const char* value) {
    if (value)
        qputenv(name, QByteArray(value));
    else
        qunsetenv(name);
}

const bool registered = (kestrel::test::SetEnvironmentWriter(WriteThroughQt), true);

}  // namespace
