// The export window's evidence package: the step its conversion worker runs after the last file, and
// the line the window shows about the package when the conversion has ended.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "conversion_worker.h"
#include "export_model.h"

namespace kestrel {
class PpiTable;
}

namespace kestrel::export_tool {

// The package states the export list as its request: the channels of its rows (with the record
// source's names) and the span from the earliest recording's begin to the latest one's end.
std::function<void(ConversionSummary&)> WindowPackageStep(const PpiTable& table,
                                                          const std::vector<ExportItem>& rows,
                                                          const std::string& library,
                                                          const std::string& parameter,
                                                          const std::string& keyPath);

// Written and signed (the key's fingerprint), written unsigned (why) or not written (why): strings 60-62.
QString PackageStatusText(const PackageOutcome& outcome);

}  // namespace kestrel::export_tool
