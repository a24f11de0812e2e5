// kestrel-regsvr: registers a control module in the controls folder's registry, removes its record,
// or reports the version of the control it provides.
//
//   kestrel-regsvr [-s] [-u] FILE     register (or with -u unregister) FILE; -s: print nothing
//   kestrel-regsvr --version FILE     create FILE's control off-screen and print its GetVersion()
//   kestrel-regsvr --help | --version this text | the program's version
//
// Exit status: 0 success, 1 bad command line, 3 the module cannot be loaded, 4 its register or
// unregister entry failed (or its control cannot be created or has no version).
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <string>

#include "control_host.h"
#include "kestrel_version.h"
#include "month_grid_dispids.h"
#include "time_strip_dispids.h"

namespace {

enum Exit { kOk = 0, kUsage = 1, kLoadFailed = 3, kEntryFailed = 4 };

constexpr const char* kHelp =
    "usage: kestrel-regsvr [-s] [-u] FILE | kestrel-regsvr --version FILE\n"
    "Registers a control module in the user's registry of controls, removes its record, or prints the\n"
    "version of the control it provides.\n"
    "\n"
    "  -s, /s          print nothing\n"
    "  -u, /u          unregister FILE instead\n"
    "  --version FILE  create FILE's control off-screen and print its version\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "Exit status: 0 success, 1 bad command line, 3 the module cannot be loaded, 4 its entry failed.\n";

// The DISPID of GetVersion of the classes this system knows.
int VersionDispId(const QString& classId) {
    if (classId.compare(QLatin1String(kestrel::monthgrid::kClassId), Qt::CaseInsensitive) == 0)
        return kestrel::monthgrid::GetVersion;
    if (classId.compare(QLatin1String(kestrel::timestrip::kClassId), Qt::CaseInsensitive) == 0)
        return kestrel::timestrip::GetVersion;
    return 0;
}

class ProbeSite : public kestrel::ControlSite {
protected:
    void onEvent(int32_t, const KctlValue*, int32_t) override {}
};

int PrintVersion(int argc, char** argv, const QString& path) {
    // The control is never shown: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString error;
    const kestrel::ControlModuleApi* api = kestrel::LoadControlModule(path, &error);
    if (api == nullptr) {
        std::fprintf(stderr, "kestrel-regsvr: %s\n", qPrintable(error));
        return kLoadFailed;
    }
    const QString classId = QString::fromUtf8(api->classId());
    const int dispid = VersionDispId(classId);
    ProbeSite site;
    if (dispid == 0 || !site.createFromModule(path, classId, nullptr, QRect(), 0)) {
        std::fprintf(stderr, "kestrel-regsvr: %s: the control cannot be created\n", qPrintable(path));
        return kEntryFailed;
    }
    int32_t status = 0;
    const KctlValue version = site.invoke(dispid, {}, &status);
    if (status != KCTL_OK || version.type != KCTL_INT32) return kEntryFailed;
    std::printf("%d\n", version.i);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (kestrel::AnswerHelpOrVersion(argc, argv, "kestrel-regsvr", kHelp)) return 0;
    bool silent = false;
    bool unregister = false;
    bool version = false;
    QString file;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-s") == 0 || std::strcmp(a, "/s") == 0)
            silent = true;
        else if (std::strcmp(a, "-u") == 0 || std::strcmp(a, "/u") == 0)
            unregister = true;
        else if (std::strcmp(a, "--version") == 0)
            version = true;
        else if (++files == 1)
            file = QString::fromLocal8Bit(a);
    }
    if (files != 1 || (version && unregister)) {
        if (!silent)
            std::fprintf(stderr, "usage: kestrel-regsvr [-s] [-u] FILE | kestrel-regsvr --version FILE\n");
        return kUsage;
    }
    const QString path = QFileInfo(file).absoluteFilePath();
    if (version) return PrintVersion(argc, argv, path);

    QString error;
    const kestrel::ControlModuleApi* api = kestrel::LoadControlModule(path, &error);
    if (api == nullptr) {
        if (!silent) std::fprintf(stderr, "kestrel-regsvr: %s\n", qPrintable(error));
        return kLoadFailed;
    }
    const bool ok = (unregister ? api->unregisterServer() : api->registerServer()) != 0;
    if (!silent) {
        if (ok)
            std::printf("kestrel-regsvr: %s %s\n", unregister ? "unregistered" : "registered",
                        qPrintable(path));
        else
            std::fprintf(stderr, "kestrel-regsvr: %s failed for %s\n",
                         unregister ? "unregistering" : "registering", qPrintable(path));
    }
    return ok ? kOk : kEntryFailed;
}
