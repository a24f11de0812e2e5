// The MP4 export: a recording's packets remuxed into MP4 without re-encoding the video, trimmed to a
// span frame-exactly. The packets from the key frame at or before the span's start are kept (they are
// needed to decode the first frame) and the MP4's edit list makes players start at the span's first
// frame; frames from the span's end on are left out. H.264, HEVC (tagged hvc1), MPEG-4 Part 2 and
// MJPEG are copied; AAC is copied, G.711 and PCM are decoded and encoded as AAC (MP4 carries neither).
// A text track (mov_text) carries the wall-clock date and time of every second, and the file's
// creation time and title state the start of what it holds and its channel.
//
// The file is written under a hidden temporary name beside the destination and takes the final name
// (never replacing one) once it is finished; a stop finishes the part written so far, which plays.
#pragma once

#include <cstdint>
#include <string>

#include "export_format.h"

namespace kestrel::export_tool {

struct Mp4Request {
    std::string source;
    std::int64_t recordingBegin = 0;  // the instant (seconds since 1970, UTC) of the recording's first frame
    std::int64_t spanBegin = 0;       // the instants to trim to: [spanBegin, spanEnd); spanEnd 0: no end
    std::int64_t spanEnd = 0;
    int channel = 0;
    std::string channelName;
};

// The text of the second at `instant` in the process's time zone: "2026-12-16 08:00:05 +0100".
std::string WallClockText(std::int64_t instant);

// Writes the MP4 on the calling thread, looking at control.stopped between packets and reporting the
// source bytes read. Complete, Stopped (the part so far kept and playable), NotStarted (nothing
// written: the source cannot be read or holds no video, the span has no frame of it, or the
// destination exists) or Failed (with the reason; what was written is kept when it plays).
FormatOutcome Mp4Remux(const Mp4Request& request, const std::string& destination,
                       const FormatControl& control);

}  // namespace kestrel::export_tool
