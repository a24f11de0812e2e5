/*
 * Shared support for the fuzz targets: writing their seeds, a per-process temporary folder, file
 * writing, little-endian byte encoders and the NUL split and join for argument vectors.
 * LLVMFuzzerInitialize writes the target's MakeSeeds() into the KESTREL_FUZZ_SEEDS folder before
 * fuzzing starts. PrivateFolder is created by mkdtemp on first use and removed at normal exit by
 * its static holder's destructor.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kestrel::fuzz {

namespace {

// Parent folders are created as needed, and any failed write ends the process with status 1.
void WriteSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const Seeds seeds = MakeSeeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        if (!WriteFile(folder + "/seed-" + std::to_string(i), seeds[i])) {
            std::fprintf(stderr, "fuzz: cannot write the seeds into %s\n", folder.c_str());
            std::exit(1);
        }
    }
}

// Runs as a static destructor, so the tree is removed at normal exit only, with removal errors
// ignored.
struct FolderRemover {
    std::string path;
    ~FolderRemover() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& PrivateFolder() {
    static FolderRemover folder;
    if (folder.path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrel-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer in place, which is why the pattern's own
        // storage is passed.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        folder.path = pattern;
    }
    return folder.path;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

// The length and the piece are both capped at 65535 bytes, so the prefix always matches what
// InputReader::Piece reads back.
std::string PieceBytes(std::string_view bytes) {
    return U16Bytes(uint16_t(std::min<std::size_t>(bytes.size(), 0xffff))) +
           std::string(bytes.substr(0, 0xffff));
}

// Low byte first, so 0x1234 gives the bytes 0x34 then 0x12.
std::string U16Bytes(uint16_t value) { return {char(value & 0xff), char(value >> 8)}; }

std::string U32Bytes(uint32_t value) { return U16Bytes(uint16_t(value)) + U16Bytes(uint16_t(value >> 16)); }

std::vector<std::string> SplitAtNul(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // Looping while begin <= size keeps a trailing empty part: "a\0" gives {"a", ""}, empty text
    // gives {""}, and n NULs always give n + 1 parts. When no NUL is found, min turns npos into
    // the text's end.
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\0', begin), text.size());
        parts.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

std::string JoinWithNul(const std::vector<std::string>& arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined += '\0';
        joined += arguments[i];
    }
    return joined;
}

}  // namespace kestrel::fuzz

// An unset or empty variable writes nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("KESTREL_FUZZ_SEEDS"); folder != nullptr && *folder != '\0')
        kestrel::fuzz::WriteSeeds(folder);
    return 0;
}
