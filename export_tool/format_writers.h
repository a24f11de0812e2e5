// The writer of each export format for the conversion worker, as the window and the batch use it.
#pragma once

#include <vector>

#include "conversion_worker.h"
#include "manifest.h"

namespace kestrel::export_tool {

// Avi: none (the worker's converter writes it); native: NativeCopy; mp4: Mp4Remux trimmed to `span`
// (instants; an empty span trims nothing), with the channels' names from `names`.
FormatWriter FormatWriterFor(ExportFormat format, const evidence::Span& span,
                             const std::vector<evidence::Channel>& names);

}  // namespace kestrel::export_tool
