// clipexport: converts recordings into AVI files with a trailer, in its window or with --batch;
// clipexport --verify FILE... checks them.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch_export.h"
#include "evidence_commands.h"
#include "export_app.h"
#include "kestrel_version.h"
#include "verify_command.h"

namespace {

// This is the first part of the help text; main appends the batch, verify and evidence help texts
// to it.
constexpr const char* kUsage =
    "usage: clipexport [/date yyyymmdd] /lib PLUGIN /par PARAMETER\n"
    "       clipexport --batch /lib PLUGIN /par PARAMETER --channel N|all --day YYYY-MM-DD ... --out FOLDER\n"
    "       clipexport --verify FILE...\n"
    "       clipexport --verify FOLDER [--trust FINGERPRINT]\n"
    "       clipexport --key-info [--key FILE]\n"
    "Lists the recordings of a day through a record-source plug-in and converts the chosen ones into AVI\n"
    "files that ordinary players open, each ending with a trailer that tells whether it changed.\n"
    "\n"
    "  /date yyyymmdd   the day shown first (else today)\n"
    "  /lib PLUGIN      the plug-in (ppiRecordDisk is the disk plug-in)\n"
    "  /par PARAMETER   what the plug-in opens; for the disk plug-in the folder of the recordings\n"
    "  --batch ...      converts a day's recordings without a window, see below\n"
    "  --verify FILE... checks the trailers of exported files (no display needed), see below\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status of the window: 0 after a normal exit or a second start; 1 when the display, the\n"
    "plug-in or the record source cannot be used; 2 for a bad command line.\n"
    "\n";

// Qt's X11 platform aborts without a display: one connection attempt tells beforehand (as the player
// does); an empty text means the display is usable or another platform decides.
std::string DisplayProblem() {
    // A QT_QPA_PLATFORM that does not begin with "xcb" skips the probe, since Qt will not use X11
    // then.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::strncmp(platform, "xcb", 3) != 0) return {};
    // With no platform forced, a Wayland session is left to Qt as well.
    if ((platform == nullptr || *platform == '\0') && std::getenv("WAYLAND_DISPLAY") != nullptr) return {};
    const char* display = std::getenv("DISPLAY");
    // A null display makes xcb read DISPLAY itself. xcb_connect returns a connection object even
    // on failure, so it is checked for an error and always disconnected.
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (usable) return {};
    // An empty DISPLAY is reported as unset.
    const std::string name = display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)";
    return "cannot open display " + name + ": set DISPLAY or run under a desktop session";
}

}  // namespace

int main(int argc, char** argv) {
    // The mode words are recognised only as the first argument, before help and version, so every
    // argument after a mode word goes to that mode, --help included.
    if (argc >= 2 && std::strcmp(argv[1], "--verify") == 0) {
        std::vector<std::string> files(argv + 2, argv + argc);
        // IsPackageVerify chooses, from the arguments, between the package check and the per-file
        // trailer check.
        if (kestrel::evidence::IsPackageVerify(files))
            return kestrel::evidence::RunPackageVerify(files, stdout, stderr);
        return kestrel::export_tool::RunVerify(files, stdout, stderr);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--key-info") == 0)
        return kestrel::evidence::RunKeyInfo(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
    if (argc >= 2 && std::strcmp(argv[1], "--batch") == 0)
        return kestrel::export_tool::RunBatchCommand(std::vector<std::string>(argv + 2, argv + argc));
    const std::string help = std::string(kUsage) + kestrel::export_tool::kBatchUsageText + "\n" +
                             kestrel::export_tool::kVerifyHelp + kestrel::evidence::kEvidenceHelp;
    // When AnswerHelpOrVersion reports true, the run ends with status 0 without opening the
    // window.
    if (kestrel::AnswerHelpOrVersion(argc, argv, "clipexport", help.c_str())) return 0;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The display probe is passed as a callable rather than as its result, so RunExportTool
    // decides whether and when the X connection is tried.
    return kestrel::export_tool::RunExportTool(argc, argv, arguments, [] { return DisplayProblem(); });
}
