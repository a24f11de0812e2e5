// Recordings written by kestrel-mkrec (the time barcode in every frame) into a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace kestrel::test {

// kestrel-mkrec of the program folder with `options` into `out`, quiet; its standard error is kept.
ProgramResult MakeRecordings(const std::filesystem::path& out, const std::vector<std::string>& options);

// A temporary folder holding an archive (Path()) and room beside it for a test's cache and settings.
class GeneratedArchive {
public:
    explicit GeneratedArchive(const std::string& prefix = "kestrel-archive");

    // Adds recordings made with the kestrel-mkrec `options` (without --out); false with Errors() on failure.
    bool Generate(const std::vector<std::string>& options);
    const std::string& Errors() const { return errors_; }

    bool Valid() const { return root_.Valid(); }
    // The temporary folder; the archive is its sub-folder "archive".
    const std::filesystem::path& Root() const { return root_.Path(); }
    std::filesystem::path Path() const { return root_.Path() / "archive"; }

private:
    TempFolder root_;
    std::string errors_;
};

}  // namespace kestrel::test
