#include "manifest.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

namespace kestrel::evidence {
namespace {

std::vector<Span> Merge(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
    });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        if (s.end <= s.begin) continue;
        if (!merged.empty() && s.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, s.end);
        else
            merged.push_back(s);
    }
    return merged;
}

// within minus the union of cut (cut merged).
std::vector<Span> Subtract(const std::vector<Span>& from, const std::vector<Span>& cut) {
    std::vector<Span> rest;
    for (Span piece : from) {
        for (const Span& c : cut) {
            if (c.end <= piece.begin || c.begin >= piece.end) continue;
            if (c.begin > piece.begin) rest.push_back({piece.begin, c.begin});
            piece.begin = std::max(piece.begin, c.end);
            if (piece.begin >= piece.end) break;
        }
        if (piece.begin < piece.end) rest.push_back(piece);
    }
    return rest;
}

std::vector<Span> Clip(const std::vector<Span>& spans, const Span& within) {
    std::vector<Span> clipped;
    for (const Span& s : spans) {
        const Span c{std::max(s.begin, within.begin), std::min(s.end, within.end)};
        if (c.begin < c.end) clipped.push_back(c);
    }
    return Merge(clipped);
}

std::string Format(const char* pattern, const std::tm& t) {
    char text[64];
    std::strftime(text, sizeof text, pattern, &t);
    return text;
}

}  // namespace

const char* FileResultName(FileResult result) {
    switch (result) {
        case FileResult::Complete:
            return "complete";
        case FileResult::Partial:
            return "partial";
        case FileResult::Failed:
            return "failed";
        default:
            return "unknown";
    }
}

std::vector<ChannelCompleteness> Completeness(const ExportRequest& request,
                                              const std::vector<ProducedFile>& files) {
    std::vector<ChannelCompleteness> list;
    for (const Channel& channel : request.channels) {
        std::map<FileResult, std::vector<Span>> byResult;
        for (const ProducedFile& file : files)
            if (file.channel.number == channel.number) byResult[file.result].push_back(file.recording);
        const std::vector<Span> requested = Clip({request.span}, request.span);
        const std::vector<Span> complete = Clip(byResult[FileResult::Complete], request.span);
        const std::vector<Span> partial = Clip(byResult[FileResult::Partial], request.span);
        const std::vector<Span> failed = Clip(byResult[FileResult::Failed], request.span);
        std::vector<Span> any = complete;
        any.insert(any.end(), partial.begin(), partial.end());
        any.insert(any.end(), failed.begin(), failed.end());
        ChannelCompleteness entry;
        entry.channel = channel;
        entry.absent = Subtract(requested, Merge(any));
        entry.partial = Subtract(partial, complete);
        std::vector<Span> exported = complete;
        exported.insert(exported.end(), partial.begin(), partial.end());
        entry.failed = Subtract(failed, Merge(exported));
        list.push_back(std::move(entry));
    }
    return list;
}

std::string RemovePasswords(const std::string& parameter, bool* removedAny) {
    QString text = QString::fromStdString(parameter);
    const QString before = text;
    // scheme://user:password@host
    static const QRegularExpression url(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^:/@\s]*):[^@/\s]*@)"));
    text.replace(url, QStringLiteral("\\1:(removed)@"));
    // key=value, key: value, with the value up to the next separator (or a quoted value)
    static const QRegularExpression pair(
        QStringLiteral(
            R"(((?:[A-Za-z0-9_.-]*(?:pass|pwd|secret|token|key|auth|credential)[A-Za-z0-9_.-]*)\s*[=:]\s*)(?:"[^"]*"|'[^']*'|[^;&,\s]+))"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(pair, QStringLiteral("\\1(removed)"));
    if (removedAny != nullptr) *removedAny = text != before;
    return text.toStdString();
}

std::string UtcText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return Format("%Y-%m-%dT%H:%M:%SZ", utc);
}

std::string LocalText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                  (magnitude % 3600) / 60);
    return Format("%Y-%m-%dT%H:%M:%S", local) + zone;
}

std::string TimeZoneName() {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && *tz != '\0') return tz[0] == ':' ? tz + 1 : tz;
    return QTimeZone::systemTimeZoneId().toStdString();
}

QJsonObject TimeObject(std::int64_t seconds) {
    return QJsonObject{{QStringLiteral("utc"), QString::fromStdString(UtcText(seconds))},
                       {QStringLiteral("local"), QString::fromStdString(LocalText(seconds))}};
}

std::string SumsText(const std::vector<FileEntry>& entries) {
    std::string text;
    for (const FileEntry& entry : entries) {
        std::string name;
        bool escaped = false;
        for (const char c : entry.name) {
            if (c == '\\')
                name += "\\\\", escaped = true;
            else if (c == '\n')
                name += "\\n", escaped = true;
            else
                name += c;
        }
        text += (escaped ? "\\" : "") + entry.sha256 + "  " + name + "\n";
    }
    return text;
}

}  // namespace kestrel::evidence
