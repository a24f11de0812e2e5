/*
 * Reads the plug-in path and its open parameter either from one command-line text or from an
 * argument vector. Both routes end in Store, which checks both lengths before assigning either, so
 * a refused line leaves the output as it was. The vector form falls back to the text form when no
 * argument is exactly an option.
 */
#include "command_line.h"

#include <cstring>

namespace kestrel {
namespace {

// Takes the quoted value of the first `option` in `text`; false when the option or its closing quote
// is missing.
bool TakeQuotedValue(std::string_view text, std::string_view option, std::string& value) {
    const std::size_t p = text.find(option);
    if (p == std::string_view::npos) return false;
    // For `/lib "a.so"` found at offset 0, start is 6 (the 'a'), the closing quote is at 10 and
    // the value is "a.so".
    const std::size_t start = p + 6;
    if (start >= text.size()) return false;
    const std::size_t close = text.find('"', start);
    if (close == std::string_view::npos) return false;
    // A quote right at start gives an empty value that still counts as found.
    value.assign(text.substr(start, close - start));
    return true;
}

CommandLineStatus Store(bool havePath, std::string path, bool haveParameter, std::string parameter,
                        PlayerCommandLine& out) {
    // The path is checked first, so when both are too long PluginPathTooLong is reported; sizes
    // are in bytes, not characters.
    if (havePath && path.size() > PlayerCommandLine::kPluginPathMax)
        return CommandLineStatus::PluginPathTooLong;
    if (haveParameter && parameter.size() > PlayerCommandLine::kOpenParameterMax)
        return CommandLineStatus::OpenParameterTooLong;
    if (havePath) out.pluginPath = std::move(path);
    if (haveParameter) out.openParameter = std::move(parameter);
    return CommandLineStatus::Ok;
}

}  // namespace

CommandLineStatus ParseCommandLineText(const char* text, PlayerCommandLine& out) {
    if (text == nullptr) return CommandLineStatus::Ok;
    const std::string_view line(text);
    std::string path, parameter;
    const bool havePath = TakeQuotedValue(line, "/lib", path);
    const bool haveParameter = TakeQuotedValue(line, "/par", parameter);
    return Store(havePath, std::move(path), haveParameter, std::move(parameter), out);
}

CommandLineStatus ParseCommandLine(const std::vector<std::string>& args, PlayerCommandLine& out) {
    auto valueOf = [&](std::string_view option, std::string& value) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] != option) continue;
            // Only the first matching argument decides: when it is the last argument it has no
            // value and the option counts as absent.
            if (i + 1 >= args.size()) return false;
            value = args[i + 1];
            return true;
        }
        return false;
    };
    bool anyOption = false;
    for (const std::string& arg : args) anyOption = anyOption || arg == "/lib" || arg == "/par";
    if (!anyOption) {
        std::string joined;
        for (const std::string& arg : args) {
            if (!joined.empty()) joined += ' ';
            joined += arg;
        }
        // Argument boundaries are lost in the joined text, so a value is found only when its
        // quotes were part of the arguments.
        return ParseCommandLineText(joined.c_str(), out);
    }
    std::string path, parameter;
    const bool havePath = valueOf("/lib", path);
    const bool haveParameter = valueOf("/par", parameter);
    return Store(havePath, std::move(path), haveParameter, std::move(parameter), out);
}

std::string CommandLineMessage(CommandLineStatus status) {
    switch (status) {
        case CommandLineStatus::Ok:
            return {};
        case CommandLineStatus::PluginPathTooLong:
            return "the /lib path is longer than 255 bytes";
        case CommandLineStatus::OpenParameterTooLong:
            return "the /par value is longer than 2399 bytes";
    }
    return {};
}

}  // namespace kestrel
