// Environment variables changed for one scope (a test, a fixture) and restored at its end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::test {

// How ScopedEnv writes a variable (`value` null: remove it). Qt test programs route writes through
// Qt's own functions (qt_environment.cpp), which hold the lock under which Qt reads the environment:
// QtTest's watchdog thread reads it while a test function runs, and a plain setenv racing that read can
// crash it. Others use setenv and unsetenv.
using EnvironmentWriter = void (*)(const char* name, const char* value);
void SetEnvironmentWriter(EnvironmentWriter writer);

class ScopedEnv {
public:
    ScopedEnv() = default;
    // Sets `name` to `value`, or removes it when `value` is empty, until the guard ends.
    ScopedEnv(const std::string& name, std::optional<std::string> value) { Set(name, std::move(value)); }
    ~ScopedEnv() { Restore(); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Sets `name` (removes it for nullopt); Restore brings back the value it had before the first change.
    void Set(const std::string& name, std::optional<std::string> value);
    // Remembers the value of `name` only, so whatever the test does to it is undone by Restore.
    void Keep(const std::string& name);
    // Points XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at new folders data, config and cache
    // under `root`, so that a test's settings and caches stay in its own folder; false when one cannot
    // be made.
    bool SetXdgHomes(const std::filesystem::path& root);
    // Puts every remembered variable back as it was, and forgets them.
    void Restore();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kestrel::test
