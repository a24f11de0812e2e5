// Writing a whole archive: every planned file, encoded in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive_plan.h"

namespace mkrec {

struct GenerationProgress {
    size_t filesDone = 0;
    size_t files = 0;
    int64_t secondsDone = 0;  // seconds of video per channel summed over the finished files
    int64_t seconds = 0;
};

// Writes every file of planArchive(options) under options.outDir with options.jobs encoders at once.
// `progress` (may be empty) is called after each finished file, from the worker that finished it, one
// call at a time. Returns false with `error` naming the first file that failed; the other workers stop
// after their current file.
bool generateArchive(const ArchiveOptions& options,
                     const std::function<void(const GenerationProgress&)>& progress, std::string& error);

}  // namespace mkrec
