/*
 * Builds the export tool's command line for a day and starts it detached. ExportToolArguments
 * picks the record source and ExportToolPath names the program. ExportLauncher::Launch hands both
 * to its starter, by default StartInOwnSession, which spawns in a new session and leaves the child
 * to a background reaper.
 */
#include "export_launch.h"

#include <cstdio>

#include "process.h"
#include "utilities.h"

namespace kestrel {

std::vector<std::string> ExportToolArguments(const SystemTime& day,
                                             const std::vector<std::string>& playerArguments,
                                             const std::optional<RecordSourceOptions>& searched) {
    char date[16];
    // Each field is zero-padded, so single-digit months and days still give eight digits.
    std::snprintf(date, sizeof date, "%04d%02d%02d", day.year, day.month, day.day);
    std::vector<std::string> arguments{"/date", date};
    if (searched) {
        // A searched source replaces the player's arguments rather than adding to them, so the
        // tool never gets two /lib options.
        arguments.insert(arguments.end(), {"/lib", searched->pluginPath, "/par", searched->openParameter});
    } else {
        arguments.insert(arguments.end(), playerArguments.begin(), playerArguments.end());
    }
    return arguments;
}

std::string ExportToolPath(const std::string& programFolder) { return programFolder + "/clipexport"; }

bool StartInOwnSession(const std::string& program, const std::vector<std::string>& arguments) {
    process::SpawnOptions options;
    options.newSession = true;
    const process::SpawnResult started = process::Spawn(program, arguments, options);
    if (!started) return false;
    process::ReapInBackground(started.pid);
    return true;
}

bool ExportLauncher::Launch(const SystemTime& day, const std::optional<RecordSourceOptions>& searched) const {
    // With an empty starter this returns false before any argument is built.
    return starter_ &&
           starter_(ExportToolPath(ModuleFolder()), ExportToolArguments(day, playerArguments_, searched));
}

}  // namespace kestrel
