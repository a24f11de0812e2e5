#include "evidence_commands.h"

#include <filesystem>

#include "package_verifier.h"
#include "signing_key.h"

namespace kestrel::evidence {

const char* const kEvidenceHelp =
    "\n"
    "clipexport --verify FOLDER [--trust FINGERPRINT]\n"
    "Checks an evidence package: the Ed25519 signature of MANIFEST.json against PUBLIC-KEY.txt (with\n"
    "--trust, also that the key has that fingerprint), every file's size and SHA-256, every AVI's\n"
    "trailer, SHA256SUMS, and that no file is missing and none was added. One line per file, then a\n"
    "verdict. Exit status: 0 verified; 1 something changed, is missing or added, or the manifest is\n"
    "unsigned; 2 not a package, unreadable or a bad command line.\n"
    "\n"
    "clipexport --key-info [--key FILE]\n"
    "Prints the signing key's file and the fingerprint of its public key (SHA-256 of the raw 32-byte\n"
    "key). The installation's key is $XDG_DATA_HOME/kestrel/evidence-signing-key.pem, created on first\n"
    "use and readable by the user alone; --key FILE names another Ed25519 key in PKCS#8 PEM (as\n"
    "`openssl genpkey -algorithm ed25519` writes it). The secret key is never printed.\n";

bool IsPackageVerify(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (argument == "--trust" || std::filesystem::is_directory(argument, ec)) return true;
    }
    return false;
}

int RunPackageVerify(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    std::string folder;
    std::string trusted;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--trust" && i + 1 < arguments.size() && trusted.empty()) {
            trusted = arguments[++i];
        } else if (arguments[i] != "--trust" && folder.empty()) {
            folder = arguments[i];
        } else {
            std::fputs("clipexport: usage: clipexport --verify FOLDER [--trust FINGERPRINT]\n", err);
            return 2;
        }
    }
    if (folder.empty()) {
        std::fputs("clipexport: usage: clipexport --verify FOLDER [--trust FINGERPRINT]\n", err);
        return 2;
    }
    return VerifyPackage(folder, trusted, out, err);
}

int RunKeyInfo(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    std::string keyFile;
    if (arguments.size() == 2 && arguments[0] == "--key") {
        keyFile = arguments[1];
    } else if (!arguments.empty()) {
        std::fputs("clipexport: usage: clipexport --key-info [--key FILE]\n", err);
        return 2;
    }
    const KeyLoad load = keyFile.empty() ? LoadOrCreateKey(DefaultKeyPath()) : LoadKeyFile(keyFile);
    if (load.key == nullptr) {
        std::fprintf(err, "clipexport: %s: no usable signing key: %s\n", load.path.c_str(),
                     load.problem.c_str());
        return 1;
    }
    std::fprintf(out, "key file: %s%s\nalgorithm: Ed25519\nfingerprint: %s\n", load.path.c_str(),
                 load.created ? " (created now)" : "", Fingerprint(load.key->Public()).c_str());
    std::fflush(out);
    return 0;
}

}  // namespace kestrel::evidence
