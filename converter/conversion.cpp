/*
 * Converts a recording into an AVI file on a worker thread, within a size limit. Conversion::Start
 * builds and opens a Converter on the caller's thread. Only a fully opened one is handed to a new
 * thread, which runs Converter::Run and publishes the result through the shared status block.
 * H.264 is copied through an Annex-B filter and HEVC is re-encoded to H.264; any other video is
 * copied as it is. Audio is copied when it is already PCM or µ-law/A-law, otherwise decoded to
 * 16-bit PCM. Stop raises an atomic flag that the read loop checks, and then joins the thread.
 */
#include "conversion.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "ffmpeg_handles.h"
#include "media.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kestrel::converter {
namespace {

using ffmpeg::BsfPtr;
using ffmpeg::CodecContextPtr;
using ffmpeg::FormatContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::OutputFormatContextPtr;
using ffmpeg::PacketPtr;
using ffmpeg::SwrContextPtr;
using ffmpeg::SwsContextPtr;

// Per packet the AVI gains its chunk header and padding, an index entry and its share of the
// extended index: 48 bytes covers them. The header, the list chunks and the muxer's interleaving
// queue fit the fixed margin.
constexpr std::uint64_t kPerPacketOverhead = 48;
// 1 MiB of fixed margin in the size estimate.
constexpr std::uint64_t kFixedOverhead = 1u << 20;

// Formats the AVI takes as they are; any other audio goes through the decoder and the resampler.
bool CopiedAudio(AVCodecID id) {
    return id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_MULAW || id == AV_CODEC_ID_PCM_ALAW;
}

// The first of the average and the real frame rate that is well formed and between 1 and 240 fps
// wins, otherwise 25 fps.
AVRational FrameRateOf(const AVStream* stream) {
    for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 240) return rate;
    return AVRational{25, 1};
}

}  // namespace

// What the thread works on; built by Start on the caller's thread, so a source that cannot be
// converted is refused before any thread exists.
class Converter {
public:
    // Returns false on any failure. The caller then calls RemoveOutput, which deletes a file only
    // if this Open created it.
    bool Open(const std::string& source, const std::string& destination, const ConversionOptions& options);
    // The whole conversion; returns the result code.
    std::uint32_t Run(const std::atomic<bool>& stop, Mp4ToAviStatus& status);
    // Closes the output and removes the file, when this converter created it.
    void RemoveOutput() {
        // The output context goes before the file is unlinked. created_ keeps this from removing a
        // file that Open refused to replace.
        output_.reset();
        if (created_) ::unlink(destination_.c_str());
        created_ = false;
    }

private:
    bool OpenVideo();
    bool OpenAudio();
    std::uint32_t Write(AVPacket* packet, AVStream* stream, AVRational from);
    std::uint32_t HandleVideo(AVPacket* packet);
    std::uint32_t HandleAudio(AVPacket* packet);
    std::uint32_t EncodeFrame(AVFrame* frame);
    std::uint32_t DecodeAudio(AVPacket* packet);
    std::int64_t NextVideoDts(std::int64_t dts);

    std::string destination_;
    bool created_ = false;
    // Replaced by the caller's limit in Open; Write compares its size estimate with it.
    std::uint64_t limit_ = kAviOutputLimit;
    FormatContextPtr input_;
    OutputFormatContextPtr output_;
    // Stream indexes in the input, or -1 for none. A failed OpenAudio sets audioIn_ back to -1, so
    // Run ignores audio packets from then on.
    int videoIn_ = -1;
    int audioIn_ = -1;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    // For raw streams every input timestamp is ignored and each picture takes the next tick.
    bool rawVideo_ = false;
    AVRational frameRate_{25, 1};

    // H.264 copied: to Annex-B with parameter sets before key frames.
    BsfPtr annexB_;
    // HEVC re-encoded.
    CodecContextPtr videoDecoder_;
    CodecContextPtr videoEncoder_;
    SwsContextPtr scaler_;
    FramePtr scaled_;
    std::int64_t lastEncodedPts_ = AV_NOPTS_VALUE;
    // Audio decoded to 16-bit PCM.
    CodecContextPtr audioDecoder_;
    SwrContextPtr resampler_;
    std::int64_t nextAudioPts_ = AV_NOPTS_VALUE;

    // The last DTS written per output stream, kept so that each stream's timestamps rise strictly.
    std::int64_t lastVideoDts_ = AV_NOPTS_VALUE;
    std::int64_t lastAudioDts_ = AV_NOPTS_VALUE;
    // Counters for Write's estimate of the finished file's size.
    std::uint64_t packetsWritten_ = 0;
    std::uint64_t payloadWritten_ = 0;
    std::uint64_t headerBytes_ = 0;
    std::uint64_t bytesProcessed_ = 0;
    // One frame and one packet shared by video and audio processing. Each use unreferences them
    // before the next.
    FramePtr frame_{av_frame_alloc()};
    PacketPtr encoded_{av_packet_alloc()};
};

bool Converter::Open(const std::string& source, const std::string& destination,
                     const ConversionOptions& options) {
    destination_ = destination;
    limit_ = options.outputLimitBytes;
    input_ = disk::openRecording(source, true);
    if (!input_) return false;
    videoIn_ = disk::findVideoStream(input_.get());
    if (videoIn_ < 0) return false;
    audioIn_ = disk::findAudioStream(input_.get());
    rawVideo_ = disk::isRawStream(input_.get());
    // Checks the frame and packet allocations made when the Converter was constructed.
    if (!frame_ || !encoded_) return false;

    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", nullptr) < 0) return false;
    output_.reset(out);
    // The first timestamps of all streams become zero (MP4's B-frames start below zero).
    output_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    if (!OpenVideo()) return false;
    // Failing to set up audio is not fatal: the conversion goes on with video alone.
    if (audioIn_ >= 0 && !OpenAudio()) audioIn_ = -1;  // the video alone is still worth having

    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    // An existing file is never replaced: a failed start must not cost the user a file either.
    if (::access(destination.c_str(), F_OK) == 0) return false;
    const std::string url = "file:" + destination;
    if (avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    // Set only once the file is opened, so RemoveOutput deletes nothing Open did not make.
    created_ = true;
    if (avformat_write_header(output_.get(), nullptr) < 0) {
        RemoveOutput();
        return false;
    }
    // The header's size starts the estimate that Write checks against the limit.
    headerBytes_ = static_cast<std::uint64_t>(std::max<std::int64_t>(avio_tell(output_->pb), 0));
    return true;
}

bool Converter::OpenVideo() {
    const AVStream* in = input_->streams[videoIn_];
    frameRate_ = FrameRateOf(in);
    videoOut_ = avformat_new_stream(output_.get(), nullptr);
    if (videoOut_ == nullptr) return false;
    // A time base of 1 / fps gives each frame exactly one tick, so NextVideoDts steps one frame at
    // a time.
    videoOut_->time_base = av_inv_q(frameRate_);
    videoOut_->avg_frame_rate = frameRate_;
    const AVCodecID id = in->codecpar->codec_id;

    if (id == AV_CODEC_ID_HEVC) {
        const AVCodec* decoder = avcodec_find_decoder(id);
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        if (encoder == nullptr) encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (decoder == nullptr || encoder == nullptr) return false;
        videoDecoder_.reset(avcodec_alloc_context3(decoder));
        if (!videoDecoder_ || avcodec_parameters_to_context(videoDecoder_.get(), in->codecpar) < 0)
            return false;
        videoDecoder_->pkt_timebase = in->time_base;
        if (avcodec_open2(videoDecoder_.get(), decoder, nullptr) < 0) return false;

        videoEncoder_.reset(avcodec_alloc_context3(encoder));
        if (!videoEncoder_) return false;
        AVCodecContext* e = videoEncoder_.get();
        e->width = in->codecpar->width;
        e->height = in->codecpar->height;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        e->sample_aspect_ratio = in->codecpar->sample_aspect_ratio;
        e->time_base = av_inv_q(frameRate_);
        e->framerate = frameRate_;
        // A key frame every two seconds. For example, 25 fps gives gop_size 50.
        e->gop_size = std::max(1, static_cast<int>(av_q2d(frameRate_) * 2));
        // No B-frames: an AVI carries decoding times only. No global header: the parameter sets go
        // in-band before every key frame, as AVI players expect.
        e->max_b_frames = 0;
        AVDictionary* raw = nullptr;
        av_dict_set(&raw, "preset", "veryfast", 0);
        av_dict_set(&raw, "crf", "20", 0);
        // settings owns the dictionary so it is freed on every path. The pointer is lent to
        // avcodec_open2, which may replace it with the options it left unused, and is then owned
        // again.
        ffmpeg::DictionaryPtr settings(raw);
        raw = settings.release();
        const int rc = avcodec_open2(e, encoder, &raw);
        settings.reset(raw);
        if (rc < 0) return false;
        if (avcodec_parameters_from_context(videoOut_->codecpar, e) < 0) return false;
        // Target frame for pictures whose format or size differ from the encoder's.
        scaled_.reset(av_frame_alloc());
        return scaled_ != nullptr;
    }

    if (id == AV_CODEC_ID_H264) {
        const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
        AVBSFContext* bsf = nullptr;
        if (filter == nullptr || av_bsf_alloc(filter, &bsf) < 0) return false;
        annexB_.reset(bsf);
        // The filter works in the input's time base; HandleVideo rescales its output from there.
        if (avcodec_parameters_copy(bsf->par_in, in->codecpar) < 0) return false;
        bsf->time_base_in = in->time_base;
        if (av_bsf_init(bsf) < 0) return false;
        if (avcodec_parameters_copy(videoOut_->codecpar, bsf->par_out) < 0) return false;
    } else {
        if (avcodec_parameters_copy(videoOut_->codecpar, in->codecpar) < 0) return false;
    }
    videoOut_->codecpar->codec_tag = 0;  // the AVI muxer picks its own four-character code
    return true;
}

// OpenAudio gives the output audio stream a time base of one sample per tick.
bool Converter::OpenAudio() {
    const AVStream* in = input_->streams[audioIn_];
    audioOut_ = avformat_new_stream(output_.get(), nullptr);
    if (audioOut_ == nullptr) return false;
    const AVCodecParameters* par = in->codecpar;
    // Copied PCM keeps its parameters and drops the input's codec tag.
    if (CopiedAudio(par->codec_id)) {
        if (avcodec_parameters_copy(audioOut_->codecpar, par) < 0) return false;
        audioOut_->codecpar->codec_tag = 0;
        audioOut_->time_base = AVRational{1, par->sample_rate};
        return true;
    }
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr) return false;
    audioDecoder_.reset(avcodec_alloc_context3(decoder));
    if (!audioDecoder_ || avcodec_parameters_to_context(audioDecoder_.get(), par) < 0) return false;
    audioDecoder_->pkt_timebase = in->time_base;
    if (avcodec_open2(audioDecoder_.get(), decoder, nullptr) < 0) return false;
    const AVCodecContext* d = audioDecoder_.get();
    if (d->sample_rate <= 0 || d->ch_layout.nb_channels <= 0) return false;

    // Only the sample format changes: same layout and rate, to interleaved signed 16-bit.
    SwrContext* swr = nullptr;
    AVChannelLayout* layout = &audioDecoder_->ch_layout;  // FFmpeg 5.1 takes it without const
    if (swr_alloc_set_opts2(&swr, layout, AV_SAMPLE_FMT_S16, d->sample_rate, layout, d->sample_fmt,
                            d->sample_rate, 0, nullptr) < 0)
        return false;
    resampler_.reset(swr);
    if (swr_init(swr) < 0) return false;

    AVCodecParameters* o = audioOut_->codecpar;
    o->codec_type = AVMEDIA_TYPE_AUDIO;
    o->codec_id = AV_CODEC_ID_PCM_S16LE;
    o->sample_rate = d->sample_rate;
    if (av_channel_layout_copy(&o->ch_layout, &d->ch_layout) < 0) return false;
    o->bits_per_coded_sample = 16;
    // Two bytes per sample per channel. For example, stereo at 48000 Hz gives block_align 4 and a
    // bit rate of 1536000.
    o->block_align = 2 * d->ch_layout.nb_channels;
    o->bit_rate = static_cast<std::int64_t>(d->sample_rate) * o->block_align * 8;
    audioOut_->time_base = AVRational{1, d->sample_rate};
    return true;
}

// A missing or raw DTS becomes the previous one plus one, starting at 0. Any DTS at or below the
// last one is also moved to the last plus one, so DTS values rise strictly. For example, last 10
// and dts 10 give 11.
std::int64_t Converter::NextVideoDts(std::int64_t dts) {
    if (rawVideo_ || dts == AV_NOPTS_VALUE) dts = lastVideoDts_ == AV_NOPTS_VALUE ? 0 : lastVideoDts_ + 1;
    if (lastVideoDts_ != AV_NOPTS_VALUE && dts <= lastVideoDts_) dts = lastVideoDts_ + 1;
    lastVideoDts_ = dts;
    return dts;
}

// Writes one packet whose timestamps are in `from`; keeps the estimate of the finished file's size.
std::uint32_t Converter::Write(AVPacket* packet, AVStream* stream, AVRational from) {
    // The estimate counts this packet and its overhead before writing. A packet that would push
    // the finished file past the limit is never written and ends the run with TOO_LARGE.
    const std::uint64_t estimate = headerBytes_ + payloadWritten_ + static_cast<std::uint64_t>(packet->size) +
                                   (packetsWritten_ + 1) * kPerPacketOverhead + kFixedOverhead;
    if (estimate > limit_) return MP4TOAVI_RESULT_TOO_LARGE;
    av_packet_rescale_ts(packet, from, stream->time_base);
    if (stream == videoOut_) {
        const std::int64_t dts = NextVideoDts(packet->dts);
        // PTS is never left below DTS; without a usable PTS, or on raw video, it equals DTS.
        packet->pts = packet->pts == AV_NOPTS_VALUE || rawVideo_ ? dts : std::max(packet->pts, dts);
        packet->dts = dts;
    } else {
        // Audio keeps PTS equal to DTS and its DTS rising strictly, as with video.
        if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
        if (lastAudioDts_ != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->dts <= lastAudioDts_)
            packet->dts = lastAudioDts_ + 1;
        packet->pts = packet->dts;
        lastAudioDts_ = packet->dts;
    }
    packet->stream_index = stream->index;
    // The input's byte position means nothing in the output file.
    packet->pos = -1;
    payloadWritten_ += static_cast<std::uint64_t>(packet->size);
    ++packetsWritten_;
    return av_interleaved_write_frame(output_.get(), packet) < 0 ? MP4TOAVI_RESULT_FAILED
                                                                 : MP4TOAVI_RESULT_RUNNING;
}

// A null frame flushes the encoder. Every packet it has ready is written; EAGAIN or EOF means it
// has nothing more for now.
std::uint32_t Converter::EncodeFrame(AVFrame* frame) {
    if (avcodec_send_frame(videoEncoder_.get(), frame) < 0) return MP4TOAVI_RESULT_FAILED;
    for (;;) {
        const int rc = avcodec_receive_packet(videoEncoder_.get(), encoded_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return MP4TOAVI_RESULT_RUNNING;
        if (rc < 0) return MP4TOAVI_RESULT_FAILED;
        const std::uint32_t result = Write(encoded_.get(), videoOut_, videoEncoder_->time_base);
        av_packet_unref(encoded_.get());
        if (result != MP4TOAVI_RESULT_RUNNING) return result;
    }
}

// A null packet flushes whichever path is in use.
std::uint32_t Converter::HandleVideo(AVPacket* packet) {
    const AVRational from = input_->streams[videoIn_]->time_base;
    // The filter may return zero or several packets per input packet; all are drained before
    // returning.
    if (annexB_) {
        if (av_bsf_send_packet(annexB_.get(), packet) < 0) return MP4TOAVI_RESULT_FAILED;
        for (;;) {
            const int rc = av_bsf_receive_packet(annexB_.get(), encoded_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return MP4TOAVI_RESULT_RUNNING;
            if (rc < 0) return MP4TOAVI_RESULT_FAILED;
            const std::uint32_t result = Write(encoded_.get(), videoOut_, from);
            av_packet_unref(encoded_.get());
            if (result != MP4TOAVI_RESULT_RUNNING) return result;
        }
    }
    // Plain copy; a flush has nothing to drain.
    if (!videoDecoder_) return packet == nullptr ? MP4TOAVI_RESULT_RUNNING : Write(packet, videoOut_, from);

    // HEVC: decode, convert when the decoder's format is not the encoder's, encode.
    if (avcodec_send_packet(videoDecoder_.get(), packet) < 0 && packet != nullptr)
        return MP4TOAVI_RESULT_RUNNING;
    for (;;) {
        const int rc = avcodec_receive_frame(videoDecoder_.get(), frame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return MP4TOAVI_RESULT_RUNNING;
        if (rc < 0) return MP4TOAVI_RESULT_FAILED;
        AVFrame* picture = frame_.get();
        const AVCodecContext* e = videoEncoder_.get();
        if (picture->format != e->pix_fmt || picture->width != e->width || picture->height != e->height) {
            // The cached context is reused when the parameters match, otherwise replaced, so
            // ownership passes through release.
            scaler_.reset(sws_getCachedContext(scaler_.release(), picture->width, picture->height,
                                               static_cast<AVPixelFormat>(picture->format), e->width,
                                               e->height, e->pix_fmt, SWS_BILINEAR, nullptr, nullptr,
                                               nullptr));
            av_frame_unref(scaled_.get());
            scaled_->format = e->pix_fmt;
            scaled_->width = e->width;
            scaled_->height = e->height;
            if (!scaler_ || av_frame_get_buffer(scaled_.get(), 0) < 0 ||
                sws_scale_frame(scaler_.get(), scaled_.get(), picture) < 0) {
                av_frame_unref(frame_.get());
                return MP4TOAVI_RESULT_FAILED;
            }
            // Copies the timestamps and other properties onto the scaled picture, since the pts
            // below is read from it.
            av_frame_copy_props(scaled_.get(), picture);
            picture = scaled_.get();
        }
        // Pictures keep their place in time; each one gets a distinct, rising encoder timestamp.
        std::int64_t pts = picture->best_effort_timestamp;
        // Timestamps are rescaled into the encoder's 1 / fps base. Raw or missing ones count up
        // from the last, and duplicates after rounding move up one tick.
        pts = pts == AV_NOPTS_VALUE || rawVideo_
                  ? (lastEncodedPts_ == AV_NOPTS_VALUE ? 0 : lastEncodedPts_ + 1)
                  : av_rescale_q(pts, input_->streams[videoIn_]->time_base, e->time_base);
        if (lastEncodedPts_ != AV_NOPTS_VALUE && pts <= lastEncodedPts_) pts = lastEncodedPts_ + 1;
        lastEncodedPts_ = pts;
        picture->pts = pts;
        // Lets the encoder choose frame types instead of keeping the decoder's.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        const std::uint32_t result = EncodeFrame(picture);
        av_frame_unref(frame_.get());
        if (result != MP4TOAVI_RESULT_RUNNING) return result;
    }
}

// The first decoded frame fixes the start in samples. After that each PCM packet follows the
// previous one by its sample count, so the audio stays contiguous.
std::uint32_t Converter::DecodeAudio(AVPacket* packet) {
    if (avcodec_send_packet(audioDecoder_.get(), packet) < 0 && packet != nullptr)
        return MP4TOAVI_RESULT_RUNNING;
    const AVCodecContext* d = audioDecoder_.get();
    const AVRational samples{1, d->sample_rate};
    for (;;) {
        const int rc = avcodec_receive_frame(audioDecoder_.get(), frame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return MP4TOAVI_RESULT_RUNNING;
        if (rc < 0) return MP4TOAVI_RESULT_FAILED;
        if (nextAudioPts_ == AV_NOPTS_VALUE) {
            const std::int64_t first = frame_->best_effort_timestamp;
            nextAudioPts_ = first == AV_NOPTS_VALUE
                                ? 0
                                : av_rescale_q(first, input_->streams[audioIn_]->time_base, samples);
        }
        const int channels = d->ch_layout.nb_channels;
        // An upper bound on the samples out; the packet is sized for it at 2 bytes per sample per
        // channel.
        const int capacity = swr_get_out_samples(resampler_.get(), frame_->nb_samples);
        PacketPtr pcm(av_packet_alloc());
        if (!pcm || capacity < 0 || av_new_packet(pcm.get(), capacity * channels * 2) < 0)
            return MP4TOAVI_RESULT_FAILED;
        std::uint8_t* planes[1] = {pcm->data};
        const int converted =
            swr_convert(resampler_.get(), planes, capacity,
                        const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
        av_frame_unref(frame_.get());
        if (converted < 0) return MP4TOAVI_RESULT_FAILED;
        // The resampler kept these samples back, so there is nothing to write yet.
        if (converted == 0) continue;
        // Trims the packet to the bytes actually converted.
        av_shrink_packet(pcm.get(), converted * channels * 2);
        pcm->pts = pcm->dts = nextAudioPts_;
        pcm->duration = converted;
        nextAudioPts_ += converted;
        const std::uint32_t result = Write(pcm.get(), audioOut_, samples);
        if (result != MP4TOAVI_RESULT_RUNNING) return result;
    }
}

std::uint32_t Converter::HandleAudio(AVPacket* packet) {
    if (audioDecoder_) return DecodeAudio(packet);
    // A copied stream has nothing to flush.
    if (packet == nullptr) return MP4TOAVI_RESULT_RUNNING;
    return Write(packet, audioOut_, input_->streams[audioIn_]->time_base);
}

std::uint32_t Converter::Run(const std::atomic<bool>& stop, Mp4ToAviStatus& status) {
    PacketPtr packet(av_packet_alloc());
    std::uint32_t result = packet ? MP4TOAVI_RESULT_RUNNING : MP4TOAVI_RESULT_FAILED;
    bool ended = false;
    while (result == MP4TOAVI_RESULT_RUNNING) {
        // A stop is seen only between packets, before the next read.
        if (stop.load(std::memory_order_acquire)) {
            result = MP4TOAVI_RESULT_STOPPED;
            break;
        }
        const int rc = av_read_frame(input_.get(), packet.get());
        if (rc == AVERROR_EOF) {
            ended = true;
            break;
        }
        if (rc < 0) {
            result = MP4TOAVI_RESULT_FAILED;
            break;
        }
        // The progress never goes back and is saturated to the 32-bit status field.
        const std::int64_t position = avio_tell(input_->pb);
        bytesProcessed_ =
            std::max(bytesProcessed_, static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)));
        StoreField(status.bytesProcessed,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(bytesProcessed_, 0xFFFFFFFFu)));
        // Packets of any other stream are dropped.
        if (packet->stream_index == videoIn_) {
            result = HandleVideo(packet.get());
        } else if (packet->stream_index == audioIn_ && audioOut_ != nullptr) {
            result = HandleAudio(packet.get());
        }
        av_packet_unref(packet.get());
    }
    // Whatever ended the loop, the pictures already handed to the decoder and encoder are written, so
    // the file shows everything that was read. A stop skips the decoder's queue (it may hold several
    // frames of work) but not the encoder's, whose frames were already decoded.
    if (result == MP4TOAVI_RESULT_RUNNING || result == MP4TOAVI_RESULT_STOPPED) {
        // Only a normal end flushes the decoders. The encoder's flush also runs after a stop.
        std::uint32_t flushed = MP4TOAVI_RESULT_RUNNING;
        if (ended) {
            flushed = HandleVideo(nullptr);
            if (flushed == MP4TOAVI_RESULT_RUNNING && audioOut_ != nullptr) flushed = HandleAudio(nullptr);
        }
        if (flushed == MP4TOAVI_RESULT_RUNNING && videoEncoder_) flushed = EncodeFrame(nullptr);
        if (flushed != MP4TOAVI_RESULT_RUNNING) result = flushed;
    }
    // OK only when the input ended and nothing went wrong since.
    if (ended && result == MP4TOAVI_RESULT_RUNNING) result = MP4TOAVI_RESULT_OK;
    // The trailer is written and the file closed even after a stop or a failure. Their errors only
    // turn an OK into FAILED.
    if (av_write_trailer(output_.get()) < 0 && result == MP4TOAVI_RESULT_OK) result = MP4TOAVI_RESULT_FAILED;
    if (avio_closep(&output_->pb) < 0 && result == MP4TOAVI_RESULT_OK) result = MP4TOAVI_RESULT_FAILED;
    output_.reset();
    input_.reset();
    return result;
}

// Everything that can refuse the source runs before the thread exists, so a failure returns
// nullptr and leaves no file behind.
std::unique_ptr<Conversion> Conversion::Start(const std::string& source, const std::string& destination,
                                              const ConversionOptions& options) {
    std::unique_ptr<Conversion> conversion(new Conversion());
    conversion->converter_ = std::make_unique<Converter>();
    if (!conversion->converter_->Open(source, destination, options)) {
        conversion->converter_->RemoveOutput();
        return nullptr;
    }
    // The status reads as running before the thread starts, so a caller polling straight after
    // Start never sees a stale result.
    StoreField(conversion->status_.result, MP4TOAVI_RESULT_RUNNING);
    StoreField(conversion->status_.running, 1);
    // The raw pointer stays valid because the destructor joins the thread before the Conversion is
    // freed.
    conversion->thread_ = std::thread([c = conversion.get()] { c->Run(); });
    return conversion;
}

void Conversion::Run() {
    // An exception leaves the result as FAILED.
    std::uint32_t result = MP4TOAVI_RESULT_FAILED;
    try {
        result = converter_->Run(stop_, status_);
    } catch (...) {
        // Out of memory inside a container: the file is left as far as it got.
    }
    // The converter is released on the worker thread before the result and running = 0 are
    // published.
    converter_.reset();
    StoreField(status_.result, result);
    StoreField(status_.running, 0);
}

// Blocks until the worker has finished, including writing the trailer. Calling it again after the
// join does nothing more.
void Conversion::Stop() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

// Destroying a Conversion always stops and joins its thread first.
Conversion::~Conversion() { Stop(); }

}  // namespace kestrel::converter
