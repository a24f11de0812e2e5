/*
 * Stores each variable's value from before a change in saved_ and writes through Put. Put uses the
 * writer installed by SetEnvironmentWriter when there is one, and setenv or unsetenv otherwise.
 */
#include "scoped_env.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace kestrel::test {

namespace {

// Atomic, so that a writer stored from one thread is seen by whichever thread writes later; null
// selects the plain libc calls.
std::atomic<EnvironmentWriter> writer{nullptr};

void Put(const std::string& name, const std::optional<std::string>& value) {
    if (const EnvironmentWriter write = writer.load()) {
        write(name.c_str(), value ? value->c_str() : nullptr);
    } else if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

}  // namespace

void SetEnvironmentWriter(EnvironmentWriter write) { writer.store(write); }

void ScopedEnv::Keep(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    // Every call appends, even for a name already kept. Set "one" over "before", then remove it:
    // Restore first puts "one" back, then "before", ending at "before".
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::Set(const std::string& name, std::optional<std::string> value) {
    Keep(name);
    Put(name, value);
}

bool ScopedEnv::SetXdgHomes(const std::filesystem::path& root) {
    for (const auto& [name, folder] :
         {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
          std::pair{"XDG_CACHE_HOME", "cache"}}) {
        std::error_code error;
        std::filesystem::create_directories(root / folder, error);
        if (error) return false;
        Set(name, (root / folder).string());
    }
    return true;
}

void ScopedEnv::Restore() {
    // Newest first, so a variable changed twice ends with the value it had before the first change.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Put(it->first, it->second);
    saved_.clear();
}

}  // namespace kestrel::test
