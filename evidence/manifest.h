// The manifest of an export (MANIFEST.json) and its SHA256SUMS: what was exported, from where, by whom
// and when, every file's size and SHA-256, and per channel the parts of the requested span that have
// no recording ("absent") or whose export failed ("failed").
//
// Times are instants (seconds since the epoch, UTC) and are written twice: in UTC ("...Z") and in the
// local time of the exporting machine with its offset ("2026-10-25T02:30:00+01:00"), so an hour that a
// daylight-saving change repeats is never ambiguous.
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::evidence {

inline constexpr const char* kManifestName = "MANIFEST.json";
inline constexpr const char* kSignatureName = "MANIFEST.json.sig";
inline constexpr const char* kPublicKeyName = "PUBLIC-KEY.txt";
inline constexpr const char* kSumsName = "SHA256SUMS";

enum class FileResult { None = 0, Complete, Partial, Failed };
const char* FileResultName(FileResult result);

struct Channel {
    int number = 0;
    std::string name;
};

// A span of time [begin, end) in seconds since the epoch.
struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool operator==(const Span&) const = default;
};

// One recording an export produced a file from (or failed to).
struct ProducedFile {
    std::string path;    // the file written into the export folder; empty when none was written
    std::string format;  // "avi", "native", "mp4"
    Channel channel;
    Span recording;            // the recording's begin and end
    std::string sourcePath;    // the recording read
    std::string sourceSha256;  // when the export already hashed the source (native copies); else hashed here
    FileResult result = FileResult::None;
    std::string reason;  // why partial or failed
};

struct ExportRequest {
    std::string tool = "clipexport";
    std::string toolVersion;
    std::string library;    // the record source's plug-in (/lib), a path
    std::string parameter;  // what it opened (/par), as given
    std::vector<Channel> channels;
    Span span;
    std::string format;  // "avi", "native", "mp4"
    std::int64_t started = 0;
    std::int64_t finished = 0;
};

// A file's entry as the manifest states it (also what the verifier reads back).
struct FileEntry {
    std::string name;  // relative to the export folder
    std::uint64_t size = 0;
    std::string sha256;
};

struct ChannelCompleteness {
    Channel channel;
    std::vector<Span> absent;   // no recording
    std::vector<Span> failed;   // recordings whose export failed
    std::vector<Span> partial;  // recordings exported only in part
};

// The requested span of each requested channel minus its recordings: absent where there is none,
// failed where only failed exports cover it, partial where only partial ones do. Touching or
// overlapping spans are merged.
std::vector<ChannelCompleteness> Completeness(const ExportRequest& request,
                                              const std::vector<ProducedFile>& files);

// The parameter with anything that looks like a password replaced by "(removed)": the password of
// user:password@ in a URL and the value of keys such as password=, pwd:, secret=, token=, key=.
std::string RemovePasswords(const std::string& parameter, bool* removedAny = nullptr);

// {"utc": "2026-10-25T00:30:00Z", "local": "2026-10-25T02:30:00+02:00"} in the process's time zone.
QJsonObject TimeObject(std::int64_t seconds);
std::string UtcText(std::int64_t seconds);
std::string LocalText(std::int64_t seconds);
// The local time zone's name (TZ, else the system's).
std::string TimeZoneName();

// SHA256SUMS lines ("<hex>  <name>\n", names with a backslash or newline escaped as sha256sum does).
std::string SumsText(const std::vector<FileEntry>& entries);

}  // namespace kestrel::evidence
