// A private temporary folder for one test or fixture.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::test {

// A fresh folder (mode 0700) under the system's temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kestrel-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made; Path() is then empty.
    bool Valid() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Private user folders for a program under test, so that it never meets a developer's running programs
// or settings: the temporary folder itself as the runtime folder (0700, as one must be) with config,
// data, cache and tmp inside.
class UserFolders {
public:
    explicit UserFolders(const std::string& prefix = "kestrel-user");

    bool Valid() const { return root_.Valid(); }
    const std::filesystem::path& Path() const { return root_.Path(); }
    // XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR as NAME=value entries.
    std::vector<std::string> Environment() const;

private:
    TempFolder root_;
};

}  // namespace kestrel::test
