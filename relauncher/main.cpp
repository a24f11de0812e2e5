// relauncher 'WINDOW|PROGRAM|PARAMETERS|': watches an X11 window and, once it is gone or has stopped
// answering for 10 s, ends its process (or hides it) and starts the program with the parameters.
// Exit code 1 after a start attempt, 0 when nothing was started.
#include <cstdio>
#include <string>

#include "kestrel_version.h"
#include "relaunch_request.h"
#include "restart.h"
#include "watch.h"
#include "x11_window.h"

namespace {

using namespace kestrel::relauncher;

// How long a killed process may take to disappear before the program is started anyway.
constexpr std::uint32_t kEndWaitMs = 3000;

// Printed for --help; a bad command line gets the shorter usage line below instead.
constexpr const char* kHelp =
    "usage: relauncher 'WINDOW|PROGRAM|PARAMETERS|'\n"
    "Watches an X11 window; once it is gone or has not answered for 10 s, ends its process (or hides\n"
    "the window) and starts PROGRAM with PARAMETERS.\n"
    "\n"
    "  WINDOW      the window id in hexadecimal (0x optional)\n"
    "  PROGRAM     the program to start, a path\n"
    "  PARAMETERS  its arguments, split at blanks; \"...\" and '...' group\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 1 after a start attempt, 0 when nothing was started.\n";

}  // namespace

int main(int argc, char** argv) {
    if (kestrel::AnswerHelpOrVersion(argc, argv, "relauncher", kHelp)) return 0;
    std::string text;
    // The arguments are joined with one blank each, so the request works both as one quoted
    // argument and after the shell split it at blanks; runs of blanks between split arguments
    // become one.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    const std::optional<RelaunchRequest> request = ParseRelaunchRequest(text);
    if (!request) {
        std::fputs(
            "relauncher: bad command line; usage: relauncher 'WINDOW|PROGRAM|PARAMETERS|' "
            "(window id in hexadecimal, each field closed by '|')\n",
            stderr);
        // Exit 0, because nothing was started.
        return 0;
    }

    std::string error;
    const std::unique_ptr<X11Window> window = X11Window::Open(request->window, error);
    if (!window) {
        std::fprintf(stderr, "relauncher: %s\n", error.c_str());
        return 0;
    }
    if (window->isRoot()) {
        std::fputs("relauncher: the root window belongs to no program\n", stderr);
        return 0;
    }

    // A window already missing at start counts as gone without any watching, and the program is
    // started at once.
    std::string what = "was already gone";
    bool gone = true;
    if (window->existsAtStart()) {
        // Without ping support only the window's disappearance can be seen; the warning is printed
        // and watching goes on.
        if (!window->answersPing())
            std::fprintf(
                stderr,
                "relauncher: window 0x%X does not support _NET_WM_PING; watching only that it exists\n",
                window->id());
        SteadyClock clock;
        // Any result other than WindowGone is taken as stopped answering.
        gone = WatchWindow(*window, clock) == WatchResult::WindowGone;
        what = gone ? "is gone" : "stopped answering";
    }

    std::string ending;
    // Only the stopped-answering case tries to end the owner; a gone window skips straight to the
    // start.
    if (!gone) {
        const std::optional<WindowOwner> owner = window->owner();
        // An unknown owner is treated as NotAllowed, which leads to hiding the window below.
        const EndOutcome outcome = owner ? EndProcess(owner->pid, kEndWaitMs) : EndOutcome::NotAllowed;
        if (owner)
            ending = "; process " + std::to_string(owner->pid) + " (" + owner->source + ") " +
                     EndOutcomeText(outcome);
        else
            ending = "; owner process unknown";
        // Every outcome but Ended, including a process still alive after SIGKILL, falls back to
        // hiding the window.
        if (outcome != EndOutcome::Ended) {
            window->hide();
            ending += ", window hidden";
        }
    }

    // The program is started whatever the ending step achieved.
    const std::optional<pid_t> started =
        StartDetached(request->program, SplitParameters(request->parameters), error);
    // When id() is 0, the id from the command line is printed instead.
    std::fprintf(stderr, "relauncher: window 0x%X %s%s; %s %s%s\n",
                 window->id() ? window->id() : request->window, what.c_str(), ending.c_str(),
                 started ? "started" : "cannot start", request->program.c_str(),
                 started ? "" : (": " + error).c_str());
    // 1 even when the start failed: the code tells only that a start was attempted.
    return 1;
}
