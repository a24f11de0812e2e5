// The player's and the export tool's command line: the plug-in path (/lib) and its open parameter (/par).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct PlayerCommandLine {
    static constexpr std::size_t kPluginPathMax = 255;      // bytes, the field holds 256 with its end
    static constexpr std::size_t kOpenParameterMax = 2399;  // bytes, the field holds 2400 with its end
    std::string pluginPath;
    std::string openParameter;
};

enum class CommandLineStatus {
    Ok = 1,
    PluginPathTooLong,
    OpenParameterTooLong,
};

// The text rule: the first "/lib" at p, the value from p + 6 up to the next '"' (the two characters
// between are not examined); independently the same for "/par". A value without its closing quote
// leaves that output untouched. A null text leaves both untouched.
CommandLineStatus ParseCommandLineText(const char* text, PlayerCommandLine& out);

// The argument-vector form: an option is a whole argument ("/lib", "/par") and its value the next
// argument; the first occurrence wins. When no argument is an option by itself, the arguments joined by
// one blank are parsed by the text rule, so a single argument holding `/lib "x" /par "y"` still works.
// `args` excludes the program name. Values over their field size are refused, not cut.
CommandLineStatus ParseCommandLine(const std::vector<std::string>& args, PlayerCommandLine& out);

// One line for stderr saying why the command line was refused. Never echoes the open parameter, which
// may hold credentials.
std::string CommandLineMessage(CommandLineStatus status);

}  // namespace kestrel
