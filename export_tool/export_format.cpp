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
    std::string extension;
    if (format == ExportFormat::Native) {
        // The recording's own extension (from its last dot, when that dot is not the name's first
        // character).
        const std::size_t dot = fileName.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            stem += fileName.substr(0, dot);
            extension = fileName.substr(dot);
        } else {
            stem += fileName;
        }
    } else {
        if (format == ExportFormat::Avi) return DestinationPath(folder, fileName, exists);
        // The AVI's rule: a four-character extension is replaced.
        stem += AviBaseName(fileName);
        extension = ".mp4";
    }
    std::string candidate = stem + extension;
    for (int n = 2; exists(candidate); ++n) candidate = stem + "-" + std::to_string(n) + extension;
    return candidate;
}

}  // namespace kestrel::export_tool
