// Where the tests find this build's programs, the decoder library and the disk plug-in, and the
// private cache folder in which the decoder library and the plug-in keep their index files.
#pragma once

#include <filesystem>
#include <string>

#include "scoped_env.h"

namespace kestrel::test {

// The program folder of this build: $KESTREL_BIN_DIR, which every test entry sets, else the current folder.
std::filesystem::path BinDir();
// A program or library in the program folder.
std::string BinFile(const std::string& name);
// The disk record-source plug-in.
std::string DiskPluginPath();

// Points XDG_CACHE_HOME (index files, the catalogue) at `folder` for the lifetime of the object.
class CacheHome {
public:
    explicit CacheHome(const std::filesystem::path& folder) : env_("XDG_CACHE_HOME", folder.string()) {}

private:
    ScopedEnv env_;
};

}  // namespace kestrel::test
