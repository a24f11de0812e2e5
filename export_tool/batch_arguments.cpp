// The arguments of `clipexport --batch`, apart from the batch itself so that they can be checked alone.
#include <algorithm>
#include <set>
#include <string>

#include "batch_export.h"
#include "command_line.h"
#include "export_format.h"
#include "export_model.h"

namespace kestrel::export_tool {

namespace {

// "HH:MM:SS" as seconds of the day.
std::optional<int> ParseTime(const std::string& text) {
    // Exactly "HH:MM:SS" with two digits per field, so "7:05:00" is refused; "23:59:59" gives
    // 23·3600 + 59·60 + 59 = 86399.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const char high = text[static_cast<std::size_t>(i * 3)];
        const char low = text[static_cast<std::size_t>(i * 3 + 1)];
        if (high < '0' || high > '9' || low < '0' || low > '9') return std::nullopt;
        parts[i] = (high - '0') * 10 + (low - '0');
    }
    // Hours 0–23 and minutes and seconds 0–59; "24:00:00" is refused.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// "YYYY-MM-DD" forming a real date from 1970 on.
std::optional<Day> ParseIsoDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // The dashes are removed so that ParseDay gets "YYYYMMDD"; whether the date is real and not
    // before 1970 is ParseDay's check.
    return ParseDay(text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2));
}

std::optional<std::int32_t> ParseChannel(const std::string& text) {
    // Up to nine digits only, so std::stol cannot fail here and the value, at most 999999999, fits
    // an int32; leading zeros are accepted.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::int32_t>(std::stol(text));
}

}  // namespace

std::optional<BatchOptions> ParseBatchArguments(const std::vector<std::string>& arguments,
                                                std::string* error) {
    // Writes the reason when the caller asked for one and always yields no options.
    const auto fail = [error](const std::string& why) -> std::optional<BatchOptions> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    BatchOptions options;
    std::set<std::string> seen;
    std::vector<std::string> source;  // "/lib X /par Y", checked by the window's command-line rules
    bool channelGiven = false;
    bool dayGiven = false;
    // The arguments are read as name/value pairs, so each name sits at an even index.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        static const std::set<std::string> kNames = {"/lib", "/par",  "--channel", "--day", "--from",
                                                     "--to", "--out", "--format",  "--key"};
        if (kNames.count(name) == 0) return fail("unknown option " + name);
        // A name in the last position has no value after it.
        if (i + 1 >= arguments.size()) return fail(name + " needs a value");
        // Each option may appear once, /lib and /par included.
        if (!seen.insert(name).second) return fail(name + " is given twice");
        const std::string& value = arguments[i + 1];
        // /lib and /par are only collected here, in their given order; ParseCommandLine checks
        // them after the loop.
        if (name == "/lib" || name == "/par") {
            source.push_back(name);
            source.push_back(value);
        } else if (name == "--channel") {
            channelGiven = true;
            // "all" leaves options.channel unset; anything else must be a channel number.
            if (value != "all") {
                options.channel = ParseChannel(value);
                if (!options.channel) return fail("--channel takes a channel number or all, not " + value);
            }
        } else if (name == "--day") {
            const std::optional<Day> day = ParseIsoDay(value);
            if (!day) return fail("--day takes a date YYYY-MM-DD from 1970 on, not " + value);
            options.day = *day;
            dayGiven = true;
        } else if (name == "--from" || name == "--to") {
            // Both bounds use the same parser; their order is checked after the loop.
            const std::optional<int> second = ParseTime(value);
            if (!second) return fail(name + " takes a time HH:MM:SS, not " + value);
            (name == "--from" ? options.startSecond : options.endSecond) = *second;
        } else if (name == "--out") {
            if (value.empty()) return fail("--out needs a folder");
            options.outFolder = value;
        } else if (name == "--key") {
            if (value.empty()) return fail("--key needs a key file");
            options.keyFile = value;
        } else {
            // Only --format is left for this branch, since unknown names were refused above.
            const std::optional<ExportFormat> format = ParseFormat(value);
            if (!format) return fail("--format takes avi, native or mp4, not " + value);
            options.format = *format;
        }
    }
    // /par may be left out; /lib may not.
    if (seen.count("/lib") == 0) return fail("/lib PLUGIN is missing");
    if (!channelGiven) return fail("--channel N|all is missing");
    if (!dayGiven) return fail("--day YYYY-MM-DD is missing");
    if (options.outFolder.empty()) return fail("--out FOLDER is missing");
    // Equal bounds pass; only a start after the end is refused.
    if (options.startSecond > options.endSecond) return fail("--from lies after --to");
    PlayerCommandLine commandLine;
    // The collected /lib and /par pair goes through the same rules as the player's command line.
    const CommandLineStatus status = ParseCommandLine(source, commandLine);
    if (status != CommandLineStatus::Ok) return fail(CommandLineMessage(status));
    // An empty plugin value is refused here, apart from the command-line status.
    if (commandLine.pluginPath.empty()) return fail("/lib PLUGIN is empty");
    options.pluginPath = commandLine.pluginPath;
    options.openParameter = commandLine.openParameter;
    return options;
}

}  // namespace kestrel::export_tool
