/*
 * Encodes one archive file: writeRecording opens a muxer on a ".part" path, sets up a VideoEncoder
 * and, when audio is on, a ToneEncoder, then renders each frame with the channel's
 * PictureSynthesizer and sends the packets through small sink lambdas to the interleaving writer.
 * After the last frame both encoders are drained, the trailer is written, and the part file is
 * renamed to the final path. Both encoders run on one thread with bit-exact flags, and the tone
 * counts samples from the recording day's midnight, so consecutive files continue the same
 * waveform.
 */
#include "recording_writer.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace mkrec {

namespace {

constexpr int kAudioSampleRate = 8000;
constexpr double kAudioAmplitude = 0.3;

// Tones step by 50 Hz from 250 Hz and repeat every 32 channels: channel 1 and channel 33 both get
// 250 Hz, channel 2 gets 300 Hz.
int toneFrequency(int channel) { return 250 + 50 * ((channel - 1) % 32); }

// The sine tone of one channel; sample index counts from the recording day's midnight so a tone runs
// on without a jump from one file into the next.
class ToneEncoder {
public:
    bool open(ContainerFormat container, bool globalHeader, int channel, std::string& error) {
        // AVI files get G.711 mu-law PCM; every other container gets AAC.
        const bool pcm = container == ContainerFormat::Avi;
        const AVCodec* codec = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_AAC);
        if (codec == nullptr) {
            error = pcm ? "no G.711 mu-law encoder" : "no AAC encoder";
            return false;
        }
        context_.reset(avcodec_alloc_context3(codec));
        packet_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!context_ || !packet_ || !frame_) {
            error = "out of memory";
            return false;
        }
        AVCodecContext* c = context_.get();
        c->sample_rate = kAudioSampleRate;
        // The mu-law encoder takes 16-bit integer samples, AAC takes planar float; sendSamples
        // writes whichever format is chosen here.
        c->sample_fmt = pcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&c->ch_layout, 1);
        c->time_base = {1, kAudioSampleRate};
        // PCM has no bit rate setting; it follows from the sample rate.
        c->bit_rate = pcm ? 0 : 24000;
        c->thread_count = 1;
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        // Set when the muxer wants codec configuration in the stream header rather than in the
        // packets.
        if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0) {
            error = "cannot open the audio encoder: " + ffmpegError(rc);
            return false;
        }
        frequency_ = toneFrequency(channel);
        return true;
    }

    AVCodecContext* context() const { return context_.get(); }

    // Encodes samples [next, untilSample) of the tone; at drain, also flushes the encoder. A
    // fixed-frame-size encoder (AAC) gets whole frames only: a short last frame would be padded, and
    // several containers then report the padding as audio past the end of the video. The tone of a file
    // therefore ends up to one frame (128 ms) before its video.
    bool encodeUntil(int64_t untilSample, bool drain, const std::function<bool(AVPacket*)>& sink,
                     std::string& error) {
        // A frame size of 0 means the encoder takes any sample count (the PCM case), so all
        // pending samples go out in one frame.
        const int chunk = context_->frame_size > 0 ? context_->frame_size : 0;
        while (nextSample_ < untilSample) {
            const int64_t available = untilSample - nextSample_;
            // For AAC a remainder shorter than one frame stays pending; nextSample_ carries it
            // into the next call. At 25 fps each video frame adds 320 samples, so one 1024-sample
            // AAC frame goes out roughly every 3.2 video frames.
            if (chunk > 0 && available < chunk) break;
            const int count = static_cast<int>(chunk > 0 ? chunk : available);
            if (!sendSamples(count, sink, error)) return false;
        }
        if (drain) {
            // A null frame puts the encoder into drain mode, and receive then collects everything
            // it still holds until it reports EOF.
            if (const int rc = avcodec_send_frame(context_.get(), nullptr); rc < 0) {
                error = "audio encoder: " + ffmpegError(rc);
                return false;
            }
            return receive(sink, error);
        }
        return true;
    }

    // Both counters move together: the sample number keeps the tone's phase continuous across
    // files, while pts is measured from firstSample_ so each file's audio starts at 0.
    void startAt(int64_t sample) {
        nextSample_ = sample;
        firstSample_ = sample;
    }

private:
    bool sendSamples(int count, const std::function<bool(AVPacket*)>& sink, std::string& error) {
        AVFrame* f = frame_.get();
        // av_frame_get_buffer needs a frame without buffers, so the previous frame's buffers are
        // released first.
        av_frame_unref(f);
        f->nb_samples = count;
        f->format = context_->sample_fmt;
        f->sample_rate = kAudioSampleRate;
        if (av_channel_layout_copy(&f->ch_layout, &context_->ch_layout) < 0 ||
            av_frame_get_buffer(f, 0) < 0) {
            error = "out of memory";
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const int64_t n = nextSample_ + i;
            // Phase in whole cycles reduced first, so large sample numbers keep full precision.
            const int64_t phase = (n * frequency_) % kAudioSampleRate;
            const double value = kAudioAmplitude * std::sin(2.0 * std::numbers::pi *
                                                            static_cast<double>(phase) / kAudioSampleRate);
            if (context_->sample_fmt == AV_SAMPLE_FMT_S16)
                reinterpret_cast<int16_t*>(f->data[0])[i] =
                    static_cast<int16_t>(std::lround(value * 32767.0));
            else
                reinterpret_cast<float*>(f->data[0])[i] = static_cast<float>(value);
        }
        // pts is in the 1/8000 s time base, counted from the file's first sample.
        f->pts = nextSample_ - firstSample_;
        nextSample_ += count;
        if (const int rc = avcodec_send_frame(context_.get(), f); rc < 0) {
            error = "audio encoder: " + ffmpegError(rc);
            return false;
        }
        return receive(sink, error);
    }

    bool receive(const std::function<bool(AVPacket*)>& sink, std::string& error) {
        for (;;) {
            const int rc = avcodec_receive_packet(context_.get(), packet_.get());
            // EAGAIN means the encoder wants more input and EOF means it is fully drained; both
            // end the loop without error.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                error = "audio encoder: " + ffmpegError(rc);
                return false;
            }
            const bool ok = sink(packet_.get());
            // The packet is released whether or not the sink accepted it; a sink failure stops the
            // encoding with the sink's error.
            av_packet_unref(packet_.get());
            if (!ok) return false;
        }
    }

    CodecContextPtr context_;
    PacketPtr packet_;
    FramePtr frame_;
    int frequency_ = 0;
    int64_t nextSample_ = 0;
    int64_t firstSample_ = 0;
};

}  // namespace

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Copies only the fields that shape the encoded stream, leaving out the archive layout options.
EncoderSettings encoderSettingsOf(const ArchiveOptions& options) {
    EncoderSettings settings;
    settings.codec = options.codec;
    settings.container = options.container;
    settings.width = options.width;
    settings.height = options.height;
    settings.fps = options.fps;
    settings.gopSeconds = options.gopSeconds;
    settings.audio = options.audio;
    return settings;
}

bool VideoEncoder::open(const EncoderSettings& settings, bool globalHeader, std::string& error) {
    const char* encoderName = codecEncoder(settings.codec);
    // For VideoCodec::None codecEncoder gives nullptr, which ends up in the "no such encoder"
    // error.
    const AVCodec* codec = encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr;
    if (codec == nullptr) {
        error = std::string("this FFmpeg has no ") + (encoderName ? encoderName : "such") + " encoder";
        return false;
    }
    context_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!context_ || !packet_) {
        error = "out of memory";
        return false;
    }
    AVCodecContext* c = context_.get();
    // Frames between forced key frames; 25 fps with 1-second GOPs gives 25.
    const int keyInterval = settings.fps * settings.gopSeconds;
    c->width = settings.width;
    c->height = settings.height;
    c->time_base = {1, settings.fps};
    c->framerate = {settings.fps, 1};
    // The MJPEG encoder takes the full-range YUVJ 4:2:0 format; the other encoders take the
    // ordinary one.
    c->pix_fmt = settings.codec == VideoCodec::Mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->gop_size = keyInterval;
    // With no B-frames, packets leave the encoder in presentation order, so decode order equals
    // pts order.
    c->max_b_frames = 0;
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* rawOptions = nullptr;
    char params[256];
    switch (settings.codec) {
        case VideoCodec::H264:
            av_dict_set(&rawOptions, "preset", "ultrafast", 0);
            av_dict_set(&rawOptions, "crf", "26", 0);
            av_dict_set(&rawOptions, "forced-idr", "1", 0);
            std::snprintf(
                params, sizeof params,
                "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:rc-lookahead=0:sync-lookahead=0:threads=1",
                keyInterval, keyInterval);
            av_dict_set(&rawOptions, "x264-params", params, 0);
            break;
        case VideoCodec::Hevc:
            av_dict_set(&rawOptions, "preset", "ultrafast", 0);
            av_dict_set(&rawOptions, "crf", "28", 0);
            av_dict_set(&rawOptions, "forced-idr", "1", 0);
            std::snprintf(params, sizeof params,
                          "keyint=%d:min-keyint=%d:scenecut=0:open-gop=0:bframes=0:rc-lookahead=0:frame-"
                          "threads=1:pools=none:"
                          "wpp=0:log-level=error",
                          keyInterval, keyInterval);
            av_dict_set(&rawOptions, "x265-params", params, 0);
            break;
        case VideoCodec::Mjpeg:
        case VideoCodec::Mpeg4:
            // Constant quantiser; no scene-cut key frames besides the forced ones.
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * (settings.codec == VideoCodec::Mjpeg ? 6 : 4);
            // A scene-change threshold this high keeps the encoder from inserting key frames on
            // its own.
            av_dict_set(&rawOptions, "sc_threshold", "1000000000", 0);
            break;
        case VideoCodec::None:
            break;
    }
    // avcodec_open2 may replace the dictionary with the options it did not use, so the pointer is
    // released for the call and taken back afterwards; the dictionary is then freed on every
    // return path.
    kestrel::ffmpeg::DictionaryPtr options(rawOptions);
    AVDictionary* openOptions = options.release();
    const int rc = avcodec_open2(c, codec, &openOptions);
    options.reset(openOptions);
    if (rc < 0) {
        error = std::string("cannot open the ") + encoderName + " encoder: " + ffmpegError(rc);
        return false;
    }
    // Any entry left is an option the encoder did not recognise; it is reported as an error
    // instead of being silently ignored.
    if (const AVDictionaryEntry* unused = av_dict_get(options.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        error = std::string(encoderName) + " does not take the option " + unused->key;
        return false;
    }
    return true;
}

// One frame with buffers of the encoder's format and size, reused for every picture of a file.
FramePtr VideoEncoder::allocateFrame(std::string& error) const {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        error = "out of memory";
        return nullptr;
    }
    frame->format = context_->pix_fmt;
    frame->width = context_->width;
    frame->height = context_->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        error = "out of memory";
        return nullptr;
    }
    return frame;
}

bool VideoEncoder::encode(AVFrame* frame, bool keyFrame, const std::function<bool(AVPacket*)>& sink,
                          std::string& error) {
    if (frame != nullptr) {
        frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        frame->key_frame = keyFrame ? 1 : 0;
        // In constant-quantiser mode each frame carries the same quality value that was set on the
        // context.
        if (context_->flags & AV_CODEC_FLAG_QSCALE) frame->quality = context_->global_quality;
    }
    // A null frame drains the encoder; the loop below then returns every remaining packet.
    if (const int rc = avcodec_send_frame(context_.get(), frame); rc < 0) {
        error = "video encoder: " + ffmpegError(rc);
        return false;
    }
    for (;;) {
        const int rc = avcodec_receive_packet(context_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = "video encoder: " + ffmpegError(rc);
            return false;
        }
        // A packet with no duration gets one frame (1 in the 1/fps time base) before it is
        // rescaled and written.
        if (packet_->duration == 0) packet_->duration = 1;
        const bool ok = sink(packet_.get());
        av_packet_unref(packet_.get());
        if (!ok) return false;
    }
}

bool writeRecording(const std::string& path, const EncoderSettings& settings, const RecordingFile& file,
                    const PictureSynthesizer& synthesizer, std::optional<int64_t> motionFrom,
                    std::string& error) {
    // Output goes to path + ".part" and is renamed only after it is complete.
    const std::string partPath = path + ".part";
    // A failed write leaves no half file behind.
    struct PartFile {
        const std::string& path;
        bool kept = false;
        ~PartFile() {
            if (!kept) std::remove(path.c_str());
        }
    } part{partPath};
    AVFormatContext* rawFormat = nullptr;
    // The muxer is chosen by name from the container setting, not from the file extension.
    if (const int rc = avformat_alloc_output_context2(&rawFormat, nullptr, containerMuxer(settings.container),
                                                      partPath.c_str());
        rc < 0) {
        error = "cannot create the muxer: " + ffmpegError(rc);
        return false;
    }
    kestrel::ffmpeg::OutputFormatContextPtr format(rawFormat);
    format->flags |= AVFMT_FLAG_BITEXACT;
    // When the muxer uses global headers, both encoders are opened with
    // AV_CODEC_FLAG_GLOBAL_HEADER so their configuration lands in the extradata.
    const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    VideoEncoder video;
    if (!video.open(settings, globalHeader, error)) return false;
    AVStream* videoStream = avformat_new_stream(format.get(), nullptr);
    if (videoStream == nullptr) {
        error = "out of memory";
        return false;
    }
    // Stream parameters are copied from the encoder after it is open, so they include its
    // extradata.
    avcodec_parameters_from_context(videoStream->codecpar, video.context());
    videoStream->time_base = video.context()->time_base;
    videoStream->avg_frame_rate = {settings.fps, 1};
    videoStream->r_frame_rate = {settings.fps, 1};
    // AVI's tag table has no entry for HEVC; the usual four-character code lets readers find the codec.
    if (settings.container == ContainerFormat::Avi && settings.codec == VideoCodec::Hevc)
        videoStream->codecpar->codec_tag = MKTAG('H', 'E', 'V', 'C');

    ToneEncoder tone;
    AVStream* audioStream = nullptr;
    if (settings.audio) {
        if (!tone.open(settings.container, globalHeader, file.channel, error)) return false;
        audioStream = avformat_new_stream(format.get(), nullptr);
        if (audioStream == nullptr) {
            error = "out of memory";
            return false;
        }
        avcodec_parameters_from_context(audioStream->codecpar, tone.context());
        // Priming packets are dropped below so that audio, like video, starts at 0 in every container.
        audioStream->codecpar->initial_padding = 0;
        audioStream->time_base = tone.context()->time_base;
    }

    // The file is opened only after every stream is set up, because writing the header needs them
    // all.
    if (const int rc = avio_open(&format->pb, partPath.c_str(), AVIO_FLAG_WRITE); rc < 0) {
        error = "cannot create " + partPath + ": " + ffmpegError(rc);
        return false;
    }
    if (const int rc = avformat_write_header(format.get(), nullptr); rc < 0) {
        error = "cannot write the header of " + partPath + ": " + ffmpegError(rc);
        return false;
    }

    const auto writePacket = [&](AVPacket* packet, AVRational timeBase, const AVStream* stream) {
        // The muxer may choose its own stream time base while writing the header, so every packet
        // is rescaled from its encoder's time base to the stream's.
        av_packet_rescale_ts(packet, timeBase, stream->time_base);
        packet->stream_index = stream->index;
        if (const int rc = av_interleaved_write_frame(format.get(), packet); rc < 0) {
            error = "cannot write " + partPath + ": " + ffmpegError(rc);
            return false;
        }
        return true;
    };
    const auto writeVideo = [&](AVPacket* packet) {
        return writePacket(packet, video.context()->time_base, videoStream);
    };
    const auto writeAudio = [&](AVPacket* packet) {
        // Packets with negative pts (encoder priming) are dropped but count as written.
        return packet->pts < 0 || writePacket(packet, tone.context()->time_base, audioStream);
    };

    FramePtr frame = video.allocateFrame(error);
    if (!frame) return false;
    const int fps = settings.fps;
    const int keyInterval = fps * settings.gopSeconds;
    const int64_t frames = static_cast<int64_t>(file.durationSeconds) * fps;
    // At window second 28800 (08:00) the first sample is 230,400,000, so the tone continues
    // seamlessly from a file ending at that moment.
    const int64_t firstAudioSample = file.windowSecond * kAudioSampleRate;
    tone.startAt(firstAudioSample);
    for (int64_t n = 0; n < frames; ++n) {
        // The encoder may still hold a reference to the last frame's buffer; making it writable
        // keeps the next picture from overwriting it.
        if (av_frame_make_writable(frame.get()) < 0) {
            error = "out of memory";
            return false;
        }
        // Window seconds may pass midnight: 86410 gives the next day at 00:00:10 through addDays
        // and the modulo.
        const int64_t windowSecond = file.windowSecond + n / fps;
        FrameStamp stamp;
        stamp.date = addDays(file.recordingDay, windowSecond / kSecondsPerDay);
        stamp.secondOfDay = static_cast<int>(windowSecond % kSecondsPerDay);
        stamp.frame = static_cast<int>(n % fps);
        // motionFrom is a window second, so the square appears from that second of the window
        // onward.
        stamp.objectVisible = motionFrom.has_value() && windowSecond >= *motionFrom;
        // The phase counts frames from the recording day's midnight, so the square moves on
        // without a jump from one file into the next.
        stamp.objectPhase = file.windowSecond * fps + n;
        synthesizer.render(frame->data, frame->linesize, stamp);
        frame->pts = n;
        // Frame 0 of every file is a key frame, followed by one every keyInterval frames.
        if (!video.encode(frame.get(), n % keyInterval == 0, writeVideo, error)) return false;
        if (settings.audio &&
            !tone.encodeUntil(firstAudioSample + (n + 1) * kAudioSampleRate / fps, false, writeAudio, error))
            return false;
    }
    if (!video.encode(nullptr, false, writeVideo, error)) return false;
    if (settings.audio &&
        !tone.encodeUntil(firstAudioSample + frames * kAudioSampleRate / fps, true, writeAudio, error))
        return false;
    if (const int rc = av_write_trailer(format.get()); rc < 0) {
        error = "cannot finish " + partPath + ": " + ffmpegError(rc);
        return false;
    }
    // The file is closed explicitly so that an error while flushing the last data is reported
    // rather than lost.
    if (const int rc = avio_closep(&format->pb); rc < 0) {
        error = "cannot write " + partPath + ": " + ffmpegError(rc);
        return false;
    }
    // The rename happens only after the trailer and close succeed; setting kept afterwards stops
    // the destructor from deleting the file.
    if (std::rename(partPath.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + partPath + " to " + path;
        return false;
    }
    part.kept = true;
    return true;
}

}  // namespace mkrec
