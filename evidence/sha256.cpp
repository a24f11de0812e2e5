/*
 * Computes SHA-256 with libsodium, either of bytes in memory or of a file streamed in 1 MiB
 * blocks, and gives it as lowercase hex. Every entry point first makes sure libsodium is
 * initialised.
 */
#include "sha256.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrel::evidence {

// sodium_init runs once, on the first call, through the function-local static; later calls return
// that result.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// High nibble first: byte 0xA5 gives "a5".
std::string ToHex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

std::string Sha256Hex(std::string_view bytes) {
    SodiumReady();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return ToHex(digest, sizeof digest);
}

FileDigest Sha256File(const std::string& path) {
    FileDigest result;
    SodiumReady();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.error = std::strerror(errno);
            ::close(fd);
            return result;
        }
        if (got == 0) break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
        // Counts the bytes actually read, so the size always matches what was hashed, even if the
        // file changes meanwhile.
        result.size += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    result.sha256 = ToHex(digest, sizeof digest);
    result.ok = true;
    return result;
}

}  // namespace kestrel::evidence
