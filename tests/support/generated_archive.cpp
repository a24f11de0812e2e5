/*
 * Runs kestrel-mkrec into a GeneratedArchive's archive sub-folder and turns the result into a
 * success flag plus an error text.
 */
#include "generated_archive.h"

#include "decoder_environment.h"

namespace kestrel::test {

ProgramResult MakeRecordings(const std::filesystem::path& out, const std::vector<std::string>& options) {
    std::vector<std::string> argv{BinFile("kestrel-mkrec"), "--out", out.string(), "--quiet"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(std::move(argv), ChildOptions().Out(Stream::Discard).Err(Stream::Capture));
}

GeneratedArchive::GeneratedArchive(const std::string& prefix) : root_(prefix) {}

bool GeneratedArchive::Generate(const std::vector<std::string>& options) {
    if (!root_.Valid()) {
        errors_ = "no temporary folder";
        return false;
    }
    // Every call writes into the same Root()/archive folder. A failed run, including one that
    // never started and so reports -1, keeps the captured standard error.
    const ProgramResult result = MakeRecordings(Path(), options);
    errors_ = result.exitCode == 0
                  ? std::string()
                  : "kestrel-mkrec ended with " + std::to_string(result.exitCode) + ": " + result.err;
    return result.exitCode == 0;
}

}  // namespace kestrel::test
