// The C entry points of libmp4toavi.so over Conversion.
#include <map>
#include <memory>
#include <mutex>

#include "conversion.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using kestrel::converter::Conversion;

// Open conversions by their status record, so mp4toaviClose finds its conversion and ignores a
// pointer it never handed out.
std::mutex gMutex;
std::map<Mp4ToAviStatus*, std::unique_ptr<Conversion>>& Conversions() {
    static auto* conversions = new std::map<Mp4ToAviStatus*, std::unique_ptr<Conversion>>();
    return *conversions;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Mp4ToAviStatus* mp4toaviOpen(const char* source,
                                                                               const char* destination,
                                                                               int32_t, int32_t, int32_t) {
    if (source == nullptr || destination == nullptr || *source == '\0' || *destination == '\0')
        return nullptr;
    // FFmpeg's informational lines (the encoder's statistics at every close) would land on the host's
    // stderr: errors only, unless the host chose a level of its own.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    });
    try {
        std::unique_ptr<Conversion> conversion = Conversion::Start(source, destination);
        if (!conversion) return nullptr;
        Mp4ToAviStatus* status = conversion->Status();
        std::lock_guard lock(gMutex);
        Conversions().emplace(status, std::move(conversion));
        return status;
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) void mp4toaviClose(Mp4ToAviStatus* status) {
    std::unique_ptr<Conversion> conversion;
    {
        std::lock_guard lock(gMutex);
        auto found = Conversions().find(status);
        if (found == Conversions().end()) return;
        conversion = std::move(found->second);
        Conversions().erase(found);
    }
    conversion->Stop();  // outside the lock: other conversions open and close meanwhile
}
