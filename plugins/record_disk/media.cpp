/*
 * Opens recording containers through FFmpeg, picks the video and audio streams whose codecs have a
 * PPI code, and measures a recording's length in milliseconds. openRecordingForReading skips the
 * stream probe when an MP4-family header already describes the video. probeDurationMs takes the
 * length from the header where it can, otherwise probes the streams, and for a raw H.264 or HEVC
 * stream counts pictures. The two codec tables also decide which streams findStream accepts: a
 * stream whose codec maps to 0 is never chosen.
 */
#include "media.h"

#include <algorithm>
#include <string_view>

#include "ppi.h"
#include "recording_open.h"

namespace kestrel::disk {

FormatContextPtr openRecording(const std::string& path, bool streamInfo) {
    return ffmpeg::OpenRecordingFile(path, streamInfo);
}

namespace {

bool HeaderDescribesVideo(const AVFormatContext* fmt, int video);

}  // namespace

FormatContextPtr openRecordingForReading(const std::string& path) {
    FormatContextPtr fmt = openRecording(path, false);
    if (!fmt) return nullptr;
    const int video = findVideoStream(fmt.get());
    // When the header alone describes the video, the slower stream probe is skipped.
    if (video >= 0 && HeaderDescribesVideo(fmt.get(), video)) return fmt;
    // Otherwise packets are read until the stream parameters are known; a failing probe makes the
    // recording unreadable.
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return nullptr;
    return fmt;
}

uint32_t videoCodecCode(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return PPI_CODEC_H264;
        case AV_CODEC_ID_HEVC:
            return PPI_CODEC_HEVC;
        case AV_CODEC_ID_MPEG4:
            return PPI_CODEC_MPEG4;
        case AV_CODEC_ID_MJPEG:
            return PPI_CODEC_MJPEG;
        default:
            // 0 means the codec is not delivered, and findStream passes over such streams; the
            // same holds for audio below.
            return 0;
    }
}

uint32_t audioCodecCode(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_AAC:
            return PPI_CODEC_AAC;
        case AV_CODEC_ID_PCM_S16LE:
            return PPI_CODEC_PCM;
        case AV_CODEC_ID_PCM_MULAW:
            return PPI_CODEC_ULAW;
        case AV_CODEC_ID_PCM_ALAW:
            return PPI_CODEC_ALAW;
        default:
            return 0;
    }
}

namespace {

int findStream(const AVFormatContext* fmt, AVMediaType type, uint32_t (*code)(AVCodecID)) {
    // The demuxer's own choice first, then the first stream of a delivered codec.
    const int best = av_find_best_stream(const_cast<AVFormatContext*>(fmt), type, -1, -1, nullptr, 0);
    // The demuxer's pick is used only when its codec has a PPI code; otherwise the loop takes the
    // lowest-numbered stream of that type that has one.
    if (best >= 0 && code(fmt->streams[best]->codecpar->codec_id) != 0) return best;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == type && code(par->codec_id) != 0) return int(i);
    }
    return -1;
}

bool HeaderDescribesVideo(const AVFormatContext* fmt, int video) {
    // Only the MP4 family: its sample tables are read with the header, and the start and duration of
    // each stream come from them. Other containers learn those only from packets.
    if (std::string_view(fmt->iformat->name).find("mp4") == std::string_view::npos) return false;
    if (fmt->ctx_flags & AVFMTCTX_NOHEADER) return false;
    const AVStream* st = fmt->streams[video];
    const AVCodecParameters* par = st->codecpar;
    // Every item must already be set from the header: picture size, codec set-up data, the
    // stream's start and length, and the container's length.
    return par->width > 0 && par->height > 0 && par->extradata != nullptr && par->extradata_size > 0 &&
           st->start_time != AV_NOPTS_VALUE && st->duration != AV_NOPTS_VALUE && st->duration > 0 &&
           fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0;
}

}  // namespace

int findVideoStream(const AVFormatContext* fmt) {
    return findStream(fmt, AVMEDIA_TYPE_VIDEO, videoCodecCode);
}

int findAudioStream(const AVFormatContext* fmt) {
    return findStream(fmt, AVMEDIA_TYPE_AUDIO, audioCodecCode);
}

bool isRawStream(const AVFormatContext* fmt) {
    const char* name = fmt->iformat->name;
    return std::string_view(name) == "h264" || std::string_view(name) == "hevc";
}

int64_t probeDurationMs(const std::string& path) {
    FormatContextPtr fmt = openRecording(path, false);
    if (!fmt) return -1;

    // Containers with a header (MP4, Matroska, AVI) know their streams and lengths without probing
    // packets; the others need the stream probe, which also measures their duration.
    const bool headerOnly = !(fmt->ctx_flags & AVFMTCTX_NOHEADER) && fmt->nb_streams > 0 &&
                            findVideoStream(fmt.get()) >= 0 && !isRawStream(fmt.get());
    if (headerOnly) {
        // fmt->duration is in AV_TIME_BASE units, microseconds: 90,500,000 gives 90500 ms.
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) return fmt->duration / 1000;
        int64_t longestMs = -1;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVStream* st = fmt->streams[i];
            if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) continue;
            // A stream's duration is in its own time base: 180000 at 1/90000 gives 2000 ms.
            longestMs = std::max(longestMs, av_rescale_q(st->duration, st->time_base, AVRational{1, 1000}));
        }
        // No length anywhere in the header: fall through to the stream probe.
        if (longestMs >= 0) return longestMs;
    }
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return -1;
    const int video = findVideoStream(fmt.get());
    // -1 marks the recording as not playable, as for a file that does not open.
    if (video < 0) return -1;

    if (isRawStream(fmt.get())) {
        // No timestamps: the length is the number of pictures at the stream's rate.
        AVRational rate = fmt->streams[video]->r_frame_rate;
        // A missing or invalid rate falls back to 25 pictures a second.
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        PacketPtr packet(av_packet_alloc());
        if (!packet) return -1;
        int64_t frames = 0;
        while (av_read_frame(fmt.get(), packet.get()) >= 0) {
            if (packet->stream_index == video) ++frames;
            av_packet_unref(packet.get());
        }
        // Pictures times 1/rate, in ms: 250 pictures at 25/1 give 10000 ms.
        return av_rescale_q(frames, av_inv_q(rate), AVRational{1, 1000});
    }
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration >= 0) return fmt->duration / 1000;
    // A probed recording with no known length reports 0 ms, not -1, so it is not taken as
    // unplayable.
    return 0;
}

}  // namespace kestrel::disk
