// clipexport: converts recordings into AVI files with a trailer; clipexport --verify FILE... checks them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel_version.h"
#include "verify_command.h"

namespace {

constexpr const char* kUsage =
    "usage: clipexport [/date yyyymmdd] /lib PLUGIN /par PARAMETER\n"
    "       clipexport --verify FILE...\n"
    "Lists the recordings of a day through a record-source plug-in and converts the chosen ones into AVI\n"
    "files that ordinary players open, each ending with a trailer that tells whether it changed.\n"
    "\n"
    "  /date yyyymmdd   the day shown first (else today)\n"
    "  /lib PLUGIN      the plug-in (ppiRecordDisk is the disk plug-in)\n"
    "  /par PARAMETER   what the plug-in opens; for the disk plug-in the folder of the recordings\n"
    "  --verify FILE... checks the trailers of exported files (no display needed), see below\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--verify") == 0) {
        std::vector<std::string> files(argv + 2, argv + argc);
        return kestrel::export_tool::RunVerify(files, stdout, stderr);
    }
    const std::string help = std::string(kUsage) + kestrel::export_tool::kVerifyHelp;
    if (kestrel::AnswerHelpOrVersion(argc, argv, "clipexport", help.c_str())) return 0;
    std::fputs("clipexport: no record source given (see clipexport --help)\n", stderr);
    return 1;
}
