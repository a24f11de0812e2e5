/*
 * Resolves build outputs by name in the program folder, which is KESTREL_BIN_DIR when set and
 * non-empty, else the current folder.
 */
#include "decoder_environment.h"

#include <cstdlib>

namespace kestrel::test {

std::filesystem::path BinDir() {
    const char* dir = std::getenv("KESTREL_BIN_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

std::string BinFile(const std::string& name) { return (BinDir() / name).string(); }

std::string DiskPluginPath() { return BinFile("libppiRecordDisk.so"); }

}  // namespace kestrel::test
