// Cutting UTF-8 text to a byte budget without splitting a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel {

// The longest prefix of `text` that fits in `maxBytes` bytes and ends on a character boundary.
inline std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the character that was cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

inline std::string Utf8Cut(std::string_view text, std::size_t maxBytes) {
    return std::string(Utf8Prefix(text, maxBytes));
}

}  // namespace kestrel
