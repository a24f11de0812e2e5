// Backup: the export tool `clipexport` started for the calendar day, bound to the record source the
// player shows. It runs as a process of its own session that the player neither watches nor ends.
#pragma once

#include <ppi.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// A record source by the two options both programs take: /lib and /par.
struct RecordSourceOptions {
    std::string pluginPath;
    std::string openParameter;
    bool operator==(const RecordSourceOptions&) const = default;
};

// The export tool's arguments: "/date", the day as yyyymmdd, then the player's own arguments exactly as
// it received them; when a disk search bound the player to another record source, that source's /lib
// and /par instead, so that the export tool lists what the player shows.
std::vector<std::string> ExportToolArguments(const SystemTime& day,
                                             const std::vector<std::string>& playerArguments,
                                             const std::optional<RecordSourceOptions>& searched);

// `clipexport` in the given program folder.
std::string ExportToolPath(const std::string& programFolder);

// Starts a program from an argument vector (no shell): true when it started.
using ProgramStarter =
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

// Starts the program in a session of its own, so that neither the player's end nor a Ctrl-C or hang-up
// of the player's terminal ends it; it keeps the player's standard streams, so its own complaint at
// start-up reaches the terminal. Reaped in the background: it is never watched and leaves no zombie.
bool StartInOwnSession(const std::string& program, const std::vector<std::string>& arguments);

class ExportLauncher {
public:
    // The player's arguments as the program received them (after its name).
    void SetPlayerArguments(std::vector<std::string> arguments) { playerArguments_ = std::move(arguments); }
    const std::vector<std::string>& PlayerArguments() const { return playerArguments_; }
    // Replaces StartInOwnSession (tests record what would start).
    void SetStarter(ProgramStarter starter) { starter_ = std::move(starter); }

    // Starts <program folder>/clipexport for `day`; a start failure is not reported to the user.
    bool Launch(const SystemTime& day, const std::optional<RecordSourceOptions>& searched) const;

private:
    std::vector<std::string> playerArguments_;
    ProgramStarter starter_ = StartInOwnSession;
};

}  // namespace kestrel
