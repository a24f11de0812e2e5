// The relauncher's command line: "window|program|parameters|", every field closed by '|'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::relauncher {

inline constexpr std::size_t kFieldCount = 6;
inline constexpr std::size_t kFieldBytesMax = 255;  // a field of 256 bytes or more stays empty

using CommandFields = std::array<std::string, kFieldCount>;

// Splits the text into up to six '|'-closed fields. A '|' at position 0 is not a separator, text behind
// the last '|' belongs to no field, and a field longer than kFieldBytesMax bytes stays empty while the
// walk goes on with the next one.
CommandFields SplitCommandFields(std::string_view text);

// Reads a window id written in hexadecimal: leading blanks, an optional "0x", one to eight hex digits,
// then only blanks. Anything else (and 0) is no window.
std::optional<std::uint32_t> ParseWindowId(std::string_view text);

struct RelaunchRequest {
    std::uint32_t window = 0;
    std::string program;
    std::string parameters;
};

// The request of the first three fields, or nothing when the window id is missing, not hexadecimal or 0,
// or the program is empty.
std::optional<RelaunchRequest> ParseRelaunchRequest(std::string_view text);

// The program's arguments from the parameter text, without a shell: blanks and tabs separate; "..."
// and '...' group and are removed ("" is an empty argument). Outside quotes a backslash makes the next
// quote, backslash, blank or tab literal; inside "..." the next '"' or backslash; any other backslash is
// kept, so a path like C:\rec passes unchanged. Inside '...' nothing is special. An unclosed quote runs
// to the end of the text.
std::vector<std::string> SplitParameters(std::string_view parameters);

}  // namespace kestrel::relauncher
