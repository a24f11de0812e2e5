// kestrel: plays back DVR recordings. kestrel /lib PLUGIN /par PARAMETER
#include <xcb/xcb.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kestrel_version.h"
#include "memory_policy.h"
#include "player_app.h"

namespace {

constexpr const char* kUsage =
    "usage: kestrel /lib PLUGIN /par PARAMETER\n"
    "Plays back the recordings of security-camera recorders through a record-source plug-in.\n"
    "\n"
    "  /lib PLUGIN     the plug-in: a path, or a name found beside the program or in the library folder\n"
    "                  (ppiRecordDisk is the disk plug-in)\n"
    "  /par PARAMETER  what the plug-in opens; for the disk plug-in the folder of the recordings\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status: 0 after a normal exit, a second start or Cancel at login; 1 when the display, the\n"
    "plug-in or the record source cannot be used; 2 for a bad command line.\n";

constexpr int kNoDisplay = 1;

bool HasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// Without a display Qt's X11 platform aborts the process. When Qt would take X11 (no other platform is
// asked for and no Wayland session is there), one connection attempt tells beforehand; an empty text
// means the display is usable or another platform decides.
std::string DisplayProblem(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::strncmp(platform, "xcb", 3) != 0) return {};
    if ((platform == nullptr || *platform == '\0') && std::getenv("WAYLAND_DISPLAY") != nullptr) return {};
    if (HasArgument(argc, argv, "-platform")) return {};
    const char* display = std::getenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0) display = argv[i + 1];
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (usable) return {};
    const std::string name = display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)";
    return "cannot open display " + name + ": set DISPLAY or run under a desktop session";
}

}  // namespace

int main(int argc, char** argv) {
    if (kestrel::AnswerHelpOrVersion(argc, argv, "kestrel", kUsage)) return 0;
    if (const std::string problem = DisplayProblem(argc, argv); !problem.empty()) {
        std::fprintf(stderr, "kestrel: %s\n", problem.c_str());
        return kNoDisplay;
    }
    kestrel::ApplyMemoryPolicy();  // before any thread allocates
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrel"));  // also the window class
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    kestrel::PlayerApp app;
    return app.Run(arguments);
}
