/*
 * Turns an export's rows and the conversion worker's results into the inputs of the evidence
 * package. Recording times held as local wall-clock fields encoded as UTC seconds are turned into
 * real instants by trying both daylight-saving readings with mktime and keeping those that
 * localtime_r gives back unchanged. ProducedFiles matches each row with the worker's outcome for
 * it by row index and derives the file's span, channel name, result and reason. PackageStep
 * returns a closure that the worker runs after its last file; it writes the package and copies the
 * result into the summary, which PackageLine then phrases as one sentence.
 */
#include "export_evidence.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "kestrel_version.h"
#include "ppi_table.h"
#include "record_rules.h"

namespace kestrel::export_tool {
namespace {

// Compares only the date and clock fields and ignores tm_isdst, tm_wday and tm_yday, so a reading
// counts as a round trip even when the zone sets the daylight flag differently from the guess.
bool SameFields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The channels the player keeps too (record_rules.h): non-zero, unique, at most kChannelMax, the name
// cut to the display length.
std::int32_t OnSourceChannel(void* context, std::uint32_t channel, const char* name, const char*) {
    // The context is the vector that SourceChannels passes to EnumChannel; each accepted channel
    // is appended to it.
    auto* channels = static_cast<std::vector<evidence::Channel>*>(context);
    std::vector<std::uint32_t> kept;
    // The accepted numbers are gathered again on every call so that KeepChannelNumber can reject a
    // number that is already listed.
    for (const evidence::Channel& c : *channels) kept.push_back(static_cast<std::uint32_t>(c.number));
    // Channel stores an int, so numbers above INT32_MAX are dropped. The same value is returned
    // whether or not the channel is kept.
    if (!KeepChannelNumber(channel, kept.data(), kept.size()) || channel > INT32_MAX) return 1;
    // The stored name is the button text of the entry that MakeChannelEntry builds, not the raw
    // name from the source.
    channels->push_back({static_cast<int>(channel), MakeChannelEntry(channel, name, nullptr).buttonText});
    return 1;
}

}  // namespace

std::vector<std::int64_t> LocalInstants(std::int64_t wallClock) {
    const std::time_t wall = static_cast<std::time_t>(wallClock);
    std::tm fields{};
    // The wall clock is read back as UTC to recover the local fields it encodes; for example, 3600
    // gives 01:00:00.
    gmtime_r(&wall, &fields);
    std::vector<std::int64_t> instants;
    // Both readings of the fields; a reading counts when the zone gives the same fields back.
    for (int dst : {0, 1}) {
        // A fresh copy is needed for each guess because mktime normalises the struct it is given.
        std::tm candidate = fields;
        candidate.tm_isdst = dst;
        const std::time_t instant = std::mktime(&candidate);
        std::tm back{};
        // When a guess does not apply at that time, mktime shifts the clock by the offset
        // difference, so the fields no longer match and that reading is dropped. In the repeated
        // hour both guesses round-trip and give two instants 3600 apart.
        if (instant == static_cast<std::time_t>(-1) || localtime_r(&instant, &back) == nullptr ||
            !SameFields(back, fields))
            continue;
        instants.push_back(static_cast<std::int64_t>(instant));
    }
    // In a zone without daylight saving, or away from a change, both guesses can give the same
    // instant. Sorting and removing duplicates leaves one instant in that case and puts the
    // earliest first.
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    // The list is empty only when neither reading round-trips, which happens for a time inside the
    // skipped hour.
    if (instants.empty()) {
        // Skipped by the start of daylight saving: the offset in force before the change.
        std::tm candidate = fields;
        candidate.tm_isdst = 0;
        // After this step the vector always holds at least one element, so front() and back() in
        // the callers always have a value.
        instants.push_back(static_cast<std::int64_t>(std::mktime(&candidate)));
    }
    return instants;
}

std::int64_t EarliestInstant(std::int64_t wallClock) { return LocalInstants(wallClock).front(); }

std::int64_t LatestInstant(std::int64_t wallClock) { return LocalInstants(wallClock).back(); }

// The instants are in ascending order, so the first one not before notBefore is the earliest that
// qualifies. For example, with [t, t+3600] and notBefore t+600, the result is t+3600; with
// notBefore t+4000, no instant qualifies and the latest, t+3600, is returned.
std::int64_t InstantNotBefore(std::int64_t wallClock, std::int64_t notBefore) {
    const std::vector<std::int64_t> instants = LocalInstants(wallClock);
    for (std::int64_t instant : instants)
        if (instant >= notBefore) return instant;
    return instants.back();
}

evidence::Span RecordingSpan(const ExportItem& row) {
    const std::int64_t begin = EarliestInstant(row.start);
    // The end's fields may read earlier than the begin's across the repeated hour; an end before the
    // begin in every reading is not believed.
    if (row.end == 0) return {begin, begin};
    // The max keeps the end from falling before the begin. With a begin of t+600 and end readings
    // [t, t+3600], the end is t+3600. With end readings that all lie before the begin, the span is
    // empty at the begin.
    return {begin, std::max(begin, InstantNotBefore(row.end, begin))};
}

const char* IncompleteReasonText(Incomplete reason) {
    switch (reason) {
        case Incomplete::NotStarted:
            return "the conversion could not start";
        case Incomplete::Stopped:
            return "stopped part-way";
        case Incomplete::TooLarge:
            return "ended before 4 GiB, the longest file the trailer covers";
        case Incomplete::NoTrailer:
            return "no trailer could be written";
        // Every other reason, None included, gets the generic text.
        default:
            return "failed part-way";
    }
}

std::vector<evidence::Channel> NamedChannels(const std::vector<std::int32_t>& numbers,
                                             const std::vector<evidence::Channel>& named) {
    std::vector<evidence::Channel> channels;
    // The output keeps the order and duplicates of numbers. When named lists a number more than
    // once, the last name wins because the inner loop does not stop at the first match.
    for (std::int32_t number : numbers) {
        evidence::Channel channel{number, ""};
        for (const evidence::Channel& source : named)
            if (source.number == number) channel.name = source.name;
        channels.push_back(std::move(channel));
    }
    return channels;
}

std::vector<evidence::Channel> SourceChannels(const PpiTable& table) {
    std::vector<evidence::Channel> channels;
    table.EnumChannel(&OnSourceChannel, &channels);
    return channels;
}

std::vector<evidence::ProducedFile> ProducedFiles(const std::vector<ExportItem>& rows,
                                                  const ConversionSummary& summary,
                                                  const std::vector<evidence::Channel>& names,
                                                  const evidence::Span* span) {
    // Outcomes are indexed by row. An outcome whose row is out of range is ignored, and a later
    // outcome for the same row replaces an earlier one.
    std::vector<const RowOutcome*> outcomes(rows.size(), nullptr);
    for (const RowOutcome& outcome : summary.rows)
        if (outcome.row < rows.size()) outcomes[outcome.row] = &outcome;
    std::vector<evidence::ProducedFile> files;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ExportItem& row = rows[i];
        evidence::ProducedFile file;
        file.format = FormatName(summary.format);
        // The list passed holds one number, so front() always exists.
        file.channel = NamedChannels({row.channel}, names).front();
        file.recording = RecordingSpan(row);
        // The recording is trimmed only for MP4 and only with a non-empty span. A recording of
        // [100, 500] inside a span of [200, 400] becomes [200, 400]. A recording of [50, 80]
        // becomes [200, 200], an empty span at the start of the span.
        if (summary.format == ExportFormat::Mp4 && span != nullptr && span->end > span->begin) {
            file.recording.begin = std::clamp(file.recording.begin, span->begin, span->end);
            // The end's lower bound is the already clamped begin, so the trimmed end never
            // precedes the begin.
            file.recording.end = std::clamp(file.recording.end, file.recording.begin, span->end);
        }
        file.sourcePath = row.path;
        if (const RowOutcome* outcome = outcomes[i]) {
            file.path = outcome->destination;
            file.sourceSha256 = outcome->sourceSha256;
            switch (outcome->reason) {
                case Incomplete::None:
                    file.result = evidence::FileResult::Complete;
                    break;
                case Incomplete::Stopped:
                case Incomplete::TooLarge:
                    // The file holds the recording's first part, closed (an AVI given its trailer); a
                    // stopped native copy keeps no file and so failed.
                    file.result = outcome->destination.empty() ? evidence::FileResult::Failed
                                                               : evidence::FileResult::Partial;
                    break;
                default:
                    file.result = evidence::FileResult::Failed;
                    break;
            }
            // The worker's own error text takes precedence. Without it, a stopped row that left no
            // file gets the "nothing was kept" wording, and any other row gets the text for its
            // reason.
            if (outcome->reason != Incomplete::None)
                file.reason = !outcome->error.empty() ? outcome->error
                              : outcome->destination.empty() && outcome->reason == Incomplete::Stopped
                                  ? "stopped part-way; nothing was kept"
                                  : IncompleteReasonText(outcome->reason);
        } else {
            file.result = evidence::FileResult::Failed;
            // A row without an outcome was never taken up by the worker. The summary's stopped
            // flag decides which of the two explanations is given.
            file.reason = summary.stopped ? "not exported: the export was stopped before it"
                                          : "not exported: the row names no file";
        }
        files.push_back(std::move(file));
    }
    // The installer is appended after all rows, with channel -1 and no recording span or source.
    if (!summary.installer.empty()) {
        // Copied for the recipients' players; listed so that the package accounts for every file.
        evidence::ProducedFile installer;
        installer.path = summary.installer;
        installer.format = "installer";
        installer.channel = {-1, ""};
        installer.result = evidence::FileResult::Complete;
        files.push_back(std::move(installer));
    }
    return files;
}

std::function<void(ConversionSummary&)> PackageStep(std::vector<ExportItem> rows, EvidenceRequest request) {
    // Rows and request are moved into the closure. Its body runs only when the worker calls it, so
    // the finish time recorded is the time of that call.
    return [rows = std::move(rows), request = std::move(request)](ConversionSummary& summary) {
        evidence::ExportRequest exportRequest;
        exportRequest.toolVersion = kVersion;
        exportRequest.library = request.library;
        exportRequest.parameter = request.parameter;
        exportRequest.channels = request.channels;
        exportRequest.span = request.span;
        exportRequest.format = FormatName(summary.format);
        exportRequest.started = request.started;
        exportRequest.finished = static_cast<std::int64_t>(std::time(nullptr));
        const evidence::PackageResult result = evidence::WritePackage(
            summary.folder, exportRequest, ProducedFiles(rows, summary, request.channels, &request.span),
            request.signing);
        PackageOutcome& outcome = summary.package;
        // Attempted is set even when writing fails, which lets PackageLine tell a package that was
        // never tried from one that failed.
        outcome.attempted = true;
        outcome.written = result.written;
        outcome.isSigned = result.isSigned;
        outcome.fingerprint = result.fingerprint;
        outcome.unsignedReason = result.unsignedReason;
        outcome.problem = result.problem;
    };
}

// The checks run in order: attempted, then written, then signed. The fingerprint is reported only
// for a package that was both written and signed.
std::string PackageLine(const PackageOutcome& outcome) {
    if (!outcome.attempted) return "no evidence package was written";
    if (!outcome.written) return "no evidence package was written: " + outcome.problem;
    if (!outcome.isSigned) return "the evidence package was written UNSIGNED: " + outcome.unsignedReason;
    return "the evidence package was written and signed by the key " + outcome.fingerprint;
}

}  // namespace kestrel::export_tool
