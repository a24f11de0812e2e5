// `clipexport --batch`: a day's recordings of one or all channels converted into a folder without a
// window, by the same search and conversion as the export window. Progress and problems go to a
// stream (stderr in the program); the result is the exit code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion_worker.h"
#include "export_format.h"
#include "export_search.h"

namespace kestrel {
class PpiTable;
}

namespace kestrel::export_tool {

enum BatchExit {
    kBatchAllConverted = 0,
    kBatchIncomplete = 1,  // some recording not converted completely, or the export was stopped
    kBatchUsage = 2,
    kBatchSourceFailed = 3,   // the plug-in did not load or its record source did not open
    kBatchFolderInvalid = 4,  // not a writable folder, or too little (or unknown) free space
    kBatchNothingFound = 5,
};

struct BatchOptions {
    std::string pluginPath;
    std::string openParameter;
    std::optional<std::int32_t> channel;  // nothing: every channel of the record source
    Day day;
    int startSecond = 0;
    int endSecond = 24 * 3600 - 1;
    std::string outFolder;
    ExportFormat format = ExportFormat::Avi;
    std::string keyFile;  // --key FILE signs the package; empty: the installation's key
};

extern const char* const kBatchUsageText;

// The arguments after "--batch". Nothing, with the reason in *error, for a bad command line.
std::optional<BatchOptions> ParseBatchArguments(const std::vector<std::string>& arguments,
                                                std::string* error);

// What the batch needs of the world; Real() is the program's.
struct BatchEnvironment {
    PpiTable* table = nullptr;  // loaded, opened and unloaded by RunBatch
    std::function<std::int64_t(const std::string& path)> fileSize;
    FreeSpaceQuery freeBytes;
    ConverterFunctions converter;
    std::shared_ptr<WorkerClock> clock;
    std::string programFolder;  // where a codec installer for the recipients may lie
    std::string ownKeyPath;     // the installation's signing key; empty: its usual place
    std::FILE* err = stderr;

    static BatchEnvironment Real(PpiTable& table);
};

// Runs the export. SIGINT and SIGTERM are blocked in the calling thread (and so in the threads it
// starts) and read through a signalfd while it runs: a stop ends the conversion after the file in
// hand is closed and watermarked. The exit code (BatchExit).
int RunBatch(const BatchOptions& options, BatchEnvironment& environment);

// The program's branch: parses the arguments after "--batch" and runs with the real environment.
int RunBatchCommand(const std::vector<std::string>& arguments);

}  // namespace kestrel::export_tool
