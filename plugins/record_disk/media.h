// FFmpeg handles and the safe opening of one recording file.
#pragma once

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel::disk {

struct FormatContextDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct BsfDeleter {
    void operator()(AVBSFContext* c) const { av_bsf_free(&c); }
};
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;

// Opens a recording: only a regular file, only through the file protocol, only with the demuxers of
// the recording containers (so a file that looks like a playlist cannot make the demuxer open other
// files or addresses). With streamInfo the streams are probed as well. Null on failure.
FormatContextPtr openRecording(const std::string& path, bool streamInfo);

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
