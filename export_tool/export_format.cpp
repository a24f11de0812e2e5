#include "export_format.h"

#include "export_model.h"

namespace kestrel::export_tool {

const char* FormatName(ExportFormat format) {
    switch (format) {
        case ExportFormat::Native:
            return "native";
        case ExportFormat::Mp4:
            return "mp4";
        case ExportFormat::Avi:
            break;
    }
    return "avi";
}

std::optional<ExportFormat> ParseFormat(const std::string& name) {
    for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Native, ExportFormat::Mp4})
        if (name == FormatName(format)) return format;
    return std::nullopt;
}

std::string FormatDestination(ExportFormat format, const std::string& folder, const std::string& fileName,
                              const std::function<bool(const std::string&)>& exists) {
    std::string stem = folder;
    if (stem.empty() || stem.back() != '/') stem += '/';
    if (format == ExportFormat::Avi) return DestinationPath(folder, fileName, exists);
    // The name up to its last dot (a dot that begins the name starts no extension); a native copy keeps
    // the recording's extension, an MP4 takes its own.
    const std::size_t dot = fileName.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    stem += hasExtension ? fileName.substr(0, dot) : fileName;
    std::string extension = ".mp4";
    if (format == ExportFormat::Native) extension = hasExtension ? fileName.substr(dot) : std::string();
    std::string candidate = stem + extension;
    for (int n = 2; exists(candidate); ++n) candidate = stem + "-" + std::to_string(n) + extension;
    return candidate;
}

}  // namespace kestrel::export_tool
