/*
 * Checks an export folder against its manifest, printing one line per finding and then a verdict.
 * VerifyPackage reads MANIFEST.json and checks its detached signature with PUBLIC-KEY.txt before
 * believing anything in it. It then hashes every listed file, compares SHA256SUMS with text
 * rebuilt from the accepted entries, and walks the folder for unlisted files. Three flags
 * (changed, unreadable and unsignedManifest) collect the outcome, and the verdict and exit code
 * are derived from them only at the end.
 */
#include "package_verifier.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "manifest.h"
#include "sha256.h"
#include "signing_key.h"
#include "watermark.h"

namespace kestrel::evidence {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Accepts only relative names with no "." or ".." part, so folder / name stays inside the package.
// For example, "a/../b.avi" is refused although it would resolve inside, and "/x.avi" is refused
// for its leading slash.
bool SafeName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    for (const fs::path& part : fs::path(name))
        if (part == ".." || part == ".") return false;
    return true;
}

// Case-insensitive, so "CLIP.AVI" counts as an AVI.
bool EndsWithAvi(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".avi";
}

}  // namespace

int VerifyPackage(const std::string& folderText, const std::string& trustedFingerprint, std::FILE* out,
                  std::FILE* err) {
    const fs::path folder(folderText);
    std::string trusted;
    // NormaliseFingerprint drops ':', ' ' and '-' and lowercases, returning empty on any other
    // character, so a stray character and a wrong digit count both end here with exit 2.
    if (!trustedFingerprint.empty()) {
        trusted = NormaliseFingerprint(trustedFingerprint);
        if (trusted.size() != 64) {
            std::fprintf(err, "clipexport: --trust needs a fingerprint of 64 hexadecimal digits\n");
            return 2;
        }
    }
    const std::optional<std::string> manifestText = ReadWhole(folder / kManifestName);
    if (!manifestText) {
        std::fprintf(err, "clipexport: %s: no readable %s: not an evidence package\n", folderText.c_str(),
                     kManifestName);
        return 2;
    }
    bool changed = false;
    bool unreadable = false;
    bool unsignedManifest = false;
    auto line = [&](const std::string& name, const std::string& text) {
        std::fprintf(out, "%s: %s\n", name.c_str(), text.c_str());
    };

    // The signature over the manifest's bytes, before anything in it is believed.
    const std::optional<std::string> signature = ReadWhole(folder / kSignatureName);
    const std::optional<std::string> publicText = ReadWhole(folder / kPublicKeyName);
    std::optional<PublicKey> key = publicText ? ParsePublicKeyPem(*publicText) : std::nullopt;
    // Computed whenever the key parses, even without a signature file, so the --trust comparison
    // below also runs for an unsigned package that ships a key.
    std::string fingerprint = key ? Fingerprint(*key) : std::string();
    bool signatureOk = false;
    // Only the first failing condition applies. A missing signature merely marks the manifest
    // unsigned, to be judged later against the manifest's own claim, while a missing or unparsable
    // key or a bad signature counts as a change.
    if (!signature) {
        unsignedManifest = true;
    } else if (!publicText) {
        line(kPublicKeyName, "missing: the signature cannot be checked");
        changed = true;
    } else if (!key) {
        line(kPublicKeyName, "holds no Ed25519 public key");
        changed = true;
    } else if (!VerifySignature(*signature, *manifestText, *key)) {
        line(kManifestName, "signature does not match (the manifest was changed or signed by another key)");
        changed = true;
    } else {
        signatureOk = true;
        line(kManifestName, "signature ok, key " + fingerprint);
    }
    if (key && !trusted.empty() && fingerprint != trusted) {
        line(kPublicKeyName, "key " + fingerprint + " is not the trusted key " + trusted);
        changed = true;
    }

    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(*manifestText), &parseError);
    // If the signature checks already found a change, an unparsable manifest is reported as a
    // changed package (exit 1); otherwise the folder is not a package at all (exit 2).
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (changed) {
            line(kManifestName, "is not a manifest any more");
            std::fprintf(out, "verdict: NOT VERIFIED: the package was changed\n");
            std::fflush(out);
            return 1;
        }
        std::fprintf(err, "clipexport: %s: not a manifest (%s)\n", kManifestName,
                     parseError.errorString().toUtf8().constData());
        return 2;
    }
    const QJsonObject manifest = document.object();
    const QJsonObject signing = manifest.value("signature").toObject();
    // An unsigned folder whose manifest claims "signed": true has lost its .sig, which is a
    // change. One whose manifest says it was never signed prints the stated reason and fails only
    // at the verdict.
    if (unsignedManifest) {
        if (signing.value("signed").toBool()) {
            line(kSignatureName, "missing");
            changed = true;
        } else {
            line(kManifestName, "not signed: " + signing.value("reason").toString().toStdString());
        }
    } else if (signatureOk && signing.value("publicKeyFingerprint").toString().toStdString() != fingerprint) {
        line(kPublicKeyName, "is not the key the manifest names");
        changed = true;
    }

    // Every listed file.
    std::vector<FileEntry> entries;
    // The four package files are pre-listed so the folder walk does not report them as added.
    // Entries are inserted normalised to match the walk's normalised relative paths.
    std::set<std::string> listed{kManifestName, kSignatureName, kPublicKeyName, kSumsName};
    int verifiedFiles = 0;
    for (const QJsonValue& value : manifest.value("files").toArray()) {
        const QJsonObject item = value.toObject();
        if (!item.contains("name")) continue;  // a failed export that wrote no file
        // A missing or non-numeric size gives -1. Negatives and values from 1.8e19 up become
        // UINT64_MAX, so such an entry fails the size comparison instead of wrapping in the cast.
        const double size = item.value("size").toDouble(-1);
        FileEntry entry{item.value("name").toString().toStdString(),
                        size >= 0 && size < 1.8e19 ? static_cast<std::uint64_t>(size) : UINT64_MAX,
                        item.value("sha256").toString().toStdString()};
        if (!SafeName(entry.name)) {
            line(entry.name, "not a name inside the package");
            changed = true;
            continue;
        }
        listed.insert(fs::path(entry.name).lexically_normal().string());
        entries.push_back(entry);
        const fs::path path = folder / entry.name;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling symlink counts as present and is
        // then reported unreadable by the hash below rather than missing.
        if (!fs::exists(fs::symlink_status(path, ec))) {
            line(entry.name, "missing");
            changed = true;
            continue;
        }
        const FileDigest digest = Sha256File(path.string());
        if (!digest.ok) {
            line(entry.name, "unreadable: " + digest.error);
            unreadable = true;
            continue;
        }
        if (digest.size != entry.size) {
            line(entry.name, "changed: " + std::to_string(digest.size) + " bytes, the manifest says " +
                                 std::to_string(entry.size));
            changed = true;
            continue;
        }
        if (digest.sha256 != entry.sha256) {
            line(entry.name, "changed: its SHA-256 differs from the manifest's");
            changed = true;
            continue;
        }
        std::string text = "ok";
        // An AVI also needs a matching trailer: Changed or NoTrailer counts as a change, and any
        // other non-Ok result counts as unreadable.
        if (EndsWithAvi(entry.name)) {
            switch (export_tool::VerifyWatermark(path.string())) {
                case export_tool::VerifyResult::Ok:
                    text += ", trailer ok";
                    break;
                case export_tool::VerifyResult::Changed:
                    text = "trailer does not match its bytes";
                    changed = true;
                    break;
                case export_tool::VerifyResult::NoTrailer:
                    text = "no trailer";
                    changed = true;
                    break;
                default:
                    text = "trailer unreadable";
                    unreadable = true;
                    break;
            }
        }
        if (text.starts_with("ok")) ++verifiedFiles;
        line(entry.name, text);
    }

    // SHA256SUMS is a copy of the manifest's hashes for standard tools.
    const std::optional<std::string> sums = ReadWhole(folder / kSumsName);
    if (!sums) {
        line(kSumsName, "missing");
        changed = true;
    } else if (*sums != SumsText(entries)) {
        line(kSumsName, "differs from the manifest");
        changed = true;
    }

    // Anything in the folder the manifest does not list.
    std::error_code ec;
    std::vector<std::string> unlisted;
    // Errors end the walk through ec rather than throwing. Directories are skipped, but a symlink
    // to a directory is reported as an entry, and since it is not followed its contents are not
    // walked.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory() && !it->is_symlink()) continue;
        const std::string name = it->path().lexically_relative(folder).lexically_normal().string();
        if (!listed.contains(name)) unlisted.push_back(name);
    }
    if (ec) {
        std::fprintf(err, "clipexport: %s: %s\n", folderText.c_str(), ec.message().c_str());
        unreadable = true;
    }
    std::sort(unlisted.begin(), unlisted.end());
    for (const std::string& name : unlisted) {
        line(name, "not listed in the manifest (added)");
        changed = true;
    }

    // changed decides the verdict text and unreadable decides the exit code (2 over 1). A fully
    // matching but unsigned package is still NOT VERIFIED and exits 1.
    if (changed || unreadable) {
        std::fprintf(
            out, "verdict: NOT VERIFIED: %s\n",
            changed ? "the package was changed, or files are missing or added" : "files could not be read");
    } else if (unsignedManifest) {
        std::fprintf(out,
                     "verdict: NOT VERIFIED: %d files match the manifest, but the manifest is unsigned, "
                     "so nothing shows that it is the exporter's\n",
                     verifiedFiles);
    } else {
        std::fprintf(out, "verdict: verified: %d files unchanged since export, manifest signed by key %s%s\n",
                     verifiedFiles, fingerprint.c_str(), trusted.empty() ? "" : " (trusted)");
    }
    std::fflush(out);
    if (unreadable) return 2;
    return changed || unsignedManifest ? 1 : 0;
}

}  // namespace kestrel::evidence
