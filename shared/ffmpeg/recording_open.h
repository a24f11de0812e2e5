// The safe opening of one recording file, shared by the disk plug-in and the preview library.
#pragma once

#include <sys/stat.h>

#include <string>

#include "ffmpeg_handles.h"

namespace kestrel::ffmpeg {

// Demuxers of the recording containers: MP4, Matroska, MPEG-TS, MPEG-PS, AVI, raw H.264 and H.265.
inline constexpr const char* kRecordingDemuxers = "mov,matroska,mpegts,mpeg,avi,h264,hevc";

inline bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Opens a recording: only a regular file, only through the file protocol, only with the demuxers of
// the recording containers (so a file that looks like a playlist cannot make the demuxer open other
// files or addresses). With streamInfo the streams are probed as well. `interrupt` (may be null) is
// installed before the file is opened. Null on failure.
inline FormatContextPtr OpenRecordingFile(const std::string& path, bool streamInfo,
                                          const AVIOInterruptCB* interrupt = nullptr) {
    // A FIFO or device named like a recording would block or never end.
    if (path.empty() || !IsRegularFile(path)) return nullptr;

    AVDictionary* raw = nullptr;
    av_dict_set(&raw, "protocol_whitelist", "file", 0);
    av_dict_set(&raw, "format_whitelist", kRecordingDemuxers, 0);
    DictionaryPtr options(raw);

    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return nullptr;
    if (interrupt) fmt->interrupt_callback = *interrupt;
    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + path;
    raw = options.release();
    const int rc = avformat_open_input(&fmt, url.c_str(), nullptr, &raw);
    options.reset(raw);
    if (rc < 0) return nullptr;  // avformat_open_input frees the context on failure
    FormatContextPtr context(fmt);
    if (streamInfo && avformat_find_stream_info(context.get(), nullptr) < 0) return nullptr;
    return context;
}

}  // namespace kestrel::ffmpeg
