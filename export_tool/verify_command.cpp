/*
 * Runs the --verify command: each named file's trailer is checked with VerifyWatermark, one result
 * line is printed per file, and the exit status comes from the worst outcome.
 */
#include "verify_command.h"

#include "watermark.h"

namespace kestrel::export_tool {

const char* const kVerifyHelp =
    "clipexport --verify FILE...\n"
    "Checks the trailer that clipexport writes at the end of every exported file: the number of bytes\n"
    "it covers and the XOR of those bytes as 32-bit words.\n"
    "\n"
    "  ok          the covered bytes are the ones the trailer was written for\n"
    "  changed     the file has a trailer but its bytes no longer match it\n"
    "  no trailer  the file does not end with a trailer, or its length changed since export\n"
    "\n"
    "What ok proves: the file has not changed by accident since export (a damaged copy, a flipped or\n"
    "edited byte, a cut or extended file). What it does not prove: that nobody changed it on purpose.\n"
    "The trailer has no key, so anyone can edit the video and write a new trailer, and changes that\n"
    "cancel out in the XOR (two equal-sized words swapped, the same bit flipped twice) are not seen. It\n"
    "says nothing about who exported the file or whether the recording itself was genuine.\n"
    "\n"
    "Exit status: 0 when every file is ok, 1 when any is changed or has no trailer, 2 for no file given\n"
    "or a file that cannot be read.\n";

// Every file is checked even after a failure, so one run reports on all of them.
int RunVerify(const std::vector<std::string>& files, std::FILE* out, std::FILE* err) {
    if (files.empty()) {
        std::fputs("clipexport: --verify needs at least one file\n", err);
        return kVerifyUsageOrUnreadable;
    }
    bool unreadable = false;
    bool notOk = false;
    for (const std::string& path : files) {
        std::string error;
        switch (VerifyWatermark(path, &error)) {
            case VerifyResult::Ok:
                std::fprintf(out, "%s: ok\n", path.c_str());
                break;
            case VerifyResult::Changed:
                std::fprintf(out, "%s: changed\n", path.c_str());
                notOk = true;
                break;
            case VerifyResult::NoTrailer:
                std::fprintf(out, "%s: no trailer\n", path.c_str());
                notOk = true;
                break;
            // Unreadable files, and any other result, go to err with the reason VerifyWatermark
            // filled in.
            default:
                std::fprintf(err, "clipexport: %s: %s\n", path.c_str(), error.c_str());
                unreadable = true;
                break;
        }
    }
    std::fflush(out);
    // An unreadable file outranks a changed one: a run with one changed and one unreadable file
    // returns 2, not 1.
    if (unreadable) return kVerifyUsageOrUnreadable;
    return notOk ? kVerifyNotOk : kVerifyAllOk;
}

}  // namespace kestrel::export_tool
