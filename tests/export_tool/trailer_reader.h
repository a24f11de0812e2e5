// The test's own reader of the exported files' trailer, written from its layout alone (it does not
// use the product's code): the last 256 bytes B hold a = B[1] & 15, n = B[0] - a - 32 and the text's
// characters B[a + 2 + 2i] ^ B[a + 3 + 2i]; the text is "%08X %08X %08X %08X %08X" of tag 0x5154565A,
// the covered length L (= the trailer's offset), method 129, the XOR of bytes [0, L) as little-endian
// words, and 0.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kestrel::test {

struct ReadTrailer {
    std::string text;
    std::uint32_t fields[5] = {};
    std::vector<unsigned char> block;  // the last 256 bytes
};

inline std::vector<unsigned char> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::optional<ReadTrailer> DecodeTrailer(const std::vector<unsigned char>& file) {
    if (file.size() < 256) return std::nullopt;
    ReadTrailer trailer;
    trailer.block.assign(file.end() - 256, file.end());
    const auto& b = trailer.block;
    const int a = b[1] & 15;
    const int n = b[0] - a - 32;
    if (n < 0 || n > 124 || a + 2 + 2 * n > 254) return std::nullopt;
    for (int i = 0; i < n; ++i)
        trailer.text.push_back(static_cast<char>(b[a + 2 + 2 * i] ^ b[a + 3 + 2 * i]));
    std::istringstream fields(trailer.text);
    for (auto& field : trailer.fields) {
        std::string word;
        if (!(fields >> word)) return std::nullopt;
        field = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
    }
    return trailer;
}

inline std::uint32_t XorOfWords(const std::vector<unsigned char>& file, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= length; i += 4)
        sum ^= file[i] | file[i + 1] << 8 | file[i + 2] << 16 | static_cast<std::uint32_t>(file[i + 3]) << 24;
    return sum;
}

// True when the file ends with a trailer that matches its contents exactly.
inline bool TrailerMatches(const std::vector<unsigned char>& file) {
    const auto trailer = DecodeTrailer(file);
    return trailer && trailer->fields[0] == 0x5154565A && trailer->fields[1] == file.size() - 256 &&
           trailer->fields[2] == 129 && trailer->fields[3] == XorOfWords(file, file.size() - 256) &&
           trailer->fields[4] == 0;
}

}  // namespace kestrel::test
