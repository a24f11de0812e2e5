// The safe opening of one recording file, and what the plug-in reads of its streams.
#pragma once

#include <cstdint>
#include <string>

#include "ffmpeg_handles.h"

namespace kestrel::disk {

using ffmpeg::BsfPtr;
using ffmpeg::FormatContextPtr;
using ffmpeg::PacketPtr;

// Opens a recording: only a regular file, only through the file protocol, only with the demuxers of
// the recording containers (so a file that looks like a playlist cannot make the demuxer open other
// files or addresses). With streamInfo the streams are probed as well. Null on failure.
FormatContextPtr openRecording(const std::string& path, bool streamInfo);
// Opens a recording for reading its frames. The MP4 family's header already gives everything the
// reader uses (codec, size, frame rate, parameter sets, stream start, duration and the sample index),
// so its streams are not probed: the probe decodes pictures only to throw them away, most of the time
// an open takes. Every other container (and an MP4 whose video stream lacks its size or parameter
// sets) is probed as before. Null on failure.
FormatContextPtr openRecordingForReading(const std::string& path);

// PPI_CODEC_* of a stream, 0 when the plug-in does not deliver that codec.
uint32_t videoCodecCode(AVCodecID id);
uint32_t audioCodecCode(AVCodecID id);

// The best video stream whose codec the plug-in delivers, or -1.
int findVideoStream(const AVFormatContext* fmt);
// The best audio stream whose codec the plug-in delivers, or -1.
int findAudioStream(const AVFormatContext* fmt);

// True for raw elementary streams, which carry no timestamps: frames are counted instead.
bool isRawStream(const AVFormatContext* fmt);

// Duration of a recording in milliseconds; negative when the file is not a playable recording.
int64_t probeDurationMs(const std::string& path);

}  // namespace kestrel::disk
