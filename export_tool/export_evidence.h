// The evidence package of an export (see evidence/package_writer.h), as the window and the batch write
// it: the rows of the export list and what the conversion made of them turned into the package's
// produced files, the recordings' local wall-clock times turned into instants, and the step the
// conversion worker runs after its last file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion_worker.h"
#include "export_model.h"
#include "manifest.h"
#include "package_writer.h"

namespace kestrel {
class PpiTable;
}

namespace kestrel::export_tool {

// The instants a local wall-clock time (seconds since 1970 of the fields, read as UTC, as ExportItem
// holds them) stands for in the process's time zone, in order: two in the hour that the end of daylight
// saving repeats, one otherwise; a time that the start of daylight saving skips is taken with the
// offset before the change.
std::vector<std::int64_t> LocalInstants(std::int64_t wallClock);
// The earliest of them; the latest; the earliest not before `notBefore` (else the latest).
std::int64_t EarliestInstant(std::int64_t wallClock);
std::int64_t LatestInstant(std::int64_t wallClock);
std::int64_t InstantNotBefore(std::int64_t wallClock, std::int64_t notBefore);

// A recording's span as instants: its begin the earliest reading, its end the first reading not before
// the begin (a recording across the repeated hour then keeps its true length). A row without an end,
// or with one before its begin, gets an empty span at its begin.
evidence::Span RecordingSpan(const ExportItem& row);

const char* IncompleteReasonText(Incomplete reason);

// What goes into an export's package besides the files.
struct EvidenceRequest {
    std::string library;                      // /lib
    std::string parameter;                    // /par
    std::vector<evidence::Channel> channels;  // the requested ones, with the record source's names
    evidence::Span span;
    std::int64_t started = 0;
    evidence::SigningOptions signing;
};

// One produced file per row (a row the worker did not take up is failed: "not exported"), and the codec
// installer copied now as a file of its own format ("installer", no channel).
// The files carry the summary's format; an MP4's recording is the part of it inside `span` (the MP4
// holds only that part), when a span is given.
std::vector<evidence::ProducedFile> ProducedFiles(const std::vector<ExportItem>& rows,
                                                  const ConversionSummary& summary,
                                                  const std::vector<evidence::Channel>& names,
                                                  const evidence::Span* span = nullptr);

// The worker's finish step: writes the package of the folder once and records the outcome in the
// summary.
std::function<void(ConversionSummary&)> PackageStep(std::vector<ExportItem> rows, EvidenceRequest request);

// The channel numbers and names the record source lists.
std::vector<evidence::Channel> SourceChannels(const PpiTable& table);

// The channels of `numbers` with their names from `named` (an unknown one without a name).
std::vector<evidence::Channel> NamedChannels(const std::vector<std::int32_t>& numbers,
                                             const std::vector<evidence::Channel>& named);

// One line in plain English: written and signed (the fingerprint), written unsigned (why), or not
// written (why).
std::string PackageLine(const PackageOutcome& outcome);

}  // namespace kestrel::export_tool
