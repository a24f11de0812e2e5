// SHA-256 of files and bytes through libsodium, as lowercase hexadecimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::evidence {

struct FileDigest {
    bool ok = false;
    std::uint64_t size = 0;  // bytes read
    std::string sha256;      // 64 lowercase hex digits when ok
    std::string error;       // why the file could not be read
};

// Streams the file in 1 MiB blocks; a read error gives ok == false with the reason.
FileDigest Sha256File(const std::string& path);
std::string Sha256Hex(std::string_view bytes);
std::string ToHex(const unsigned char* bytes, std::size_t count);

// libsodium's one-time initialisation; false when the library cannot be used.
bool SodiumReady();

}  // namespace kestrel::evidence
