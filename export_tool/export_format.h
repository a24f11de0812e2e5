// The formats an export writes a recording into, and what a format's writer needs of the conversion
// worker: a stop to look at and a place to report progress. The AVI goes through the converter
// library; the other formats are written by a function on the worker's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrel::export_tool {

// avi: converted by libmp4toavi.so and given its trailer; native: the recording copied bit for bit;
// mp4: the recording's packets remuxed into MP4 and trimmed to the requested span.
enum class ExportFormat { Avi = 0, Native, Mp4 };

// "avi", "native", "mp4" (the manifest's and the command line's names).
const char* FormatName(ExportFormat format);
std::optional<ExportFormat> ParseFormat(const std::string& name);

// `<folder>/<name>` for a format: the AVI keeps its rule (DestinationPath: a four-character extension
// replaced by .avi); an MP4 takes the file name without its extension and .mp4; a native copy keeps
// the file name. A name that exists already gets -2, -3, ... before its extension.
std::string FormatDestination(ExportFormat format, const std::string& folder, const std::string& fileName,
                              const std::function<bool(const std::string&)>& exists);

// What a format's writer is given by the worker.
struct FormatControl {
    std::function<bool()> stopped;                            // true once the export is asked to stop
    std::function<void(std::uint64_t sourceBytes)> progress;  // source bytes handled so far
};

// Why a written file is not complete; mirrors the worker's reasons without its header.
enum class FormatResult { Complete = 0, NotStarted, Failed, Stopped };

struct FormatOutcome {
    FormatResult result = FormatResult::NotStarted;
    std::string error;         // why it failed, in plain English
    std::string sourceSha256;  // the source's SHA-256 when the writer hashed it (native copies)
    bool written = false;      // a file now exists at the destination
};

}  // namespace kestrel::export_tool
