/*
 * Starts the export tool in a fixed order: string table, command line, plug-in load and open,
 * display check, then the Qt application, the day, the single-instance guard and the modal export
 * dialog. Failures before the application exists go to stderr through Say, returning 2 for
 * command-line problems and 1 for plug-in or display problems.
 */
#include "export_app.h"

#include <QApplication>
#include <QDate>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "export_dialog.h"
#include "export_model.h"
#include "ppi_table.h"
#include "res_string.h"
#include "single_instance.h"

namespace kestrel::export_tool {
namespace {

void Say(const std::string& line) { std::fprintf(stderr, "clipexport: %s\n", line.c_str()); }

std::string DayWord(const Day& day) {
    char text[16];
    // Zero-padded to four, two and two digits (yyyymmdd), the form ExportDialog::OnFrontRequest
    // parses back with ParseDay.
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.year, day.month, day.day);
    return text;
}

// Calls PPI_Close and unloads at every end after a successful load.
struct RecordSourceSession {
    // Only created after LoadRecordSource has succeeded, so a failed load is never unloaded.
    ~RecordSourceSession() { UnloadRecordSource(); }
};

}  // namespace

int RunExportTool(int& argc, char** argv, const std::vector<std::string>& arguments,
                  const std::function<std::string()>& displayProblem) {
    SelectStringTable(StringTable::ExportTool);

    PlayerCommandLine commandLine;
    const CommandLineStatus status = ParseCommandLine(arguments, commandLine);
    if (status != CommandLineStatus::Ok) {
        Say(CommandLineMessage(status));
        return 2;
    }
    if (commandLine.pluginPath.empty()) {
        Say("no record source: start with /lib PLUGIN /par PARAMETER (see clipexport --help)");
        return 2;
    }
    if (LoadRecordSource(commandLine.pluginPath.c_str()) == 0) {
        Say("cannot load the record source " + commandLine.pluginPath + ": " + GlobalPpiTable().LastError());
        return 1;
    }
    RecordSourceSession session;
    // Cleared so that a nonzero errno after a failed Open comes from that call; when it stays zero
    // the message carries no reason.
    errno = 0;
    if (GlobalPpiTable().Open(commandLine.openParameter.c_str()) == 0) {
        // The parameter may hold credentials: not repeated.
        const int reason = errno;
        Say(std::string("the record source did not open") +
            (reason != 0 ? ": " + std::string(std::strerror(reason)) : ""));
        return 1;
    }

    if (const std::string problem = displayProblem(); !problem.empty()) {
        Say(problem);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clipexport"));  // also the window class
    InstallQtTranslations(CurrentLanguage());

    Day day;
    if (const std::optional<Day> given = DateArgument(arguments)) {
        day = *given;
    } else {
        const QDate today = QDate::currentDate();
        day = {today.year(), today.month(), today.day()};
    }

    SingleInstanceGuard guard(QStringLiteral("clipexport"), true);
    guard.SetFrontArgument(QString::fromStdString(DayWord(day)));
    ExportDialogHooks hooks = ExportDialogHooks::Real();
    hooks.recordLibrary = commandLine.pluginPath;
    hooks.recordParameter = commandLine.openParameter;
    ExportDialog dialog(GlobalPpiTable(), day, std::move(hooks));
    // When Check returns 1 this process ends with code 0 and never shows its window; the day word
    // set above is the argument the guard hands on.
    if (guard.Check(&dialog) == 1) return 0;
    QObject::connect(&guard, &SingleInstanceGuard::frontRequestedWith, &dialog,
                     &ExportDialog::OnFrontRequest);
    dialog.show();
    // exec blocks until the dialog closes; locals are then destroyed in reverse order, the dialog
    // before session, so the worker is joined before the plug-in unloads.
    dialog.exec();
    return 0;
}

}  // namespace kestrel::export_tool
