/*
 * Makes a uniquely named folder with mkdtemp, leaving path_ empty on any failure, and removes it
 * recursively on destruction. UserFolders adds config, data, cache and tmp inside it and lists
 * them as environment entries.
 */
#include "temp_folder.h"

#include <stdlib.h>

namespace kestrel::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a writable string
    // that then becomes path_.
    if (!ec && mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // Gives back the permissions a test took from its sub-folders, so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors are kept in ec, so a folder that cannot be fully removed never throws from the
    // destructor.
    fs::remove_all(path_, ec);
}

UserFolders::UserFolders(const std::string& prefix) : root_(prefix) {
    std::error_code ec;
    if (root_.Valid())
        for (const char* sub : {"config", "data", "cache", "tmp"})
            fs::create_directory(root_.Path() / sub, ec);
}

std::vector<std::string> UserFolders::Environment() const {
    const fs::path& root = root_.Path();
    return {"XDG_RUNTIME_DIR=" + root.string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
            "TMPDIR=" + (root / "tmp").string()};
}

}  // namespace kestrel::test
