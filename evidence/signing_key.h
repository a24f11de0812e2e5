// The Ed25519 key that signs manifests: the installation's own key pair, created on first use, or a key
// file given with --key. Key files are PKCS#8 PEM ("BEGIN PRIVATE KEY", as `openssl genpkey -algorithm
// ed25519` writes them), so an organisation's key made with standard tools serves as well.
//
// The secret key is never written anywhere but its owner-only file, never logged and never printed.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::evidence {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
using PublicKey = std::array<unsigned char, kPublicKeyBytes>;

class SigningKey {
public:
    // The key pair of a 32-byte seed.
    explicit SigningKey(const unsigned char* seed);
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    const PublicKey& Public() const { return public_; }
    // The 64-byte detached signature of the message.
    std::string Sign(std::string_view message) const;

private:
    unsigned char secret_[64] = {};
    PublicKey public_ = {};
};

struct KeyLoad {
    std::unique_ptr<SigningKey> key;  // null when no usable key
    std::string path;                 // the key file
    std::string problem;              // why there is no key (never contains key material)
    bool created = false;             // the key pair was created by this call
};

// $XDG_DATA_HOME/kestrel/evidence-signing-key.pem (else ~/.local/share/kestrel/...).
std::string DefaultKeyPath();
// The installation's key; created (mode 0600, through a temporary file and a rename that never replaces
// an existing key) when the file does not exist. An existing file that cannot be used is kept as it is.
KeyLoad LoadOrCreateKey(const std::string& path);
// A key that must exist (--key FILE).
KeyLoad LoadKeyFile(const std::string& path);

// SHA-256 of the raw 32-byte public key, 64 lowercase hex digits.
std::string Fingerprint(const PublicKey& key);
// Lowercase hex digits of a fingerprint as a person types it (colons, blanks, capitals allowed).
std::string NormaliseFingerprint(std::string_view text);
// The SubjectPublicKeyInfo PEM block ("BEGIN PUBLIC KEY") that `openssl pkeyutl -pubin` reads.
std::string PublicKeyPem(const PublicKey& key);
// The first "BEGIN PUBLIC KEY" block of a text holding an Ed25519 key.
std::optional<PublicKey> ParsePublicKeyPem(std::string_view text);
bool VerifySignature(std::string_view signature, std::string_view message, const PublicKey& key);

}  // namespace kestrel::evidence
