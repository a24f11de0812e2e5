/*
 * Builds the export window's evidence package step and the status line shown about it.
 * WindowPackageStep folds the export rows into one EvidenceRequest and hands it to PackageStep,
 * whose returned function the conversion worker runs later. PackageStatusText picks one of three
 * resource strings from the outcome and fills in its detail.
 */
#include "window_evidence.h"

#include <algorithm>
#include <ctime>

#include "export_evidence.h"
#include "res_string.h"

namespace kestrel::export_tool {

std::function<void(ConversionSummary&)> WindowPackageStep(const PpiTable& table,
                                                          const std::vector<ExportItem>& rows,
                                                          const std::string& library,
                                                          const std::string& parameter,
                                                          const std::string& keyPath) {
    EvidenceRequest request;
    request.library = library;
    request.parameter = parameter;
    request.started = static_cast<std::int64_t>(std::time(nullptr));
    request.signing.ownKeyPath = keyPath;
    std::vector<std::int32_t> channels;
    for (const ExportItem& row : rows) {
        // Duplicates are dropped and first-seen order is kept, so rows on channels 3, 1, 3 give
        // {3, 1}.
        if (std::find(channels.begin(), channels.end(), row.channel) == channels.end())
            channels.push_back(row.channel);
        const evidence::Span span = RecordingSpan(row);
        // The first row's span seeds the fold, so the request's default span never takes part in
        // the min and max.
        if (&row == &rows.front()) request.span = span;
        request.span.begin = std::min(request.span.begin, span.begin);
        request.span.end = std::max(request.span.end, span.end);
    }
    // The channel names are read here, on the window's thread, where the record source is used.
    request.channels = NamedChannels(channels, SourceChannels(table));
    return PackageStep(rows, std::move(request));
}

QString PackageStatusText(const PackageOutcome& outcome) {
    // Every "%s" in the loaded resource string is replaced with the detail.
    const auto text = [](int id, const std::string& detail) {
        return QString::fromStdString(LoadResString(id))
            .replace(QStringLiteral("%s"), QString::fromStdString(detail));
    };
    // A package that was never attempted shows "-" in place of a problem text.
    if (!outcome.written) return text(62, outcome.attempted ? outcome.problem : std::string("-"));
    if (!outcome.isSigned) return text(61, outcome.unsignedReason);
    return text(60, outcome.fingerprint);
}

}  // namespace kestrel::export_tool
