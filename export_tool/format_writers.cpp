/*
 * Chooses, for one export format, the function that writes one recording to a destination, and
 * returns it in a FormatWriter tagged with that format. AVI gets no write function, native copies
 * the file, and MP4 remuxes. The MP4 lambda captures the span and channel names by value, so the
 * writer stays usable after the caller's arguments are gone.
 */
#include "format_writers.h"

#include "export_evidence.h"
#include "mp4_remux.h"
#include "native_copy.h"

namespace kestrel::export_tool {

FormatWriter FormatWriterFor(ExportFormat format, const evidence::Span& span,
                             const std::vector<evidence::Channel>& names) {
    FormatWriter writer;
    writer.format = format;
    switch (format) {
        case ExportFormat::Avi:
            break;
        case ExportFormat::Native:
            writer.write = [](const ExportItem& row, const std::string& destination,
                              const FormatControl& control) {
                return NativeCopy(row.path, destination, control);
            };
            break;
        case ExportFormat::Mp4:
            writer.write = [span, names](const ExportItem& row, const std::string& destination,
                                         const FormatControl& control) {
                Mp4Request request;
                request.source = row.path;
                request.recordingBegin = RecordingSpan(row).begin;
                // An empty or reversed span sets neither bound and leaves the request's own values
                // in place.
                if (span.end > span.begin) {
                    request.spanBegin = span.begin;
                    request.spanEnd = span.end;
                }
                request.channel = row.channel;
                // The row's channel is looked up in names through NamedChannels, and the name of
                // the first entry returned is used.
                request.channelName = NamedChannels({row.channel}, names).front().name;
                return Mp4Remux(request, destination, control);
            };
            break;
    }
    return writer;
}

}  // namespace kestrel::export_tool
