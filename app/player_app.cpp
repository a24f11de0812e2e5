/*
 * Runs the player from start to end. Run loads Qt's translations and watches for SIGTERM and
 * SIGHUP, then calls StartUp, and calls ShutDown after StartUp returns. StartUp loads and opens
 * the record source, runs the login, then shows the main dialog modally. A signal reaches the GUI
 * thread through a self-pipe, and terminating_ stops start-up that is still under way.
 */
#include "player_app.h"

#include <dplay.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "export_launch.h"
#include "install_control.h"
#include "login.h"
#include "mixer.h"
#include "player_dialog.h"
#include "ppi_table.h"
#include "res_string.h"
#include "shutter_sound.h"
#include "single_instance.h"
#include "snapshot_settings.h"

namespace kestrel {
namespace {

// The handler writes to end 1 and a notifier reads end 0. If pipe2 fails, no handler is installed.
int gSignalPipe[2] = {-1, -1};

// It only writes a byte, because write may be called from a signal handler. The write end is
// non-blocking, so a full pipe drops the byte instead of hanging.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

void Say(const std::string& line) { std::fprintf(stderr, "kestrel: %s\n", line.c_str()); }

}  // namespace

int PlayerApp::Run(const std::vector<std::string>& arguments) {
    // Qt's own texts (the standard buttons of the login and every dialog) in the skin's language.
    const Language language = CurrentLanguage();
    if (!InstallQtTranslations(language) && language != Language::Eng)
        Say("Qt's own translations cannot be loaded (qt6-translations-l10n): standard buttons stay English");
    WatchTerminationSignals();
    const int code = StartUp(arguments);
    ShutDown();
    return code;
}

void PlayerApp::WatchTerminationSignals() {
    // SIGTERM and SIGHUP take the exit path of the exit button, through a self-pipe to the GUI thread.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Every pending byte is read here, so several signals lead to one call and the notifier
        // does not fire again on stale bytes.
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        OnTerminationSignal();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls that the signal interrupts are restarted instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void PlayerApp::OnTerminationSignal() {
    // It is set first so that StartUp, if it has not reached the dialog yet, returns 0 after the
    // login or after Initialise.
    terminating_ = true;
    if (dialog_) {
        dialog_->Exit();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();  // the login: ends quietly
    }
}

int PlayerApp::StartUp(const std::vector<std::string>& arguments) {
    dplayInit();

    PlayerCommandLine commandLine;
    const CommandLineStatus status = ParseCommandLine(arguments, commandLine);
    if (status != CommandLineStatus::Ok) {
        Say(CommandLineMessage(status));
        return 2;
    }
    if (commandLine.pluginPath.empty()) {
        Say("no record source: start with /lib PLUGIN /par PARAMETER");
        return 2;
    }
    if (LoadRecordSource(commandLine.pluginPath.c_str()) == 0) {
        Say("cannot load the record source " + commandLine.pluginPath + ": " + GlobalPpiTable().LastError());
        return 1;
    }
    PpiTable& table = GlobalPpiTable();
    // It is cleared so that a value left over from an earlier call is not reported as the
    // plug-in's reason.
    errno = 0;
    if (table.Open(commandLine.openParameter.c_str()) == 0) {
        // The parameter may hold credentials: not repeated. The disk plug-in leaves its reason in errno.
        const int reason = errno;
        Say(std::string("the record source did not open") +
            (reason != 0 ? ": " + std::string(std::strerror(reason)) : ""));
        return 1;
    }
    if (!RunLoginLoop(
            table, [] { return PromptLogin(); }, [](int id) { ShowLoginError(id); }))
        return 0;
    if (terminating_) return 0;

    SnapshotSettings snapshot = LoadSnapshotSettings();
    CreateSnapshotFolder(snapshot);

    InstallEmbeddedControl(kTimeStripControl);
    InstallEmbeddedControl(kMonthGridControl);

    SingleInstanceGuard guard(QStringLiteral("kestrel"), true);
    AlsaMixer mixer;
    // The guard, mixer and shutter are declared before the dialog, so they outlive it: locals are
    // destroyed in reverse order.
    const std::unique_ptr<ShutterSound> shutter = MakeAlsaShutterSound();
    PlayerDialog dialog(
        table, [&guard](QWidget* window) { return guard.Check(window); }, mixer, &snapshot, shutter.get());
    // The QPointer lets a signal reach the dialog. It is cleared before the dialog goes out of
    // scope.
    dialog_ = &dialog;
    dialog.ExportLaunch().SetPlayerArguments(arguments);
    if (dialog.Initialise() && !terminating_) {
        dialog.show();
        dialog.exec();
    }
    // Exit runs here only when nothing has requested it, for example when Initialise failed.
    if (!dialog.ExitRequested()) dialog.Exit();
    dialog_.clear();
    return 0;
}

void PlayerApp::ShutDown() {
    UnloadRecordSource();
    dplayUnInit();
}

}  // namespace kestrel
