/*
 * Builds an evidence package in an existing export folder. WritePackage refuses a folder that
 * already holds any of the four package files. It then hashes every produced file lying inside the
 * folder and each source recording, computes per-channel completeness, chooses a signing key, and
 * assembles the manifest as indented JSON. Finally it writes SHA256SUMS, PUBLIC-KEY.txt when
 * signed, MANIFEST.json and its signature through WriteNewFile, stopping at the first failure, and
 * syncs the folder.
 */
#include "package_writer.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sha256.h"
#include "signing_key.h"

namespace kestrel::evidence {
namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The effective user's name from the password database. If the lookup fails or the entry does not
// fit the 16 KiB buffer, it falls back to $USER, and otherwise to an empty string.
std::string UserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

// Writes bytes into a new file at path through a temporary file, flushed and renamed; never replaces.
std::string WriteNewFile(const fs::path& path, const std::string& bytes) {
    // The temporary lies in the target's folder so the rename or link stays on one file system;
    // mkostemp creates it 0600, which fchmod widens to 0644.
    std::string temporary = (path.parent_path() / ".evidence-XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return path.filename().string() + ": " + std::strerror(errno);
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(put);
    }
    // The file is synced before it gets its final name. close runs even after a failure, and its
    // own failure also counts.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // RENAME_NOREPLACE fails with EEXIST when path exists, so nothing is replaced. Where the flag
    // is not supported (EINVAL, ENOSYS), a hard link takes its place, and a link never replaces
    // either.
    if (ok && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if ((errno == EINVAL || errno == ENOSYS) && ::link(temporary.c_str(), path.c_str()) == 0) {
        } else {
            ok = false;
        }
    }
    // errno is read before unlink can change it. Unlinking the temporary is harmless after a
    // rename, when it no longer exists, and after a link it drops the extra name.
    const std::string problem = ok ? std::string() : path.filename().string() + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return problem;
}

// Makes the new directory entries durable; failures are ignored.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

QJsonArray SpansJson(const std::vector<Span>& spans) {
    QJsonArray list;
    for (const Span& s : spans)
        list.append(QJsonObject{{"begin", TimeObject(s.begin)}, {"end", TimeObject(s.end)}});
    return list;
}

QJsonObject ChannelJson(const Channel& channel) {
    return QJsonObject{{"number", channel.number}, {"name", Q(channel.name)}};
}

}  // namespace

PackageResult WritePackage(const std::string& folderText, const ExportRequest& request,
                           const std::vector<ProducedFile>& files, const SigningOptions& signing) {
    PackageResult result;
    std::error_code ec;
    // The folder is made canonical so produced paths, canonicalised the same way, can be compared
    // lexically. weakly_canonical accepts a missing folder, which is_directory then rejects.
    const fs::path folder = fs::weakly_canonical(fs::path(folderText), ec);
    if (ec || !fs::is_directory(folder, ec)) {
        result.problem = "the export folder cannot be used";
        return result;
    }
    // symlink_status makes even a dangling symlink with one of these names block the package, and
    // the check fails before anything is written.
    for (const char* name : {kManifestName, kSignatureName, kPublicKeyName, kSumsName}) {
        if (fs::exists(fs::symlink_status(folder / name, ec))) {
            result.problem = std::string("the export folder already holds ") + name +
                             " of another export: choose an empty folder for each package";
            return result;
        }
    }

    // Files: each entry's hash, and the source's.
    QJsonArray fileList;
    std::vector<FileEntry> entries;
    // Every produced file gets an item. Only a file written inside the folder and readable gets
    // name, size and sha256, which are the fields the verifier checks.
    for (const ProducedFile& file : files) {
        QJsonObject item{{"format", Q(file.format)},
                         {"channel", ChannelJson(file.channel)},
                         {"recordingBegin", TimeObject(file.recording.begin)},
                         {"recordingEnd", TimeObject(file.recording.end)},
                         {"sourcePath", Q(file.sourcePath)},
                         {"result", FileResultName(file.result)}};
        if (!file.reason.empty()) item["reason"] = Q(file.reason);
        if (!file.path.empty()) {
            // Relative paths resolve against the current directory, not the folder. For folder
            // /x/exp, the file /x/other.avi gives ../other.avi and is kept out of the package; an
            // empty result means no relative form exists.
            const fs::path path = fs::weakly_canonical(fs::path(file.path), ec);
            const fs::path relative = path.lexically_relative(folder);
            const FileDigest digest = Sha256File(path.string());
            if (relative.empty() || *relative.begin() == "..") {
                item["error"] = "the file lies outside the export folder and is not part of the package";
            } else if (!digest.ok) {
                item["error"] = Q("the file cannot be read: " + digest.error);
            } else {
                FileEntry entry{relative.string(), digest.size, digest.sha256};
                item["name"] = Q(entry.name);
                item["size"] = static_cast<double>(entry.size);
                item["sha256"] = Q(entry.sha256);
                entries.push_back(std::move(entry));
            }
        }
        // A source hash the export already made is reused. Otherwise the source is read here, and
        // an unreadable one gets sourceError and a null sourceSha256.
        std::string sourceSha = file.sourceSha256;
        if (sourceSha.empty() && !file.sourcePath.empty()) {
            const FileDigest source = Sha256File(file.sourcePath);
            if (source.ok)
                sourceSha = source.sha256;
            else
                item["sourceError"] = Q("the source cannot be read: " + source.error);
        }
        item["sourceSha256"] = sourceSha.empty() ? QJsonValue() : QJsonValue(Q(sourceSha));
        fileList.append(item);
    }

    QJsonArray completeness;
    for (const ChannelCompleteness& c : Completeness(request, files)) {
        completeness.append(QJsonObject{{"channel", ChannelJson(c.channel)},
                                        {"absent", SpansJson(c.absent)},
                                        {"failed", SpansJson(c.failed)},
                                        {"partial", SpansJson(c.partial)}});
    }

    // The key: --key FILE, else the installation's own (created on first use).
    KeyLoad key = signing.keyFile.empty()
                      ? LoadOrCreateKey(signing.ownKeyPath.empty() ? DefaultKeyPath() : signing.ownKeyPath)
                      : LoadKeyFile(signing.keyFile);
    // The fingerprint in the signature block lets the verifier tie the shipped public key to the
    // signed manifest; without a key, the block gives the reason instead.
    QJsonObject signature;
    if (key.key != nullptr) {
        result.fingerprint = Fingerprint(key.key->Public());
        result.keyCreated = key.created;
        signature = QJsonObject{{"signed", true},
                                {"algorithm", "Ed25519"},
                                {"publicKeyFingerprint", Q(result.fingerprint)},
                                {"fingerprintOf", "SHA-256 of the raw 32-byte public key"},
                                {"signatureFile", kSignatureName},
                                {"publicKeyFile", kPublicKeyName}};
    } else {
        result.unsignedReason = "no usable signing key (" + key.path + "): " + key.problem;
        signature = QJsonObject{{"signed", false}, {"reason", Q(result.unsignedReason)}};
    }

    bool passwordRemoved = false;
    const std::string parameter = RemovePasswords(request.parameter, &passwordRemoved);
    // Only the library's file name is recorded. The full path is hashed, and an unreadable library
    // gets a null librarySha256.
    QJsonObject source{{"library", Q(fs::path(request.library).filename().string())},
                       {"parameter", Q(parameter)},
                       {"parameterPasswordsRemoved", passwordRemoved}};
    if (!request.library.empty()) {
        const FileDigest library = Sha256File(request.library);
        source["librarySha256"] = library.ok ? QJsonValue(Q(library.sha256)) : QJsonValue();
    }
    QJsonArray channels;
    for (const Channel& channel : request.channels) channels.append(ChannelJson(channel));

    const QJsonObject manifest{
        {"kind", "kestrel evidence manifest"},
        {"manifestVersion", 1},
        {"tool", QJsonObject{{"name", Q(request.tool)}, {"version", Q(request.toolVersion)}}},
        {"host", QSysInfo::machineHostName()},
        {"user", Q(UserName())},
        {"timeZone", Q(TimeZoneName())},
        {"export",
         QJsonObject{{"started", TimeObject(request.started)}, {"finished", TimeObject(request.finished)}}},
        {"recordSource", source},
        {"request", QJsonObject{{"channels", channels},
                                {"begin", TimeObject(request.span.begin)},
                                {"end", TimeObject(request.span.end)},
                                {"format", Q(request.format)}}},
        {"files", fileList},
        {"completeness", completeness},
        {"signature", signature}};
    // These exact bytes are both written and signed, so the verifier's check over the file's
    // contents succeeds only if no byte changed.
    const std::string manifestText = QJsonDocument(manifest).toJson(QJsonDocument::Indented).toStdString();

    // The order is SHA256SUMS, then the public key, then MANIFEST.json, with its signature last.
    // Each step runs only if all before it succeeded, and files already written are left in place.
    std::string problem = WriteNewFile(folder / kSumsName, SumsText(entries));
    if (problem.empty() && key.key != nullptr) {
        const std::string publicText =
            "Public key of the Ed25519 signature in MANIFEST.json.sig\n"
            "Fingerprint (SHA-256 of the raw 32-byte key): " +
            result.fingerprint + "\n\n" + PublicKeyPem(key.key->Public());
        problem = WriteNewFile(folder / kPublicKeyName, publicText);
    }
    if (problem.empty()) problem = WriteNewFile(folder / kManifestName, manifestText);
    if (problem.empty() && key.key != nullptr) {
        problem = WriteNewFile(folder / kSignatureName, key.key->Sign(manifestText));
        // isSigned is set only when the signature file was written.
        result.isSigned = problem.empty();
    }
    SyncFolder(folder);
    if (!problem.empty()) {
        result.problem = "cannot write the package: " + problem;
        return result;
    }
    result.written = true;
    return result;
}

}  // namespace kestrel::evidence
