/*
 * Makes sure the control modules built into the program are registered in a recent enough version,
 * installing its own copy when they are not. ProbeRegisteredVersion looks up the class id's
 * registered module file and asks kestrel-regsvr --version, in a child process, for its version.
 * InstallEmbeddedControl compares that number with the control's minimum, and only when it is
 * lower does it remove the old file, write the resource into the controls folder and register the
 * copy with kestrel-regsvr -s. The InstallPlatform methods do the real file and process work and
 * can be overridden, and the one-argument overload uses the default platform from the program's
 * folder.
 */
#include "install_control.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "control_registry.h"
#include "month_grid_dispids.h"
#include "process.h"
#include "time_strip_dispids.h"
#include "utilities.h"

namespace kestrel {

// TimeStrip's minimum is its own kVersion, while MonthGrid's is a fixed 107.
const EmbeddedControl kTimeStripControl{timestrip::kClassId, timestrip::kVersion, ":/controls/TimeStrip.ocx",
                                        timestrip::kFileName};
const EmbeddedControl kMonthGridControl{monthgrid::kClassId, 107, ":/controls/MonthGrid.ocx",
                                        monthgrid::kFileName};

namespace {

// The registration tool is expected beside the program, in programFolder.
QString RegistrationTool(const QString& programFolder) {
    return programFolder + QStringLiteral("/kestrel-regsvr");
}

}  // namespace

bool InstallPlatform::makeFolder(const QString& folder) { return QDir().mkpath(folder); }

// errno is read right after the failed unlink, before any other call can change it. A missing file
// gives ENOENT.
int InstallPlatform::removeFile(const QString& path) {
    // Removing a module that processes have mapped is safe: they keep the old file's pages.
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
}

bool InstallPlatform::writeResource(const QString& resource, const QString& path) {
    // Any non-zero result of ResourceToFile counts as success.
    return ResourceToFile(resource.toStdString(), QFile::encodeName(path).toStdString()) != 0;
}

int InstallPlatform::run(const QString& program, const QStringList& arguments, int timeoutMs,
                         QByteArray* output) {
    std::vector<std::string> argumentList;
    argumentList.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments)
        argumentList.push_back(QFile::encodeName(argument).toStdString());
    // Standard input and error on /dev/null (failures stay silent); killed at the deadline.
    std::string collected;
    // Output is collected only when the caller asks for it.
    const std::optional<int> status = process::RunCollectingOutput(
        QFile::encodeName(program).toStdString(), argumentList, timeoutMs, output ? &collected : nullptr);
    if (output != nullptr) *output = QByteArray::fromStdString(collected);
    // A child that did not start, timed out or died by a signal gives -1. Otherwise the result is
    // its exit code, so 0 means success.
    if (!status || !WIFEXITED(*status)) return -1;
    return WEXITSTATUS(*status);
}

int ProbeRegisteredVersion(const QString& classId, const QString& programFolder, InstallPlatform& platform) {
    const auto registration = FindRegisteredControl(classId);
    // An unregistered id or a missing module file gives 0 without starting any process.
    if (!registration || !QFileInfo(registration->path).isFile()) return 0;
    QByteArray output;
    if (platform.run(RegistrationTool(programFolder), {QStringLiteral("--version"), registration->path},
                     kProbeTimeoutMs, &output) != 0)
        return 0;
    bool ok = false;
    // The tool's output must be a bare integer once surrounding whitespace is trimmed. For
    // example, "107\n" gives 107, while "v107" gives 0.
    const int version = output.trimmed().toInt(&ok);
    return ok ? version : 0;
}

InstallOutcome InstallEmbeddedControl(const EmbeddedControl& control, const QString& programFolder,
                                      InstallPlatform& platform) {
    const QString classId = QString::fromLatin1(control.classId);
    // Since a failed probe gives 0, a missing or broken control falls below any positive minimum
    // and is reinstalled. For example, a registered 105 against a minimum of 107 installs.
    if (ProbeRegisteredVersion(classId, programFolder, platform) >= control.minimumVersion)
        return InstallOutcome::UpToDate;

    const QString folder = ControlsFolder();
    if (!platform.makeFolder(folder)) return InstallOutcome::Failed;
    QString target = folder + u'/' + QString::fromLatin1(control.fileName);
    // Every other error, ENOENT included, leaves target unchanged and the write proceeds. With
    // EACCES or EPERM, "name.ocx" becomes "name.ocx.ocx".
    const int removeError = platform.removeFile(target);
    // A file that may not be replaced stays; the new copy goes beside it.
    if (removeError == EACCES || removeError == EPERM) target += QStringLiteral(".ocx");
    // Registering whatever an earlier start left at the target would not help: stop here.
    if (!platform.writeResource(QString::fromLatin1(control.resource), target)) return InstallOutcome::Failed;
    // A failed registration reports Failed even though the file has already been written.
    if (platform.run(RegistrationTool(programFolder), {QStringLiteral("-s"), target}, kRegisterTimeoutMs,
                     nullptr) != 0)
        return InstallOutcome::Failed;
    return InstallOutcome::Installed;
}

InstallOutcome InstallEmbeddedControl(const EmbeddedControl& control) {
    InstallPlatform platform;
    // ModuleFolder() supplies the folder where kestrel-regsvr is looked for.
    return InstallEmbeddedControl(control, QString::fromStdString(ModuleFolder()), platform);
}

}  // namespace kestrel
