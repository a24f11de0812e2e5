/*
 * Parses the relauncher's command line in stages. SplitCommandFields cuts the text at '|', and
 * ParseWindowId reads field 0 as a hexadecimal id. ParseRelaunchRequest builds the request from
 * the first three fields. SplitParameters later turns the parameter field into an argument vector
 * without a shell.
 */
#include "relaunch_request.h"

namespace kestrel::relauncher {

CommandFields SplitCommandFields(std::string_view text) {
    CommandFields fields;
    std::size_t field = 0;
    std::size_t start = 0;
    // Starting at 1 keeps a leading '|' as text of field 0, e.g. "|1A|p|" gives field 0 "|1A"; the
    // walk stops once six fields are closed.
    for (std::size_t i = 1; i < text.size() && field < kFieldCount; ++i) {
        if (text[i] != '|') continue;
        // An oversize field stays empty but is still counted, so later fields keep their
        // positions.
        if (i - start <= kFieldBytesMax) fields[field] = std::string(text.substr(start, i - start));
        ++field;
        start = i + 1;
    }
    return fields;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::uint32_t> ParseWindowId(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // The prefix is skipped only when a hex digit follows, so "0x" alone reads digit 0 and then
    // fails at 'x'.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits) {
        value = value * 16 + static_cast<std::uint64_t>(HexDigit(text[i]));
        // Checked after every digit, so the 64-bit value never overflows.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (digits == 0 || i != text.size() || value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<RelaunchRequest> ParseRelaunchRequest(std::string_view text) {
    CommandFields fields = SplitCommandFields(text);
    std::optional<std::uint32_t> window = ParseWindowId(fields[0]);
    if (!window || fields[1].empty()) return std::nullopt;
    return RelaunchRequest{*window, std::move(fields[1]), std::move(fields[2])};
}

std::vector<std::string> SplitParameters(std::string_view parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;  // also true for an argument that is only "" or ''
    char quote = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        // next is 0 past the end, so a trailing backslash matches no escape and is kept literally.
        const char next = i + 1 < parameters.size() ? parameters[i + 1] : 0;
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                current += c;
        } else if (quote == '"') {
            if (c == '\\' && (next == '"' || next == '\\')) {
                current += next;
                ++i;
            } else if (c == '"') {
                quote = 0;
            } else {
                current += c;
            }
        } else if (IsBlank(c)) {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            // Set even for an opening quote, which is how "" yields an empty argument.
            inArgument = true;
            if (c == '\\' && (next == '"' || next == '\'' || next == '\\' || IsBlank(next))) {
                current += next;
                ++i;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else {
                current += c;
            }
        }
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

}  // namespace kestrel::relauncher
