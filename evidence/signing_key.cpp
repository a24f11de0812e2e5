/*
 * Handles Ed25519 signing keys through libsodium. A private key is stored as a PEM "PRIVATE KEY"
 * block holding a fixed DER prefix and the 32-byte seed, and a public key as a fixed DER prefix
 * followed by the key bytes. LoadOrCreateKey creates the installation's key file once, and every
 * load then goes through LoadKeyFile and ReadKey, which refuse anything but a regular file without
 * group or other permissions. Secret bytes in buffers are wiped with sodium_memzero as soon as
 * they are no longer needed.
 */
#include "signing_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "sha256.h"

namespace kestrel::evidence {
namespace {

// DER prefixes of an Ed25519 PKCS#8 private key (the 32-byte seed follows) and of its
// SubjectPublicKeyInfo (the 32-byte public key follows).
constexpr unsigned char kPrivatePrefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                            0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr unsigned char kPublicPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                           0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::size_t kSeedBytes = 32;

// sodium_base64_encoded_len counts the terminating NUL, so the string is cut to the text actually
// written. The encoding is a single unwrapped line.
std::string Base64(const unsigned char* bytes, std::size_t count) {
    std::string text(sodium_base64_encoded_len(count, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, count, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string Pem(const char* label, const unsigned char* der, std::size_t count) {
    return std::string("-----BEGIN ") + label + "-----\n" + Base64(der, count) + "\n-----END " + label +
           "-----\n";
}

// The DER bytes of the first PEM block with this label; empty when there is none.
std::vector<unsigned char> PemBlock(std::string_view text, std::string_view label) {
    const std::string begin = "-----BEGIN " + std::string(label) + "-----";
    const std::string end = "-----END " + std::string(label) + "-----";
    const std::size_t from = text.find(begin);
    if (from == std::string_view::npos) return {};
    // The end marker is looked for only after the begin marker.
    const std::size_t to = text.find(end, from + begin.size());
    if (to == std::string_view::npos) return {};
    const std::string_view body = text.substr(from + begin.size(), to - from - begin.size());
    std::vector<unsigned char> der(body.size());
    std::size_t length = 0;
    // The listed whitespace is skipped, so wrapped or CRLF bodies decode. Decoded bytes never
    // outnumber the base64 characters, so der is large enough.
    if (sodium_base642bin(der.data(), der.size(), body.data(), body.size(), " \t\r\n", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    der.resize(length);
    return der;
}

// Works on an already open descriptor so the checks and the read concern the same file.
KeyLoad ReadKey(const std::string& path, int fd) {
    KeyLoad load;
    load.path = path;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        load.problem = "the key file is not a regular file";
        return load;
    }
    // Any group or other permission bit refuses the key, e.g. mode 0640 or 0604.
    if ((info.st_mode & 077) != 0) {
        load.problem = "the key file can be read or written by other users (it must be mode 0600)";
        return load;
    }
    // At most 16 KiB is read, and a short read ends the loop; a PEM block beyond that point is not
    // found.
    std::string text(static_cast<std::size_t>(std::min<off_t>(info.st_size, 16384)), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    text.resize(have);
    std::vector<unsigned char> der = PemBlock(text, "PRIVATE KEY");
    sodium_memzero(text.data(), text.size());
    // Only the exact length of prefix plus seed, with a matching prefix, is accepted, so other key
    // types or keys with extra fields are refused.
    if (der.size() != sizeof kPrivatePrefix + kSeedBytes ||
        std::memcmp(der.data(), kPrivatePrefix, sizeof kPrivatePrefix) != 0) {
        sodium_memzero(der.data(), der.size());
        load.problem = "the key file holds no Ed25519 private key";
        return load;
    }
    load.key = std::make_unique<SigningKey>(der.data() + sizeof kPrivatePrefix);
    sodium_memzero(der.data(), der.size());
    return load;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes a new key into a temporary file beside path and renames it to path unless path exists by then.
std::string CreateKeyFile(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return "cannot create the key folder: " + ec.message();
    std::string temporary = (folder / ".evidence-signing-key.XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return Errno("cannot create the key file");
    unsigned char der[sizeof kPrivatePrefix + kSeedBytes];
    std::memcpy(der, kPrivatePrefix, sizeof kPrivatePrefix);
    // Only the seed is stored; the public key is derived from it whenever the key is loaded.
    randombytes_buf(der + sizeof kPrivatePrefix, kSeedBytes);
    std::string pem = Pem("PRIVATE KEY", der, sizeof der);
    sodium_memzero(der, sizeof der);
    bool written = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (written && done < pem.size()) {
        const ssize_t put = ::write(fd, pem.data() + done, pem.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            written = false;
        else
            done += static_cast<std::size_t>(put);
    }
    sodium_memzero(pem.data(), pem.size());
    written = written && ::fsync(fd) == 0;
    std::string problem;
    if (::close(fd) != 0 || !written) problem = Errno("cannot write the key file");
    if (problem.empty() &&
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // EEXIST: another export created the key meanwhile; it is used. Without RENAME_NOREPLACE
        // (some file systems), a hard link never replaces either.
        if (errno == EINVAL || errno == ENOSYS) {
            if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
                problem = Errno("cannot create the key file");
        } else if (errno != EEXIST) {
            problem = Errno("cannot create the key file");
        }
    }
    ::unlink(temporary.c_str());
    // The folder is synced only when the key file now exists, whether created here or by another
    // export meanwhile.
    if (problem.empty()) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return problem;
}

}  // namespace

// Both halves come from the seed, so the caller may wipe its seed buffer right afterwards.
SigningKey::SigningKey(const unsigned char* seed) {
    SodiumReady();
    crypto_sign_seed_keypair(public_.data(), secret_, seed);
}

// The secret is wiped when the key is destroyed.
SigningKey::~SigningKey() { sodium_memzero(secret_, sizeof secret_); }

// Returns the raw detached signature bytes, which MANIFEST.json.sig holds unchanged.
std::string SigningKey::Sign(std::string_view message) const {
    std::string signature(kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_);
    return signature;
}

// XDG_DATA_HOME counts only when it is absolute. Otherwise the folder is $HOME/.local/share, and
// without HOME it is the relative path .local/share under the current directory.
std::string DefaultKeyPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path folder;
    if (data != nullptr && data[0] == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home != nullptr ? home : "") / ".local/share";
    }
    return (folder / "kestrel" / "evidence-signing-key.pem").string();
}

KeyLoad LoadKeyFile(const std::string& path) {
    if (!SodiumReady()) return KeyLoad{nullptr, path, "libsodium cannot be initialised", false};
    // O_NOFOLLOW makes the open fail when the last path component is a symlink.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return KeyLoad{nullptr, path, Errno("cannot open the key file"), false};
    KeyLoad load = ReadKey(path, fd);
    ::close(fd);
    return load;
}

KeyLoad LoadOrCreateKey(const std::string& path) {
    if (!SodiumReady()) return KeyLoad{nullptr, path, "libsodium cannot be initialised", false};
    bool created = false;
    struct stat info {};
    // Only a missing path leads to creation. Any other lstat failure, or an existing entry of any
    // kind, goes to LoadKeyFile, which reports what is wrong.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        const std::string problem = CreateKeyFile(path);
        if (!problem.empty()) return KeyLoad{nullptr, path, problem, false};
        created = true;
    }
    KeyLoad load = LoadKeyFile(path);
    // Reported as created only if the new key also loaded.
    load.created = created && load.key != nullptr;
    return load;
}

std::string Fingerprint(const PublicKey& key) {
    return Sha256Hex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// For example, "AB:cd-01" gives "abcd01". Any other character, including letters past f, gives
// empty, and the length check is left to the caller.
std::string NormaliseFingerprint(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c >= 'a' && c <= 'f')
            digits += c;
        else if (c >= 'A' && c <= 'F')
            digits += static_cast<char>(c - 'A' + 'a');
        else if (c != ':' && c != ' ' && c != '-')
            return {};
    }
    return digits;
}

std::string PublicKeyPem(const PublicKey& key) {
    unsigned char der[sizeof kPublicPrefix + kPublicKeyBytes];
    std::memcpy(der, kPublicPrefix, sizeof kPublicPrefix);
    std::memcpy(der + sizeof kPublicPrefix, key.data(), key.size());
    return Pem("PUBLIC KEY", der, sizeof der);
}

std::optional<PublicKey> ParsePublicKeyPem(std::string_view text) {
    SodiumReady();
    // Only the first PUBLIC KEY block is used, so the explanatory text before it in PUBLIC-KEY.txt
    // is ignored.
    const std::vector<unsigned char> der = PemBlock(text, "PUBLIC KEY");
    if (der.size() != sizeof kPublicPrefix + kPublicKeyBytes ||
        std::memcmp(der.data(), kPublicPrefix, sizeof kPublicPrefix) != 0)
        return std::nullopt;
    PublicKey key;
    std::memcpy(key.data(), der.data() + sizeof kPublicPrefix, key.size());
    return key;
}

bool VerifySignature(std::string_view signature, std::string_view message, const PublicKey& key) {
    // A signature of the wrong length is refused before libsodium sees it.
    if (!SodiumReady() || signature.size() != kSignatureBytes) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
}

}  // namespace kestrel::evidence
