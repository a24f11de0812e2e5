/*
 * Remuxes one recording into an MP4 trimmed to a span of wall-clock seconds, with a caption track
 * giving the time of each second. Mp4Remux runs a Remuxer. Its Run creates a temporary file beside
 * the destination, Open sets up the input, the output streams and the header, and a read loop
 * sends video to WriteVideo and audio to HandleAudio. Video is copied from the last key frame at
 * or before the span's start. AAC audio is copied, and other audio is decoded, resampled and
 * re-encoded as AAC through a sample FIFO. The finished file is renamed into place, and the
 * temporary is deleted on every earlier return.
 */
#include "mp4_remux.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "ffmpeg_handles.h"
#include "media.h"
#include "native_copy.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace kestrel::export_tool {
namespace {

using ffmpeg::CodecContextPtr;
using ffmpeg::FormatContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::OutputFormatContextPtr;
using ffmpeg::PacketPtr;
using ffmpeg::SwrContextPtr;

// These are the time bases for microseconds, the unit of cutUs_ and endUs_, and for milliseconds,
// the caption track's unit.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr AVRational kMilliseconds{1, 1000};

struct AudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// The 3GPP timed-text sample description after the sample entry's data-reference index: the
// defaults of every caption (white 18-point sans text centred at the bottom, no background) and the
// table of its one font.
const std::vector<std::uint8_t>& TextSampleDescription() {
    static const std::vector<std::uint8_t> kDescription = {
        0, 0, 0, 0,                             // display flags
        1,                                      // horizontal justification: centre
        0xFF,                                   // vertical justification: bottom
        0, 0, 0, 0,                             // background colour (RGBA): transparent
        0, 0, 0, 0, 0, 0, 0, 0,                 // default text box (top, left, bottom, right): the whole
                                                // picture
        0, 0, 0, 0,                             // default style: from character 0 to 0
        0, 1,                                   // font 1
        0,                                      // plain face
        18,                                     // font size
        0xFF, 0xFF, 0xFF, 0xFF,                 // text colour (RGBA): opaque white
        0, 0, 0, 17, 'f', 't', 'a', 'b', 0, 1,  // the font table box, one entry:
        0, 1, 4, 'S', 'a', 'n', 's',            // font 1 is "Sans"
    };
    return kDescription;
}

// Only these video codecs are carried; any other makes Open refuse the recording, because the
// video is never re-encoded.
bool CopiedVideo(AVCodecID id) {
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MPEG4 ||
           id == AV_CODEC_ID_MJPEG;
}

// Takes the average frame rate, or else the real base rate, when it is positive and between 1 and
// 240 frames a second. For example, 30000/1001 passes, while 0/0 or 1000/1 falls through to 25.
AVRational FrameRateOf(const AVStream* stream) {
    for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 240) return rate;
    return AVRational{25, 1};
}

// Formats seconds since the epoch as UTC for the creation_time tag; the microseconds are always
// written as zero.
std::string IsoUtc(std::int64_t instant) {
    const std::time_t time = static_cast<std::time_t>(instant);
    std::tm fields{};
    gmtime_r(&time, &fields);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &fields);
    return text;
}

std::string FfmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Holds references to the request and the control, which Mp4Remux keeps alive for the single Run
// it makes. The fields carry state from Open, through the read loop, to the trailer.
class Remuxer {
public:
    Remuxer(const Mp4Request& request, const FormatControl& control) : request_(request), control_(control) {}
    FormatOutcome Run(const std::string& destination);

private:
    bool Stopped() const { return control_.stopped && control_.stopped(); }
    std::string Open(const std::string& temporary);
    bool OpenAudio();
    int WriteVideo(AVPacket* packet);
    int HandleAudio(AVPacket* packet);
    int EncodeAudio(bool flush);
    int WriteCaptions(std::int64_t beforeMs, std::int64_t clampMs);
    // Gives the presentation time, or the decoding time when a packet has none; the result may
    // still be AV_NOPTS_VALUE.
    std::int64_t PacketTime(const AVPacket* packet) const {
        return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    }

    const Mp4Request& request_;
    const FormatControl& control_;
    FormatContextPtr input_;
    OutputFormatContextPtr output_;
    // These are input stream indexes, -1 when the stream is absent; audioIn_ is also set to -1
    // when the audio cannot be set up.
    int videoIn_ = -1;
    int audioIn_ = -1;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    AVStream* textOut_ = nullptr;
    // Raw streams have their packets renumbered 0, 1, 2 and so on, and are timed in frameDuration_
    // units.
    bool rawVideo_ = false;
    AVRational frameDuration_{1, 25};
    std::int64_t rawFrames_ = 0;

    // Microseconds of the source's clock: its first frame (the recording's begin), the span's first
    // frame (the output's time zero) and the span's end (none when 0 is not meant).
    std::int64_t originUs_ = 0;
    std::int64_t cutUs_ = 0;
    std::int64_t endUs_ = INT64_MAX;
    std::int64_t cutSecond_ = 0;  // whole seconds from the recording's begin to the output's zero

    std::vector<PacketPtr> pending_;  // the group of pictures that holds the span's first frame
    // Set once the held group has been written; from then on every timed video packet before the
    // end is written.
    bool videoStarted_ = false;
    // Set at the first key frame at or after the span's end; later video packets are ignored.
    bool videoEnded_ = false;
    // Counts the video packets written, including the held group; a count of zero after the loop
    // makes Run report no frame.
    std::int64_t videoPackets_ = 0;
    std::int64_t shownEndMs_ = 0;  // the end of the last written frame shown from the output's zero
    // Index of the next second that needs a caption, counted from the output's zero.
    std::int64_t nextCaption_ = 0;

    // Audio that MP4 does not carry, decoded and encoded as AAC.
    CodecContextPtr audioDecoder_;
    CodecContextPtr audioEncoder_;
    SwrContextPtr resampler_;
    AudioFifoPtr fifo_;
    // Reused for each decoded audio frame and each encoded packet; OpenAudio refuses to re-encode
    // if either allocation failed.
    FramePtr decoded_{av_frame_alloc()};
    // Holds the output sample count of the next encoded frame, in the encoder's
    // one-tick-per-sample base; it is fixed by the first decoded frame.
    std::int64_t nextAudioSample_ = AV_NOPTS_VALUE;
    PacketPtr encoded_{av_packet_alloc()};
};

// Returns an empty text on success, or a message saying why the recording cannot become an MP4; on
// failure, Run's guard deletes the temporary.
std::string Remuxer::Open(const std::string& temporary) {
    input_ = disk::openRecording(request_.source, true);
    if (!input_) return "cannot read " + request_.source + " as a recording";
    videoIn_ = disk::findVideoStream(input_.get());
    if (videoIn_ < 0) return request_.source + " holds no video";
    const AVStream* video = input_->streams[videoIn_];
    if (!CopiedVideo(video->codecpar->codec_id))
        return request_.source + ": its video codec is not one MP4 carries";
    rawVideo_ = disk::isRawStream(input_.get());
    frameDuration_ = av_inv_q(FrameRateOf(video));
    audioIn_ = disk::findAudioStream(input_.get());

    originUs_ = video->start_time != AV_NOPTS_VALUE
                    ? av_rescale_q(video->start_time, video->time_base, kMicroseconds)
                    : 0;
    // Raw packets are renumbered from 0, so their clock starts at zero whatever the stream states.
    if (rawVideo_) originUs_ = 0;
    // For example, recordingBegin 1000, spanBegin 1030, spanEnd 1060 and a video starting at 0.5 s
    // give cutSecond_ 30, cutUs_ 30,500,000 and endUs_ 60,500,000. A spanBegin before the
    // recording clamps cutSecond_ to 0, and a spanEnd of 0 leaves endUs_ at INT64_MAX.
    cutSecond_ = std::max<std::int64_t>(0, request_.spanBegin - request_.recordingBegin);
    cutUs_ = originUs_ + cutSecond_ * AV_TIME_BASE;
    if (request_.spanEnd != 0)
        endUs_ = originUs_ + (request_.spanEnd - request_.recordingBegin) * AV_TIME_BASE;
    // This also catches a span that ends before the recording begins, or before its own clamped
    // start.
    if (endUs_ <= cutUs_) return "the span holds no part of " + request_.source;

    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", nullptr) < 0 || out == nullptr)
        return "the MP4 muxer is missing";
    output_.reset(out);

    videoOut_ = avformat_new_stream(output_.get(), nullptr);
    if (videoOut_ == nullptr || avcodec_parameters_copy(videoOut_->codecpar, video->codecpar) < 0)
        return "out of memory";
    // A zero tag lets the MP4 muxer choose its own tag for the codec, instead of keeping the
    // source container's tag.
    videoOut_->codecpar->codec_tag = 0;
    // hvc1: the parameter sets only in the sample description, the form that most players accept.
    if (video->codecpar->codec_id == AV_CODEC_ID_HEVC)
        videoOut_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    // Raw video gets one tick per frame, matching the renumbered packets.
    videoOut_->time_base = rawVideo_ ? frameDuration_ : video->time_base;
    videoOut_->avg_frame_rate = av_inv_q(frameDuration_);

    // When the audio fails before its stream is added, the MP4 goes on without sound; a failure
    // after the stream exists ends Open with an error.
    if (audioIn_ >= 0 && !OpenAudio()) {
        audioIn_ = -1;  // the video alone is still worth having
        if (audioOut_ != nullptr) return "cannot set up the audio of " + request_.source;
    }

    textOut_ = avformat_new_stream(output_.get(), nullptr);
    if (textOut_ == nullptr) return "out of memory";
    textOut_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    textOut_->codecpar->codec_id = AV_CODEC_ID_MOV_TEXT;
    textOut_->time_base = kMilliseconds;
    const std::vector<std::uint8_t>& description = TextSampleDescription();
    // FFmpeg needs extradata allocated with its own allocator and zero-padded by
    // AV_INPUT_BUFFER_PADDING_SIZE, because it frees the buffer along with the stream parameters.
    textOut_->codecpar->extradata =
        static_cast<std::uint8_t*>(av_mallocz(description.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (textOut_->codecpar->extradata == nullptr) return "out of memory";
    std::memcpy(textOut_->codecpar->extradata, description.data(), description.size());
    textOut_->codecpar->extradata_size = static_cast<int>(description.size());
    av_dict_set(&textOut_->metadata, "language", "eng", 0);
    av_dict_set(&textOut_->metadata, "handler_name", "Wall-clock time", 0);

    // The title reads "Channel N", then the channel's name when it has one, then the local time of
    // the span's first whole second.
    const std::int64_t shownBegin = request_.recordingBegin + cutSecond_;
    std::string title = "Channel " + std::to_string(request_.channel);
    if (!request_.channelName.empty()) title += " " + request_.channelName;
    title += ", " + WallClockText(shownBegin);
    av_dict_set(&output_->metadata, "title", title.c_str(), 0);
    av_dict_set(&output_->metadata, "creation_time", IsoUtc(shownBegin).c_str(), 0);

    // FFmpeg's own I/O reopens the temporary by name; the descriptor Run made only reserved that
    // name.
    const std::string url = "file:" + temporary;
    if (int rc = avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return "cannot write " + temporary + ": " + FfmpegError(rc);
    if (int rc = avformat_write_header(output_.get(), nullptr); rc < 0)
        return "cannot start the MP4: " + FfmpegError(rc);
    return {};
}

// Sets up audioOut_ either as a straight copy of AAC or as a decode, resample and AAC-encode
// chain. It returns false on any failure, and audioOut_ stays null unless the stream was already
// added.
bool Remuxer::OpenAudio() {
    const AVStream* in = input_->streams[audioIn_];
    // The stream is added last, so that audio that cannot be carried leaves no empty stream behind.
    if (in->codecpar->codec_id == AV_CODEC_ID_AAC) {
        audioOut_ = avformat_new_stream(output_.get(), nullptr);
        if (audioOut_ == nullptr) return false;
        if (avcodec_parameters_copy(audioOut_->codecpar, in->codecpar) < 0) return false;
        audioOut_->codecpar->codec_tag = 0;
        audioOut_->time_base = in->time_base;
        return true;
    }
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (decoder == nullptr || encoder == nullptr || !decoded_ || !encoded_) return false;
    audioDecoder_.reset(avcodec_alloc_context3(decoder));
    if (!audioDecoder_ || avcodec_parameters_to_context(audioDecoder_.get(), in->codecpar) < 0) return false;
    audioDecoder_->pkt_timebase = in->time_base;
    // G.711 and PCM state a count of channels only: the count's usual layout.
    if (audioDecoder_->ch_layout.order != AV_CHANNEL_ORDER_NATIVE) {
        const int channels = std::max(1, audioDecoder_->ch_layout.nb_channels);
        av_channel_layout_uninit(&audioDecoder_->ch_layout);
        av_channel_layout_default(&audioDecoder_->ch_layout, channels);
    }
    if (avcodec_open2(audioDecoder_.get(), decoder, nullptr) < 0) return false;

    audioEncoder_.reset(avcodec_alloc_context3(encoder));
    if (!audioEncoder_) return false;
    AVCodecContext* e = audioEncoder_.get();
    e->sample_rate = audioDecoder_->sample_rate;
    // Planar float is the sample format that FFmpeg's AAC encoder takes.
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    if (av_channel_layout_copy(&e->ch_layout, &audioDecoder_->ch_layout) < 0) return false;
    // This is 16 bits per sample per channel, capped at 128 kbit/s. For example, 8000 Hz mono
    // gives exactly 128000, and 44100 Hz stereo's 1,411,200 is capped.
    e->bit_rate = std::min<std::int64_t>(128000, 16LL * e->sample_rate * e->ch_layout.nb_channels);
    e->time_base = AVRational{1, e->sample_rate};
    e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the decoder's setup in the sample description
    if (avcodec_open2(e, encoder, nullptr) < 0) return false;

    SwrContext* swr = nullptr;
    // Converts the decoder's sample format to planar float with the same rate and layout, so no
    // rate change happens.
    if (swr_alloc_set_opts2(&swr, &e->ch_layout, e->sample_fmt, e->sample_rate, &audioDecoder_->ch_layout,
                            audioDecoder_->sample_fmt, audioDecoder_->sample_rate, 0, nullptr) < 0)
        return false;
    resampler_.reset(swr);
    if (swr_init(swr) < 0) return false;
    // Sized for four encoder frames at first; av_audio_fifo_write enlarges it as needed.
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, e->frame_size * 4));
    if (!fifo_) return false;
    audioOut_ = avformat_new_stream(output_.get(), nullptr);
    if (audioOut_ == nullptr || avcodec_parameters_from_context(audioOut_->codecpar, e) < 0) return false;
    audioOut_->time_base = e->time_base;
    return true;
}

// One caption for every second of the output that begins before `beforeMs`, each reading the
// wall-clock time of its second and lasting the second (but not past `clampMs`).
int Remuxer::WriteCaptions(std::int64_t beforeMs, std::int64_t clampMs) {
    // For example, with nextCaption_ 0 and beforeMs 2001, captions begin at 0, 1000 and 2000 ms,
    // and nextCaption_ ends at 3.
    while (nextCaption_ * 1000 < beforeMs) {
        const std::string text = WallClockText(request_.recordingBegin + cutSecond_ + nextCaption_);
        PacketPtr packet(av_packet_alloc());
        if (!packet || av_new_packet(packet.get(), static_cast<int>(text.size() + 2)) < 0)
            return AVERROR(ENOMEM);
        // Each packet is a 3GPP text sample: a 16-bit big-endian text length, followed by the
        // text.
        packet->data[0] = static_cast<std::uint8_t>(text.size() >> 8);
        packet->data[1] = static_cast<std::uint8_t>(text.size() & 0xFF);
        std::memcpy(packet->data + 2, text.data(), text.size());
        const std::int64_t beginMs = nextCaption_ * 1000;
        packet->pts = packet->dts = av_rescale_q(beginMs, kMilliseconds, textOut_->time_base);
        // Only clampMs can shorten a caption; WriteVideo passes INT64_MAX, so its captions always
        // last a full second.
        packet->duration =
            av_rescale_q(std::min<std::int64_t>(1000, clampMs - beginMs), kMilliseconds, textOut_->time_base);
        packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = textOut_->index;
        if (int rc = av_interleaved_write_frame(output_.get(), packet.get()); rc < 0) return rc;
        ++nextCaption_;
    }
    return 0;
}

// Writes one video packet moved onto the output's clock, after first emitting the captions for the
// seconds that have begun by this frame's start.
int Remuxer::WriteVideo(AVPacket* packet) {
    const AVStream* in = input_->streams[videoIn_];
    const AVRational from = rawVideo_ ? frameDuration_ : in->time_base;
    // This is the cut in output ticks. Subtracting it puts the span's first second at zero, so
    // frames of the held group that lie before the cut come out with negative times.
    const std::int64_t shift = av_rescale_q(cutUs_, kMicroseconds, videoOut_->time_base);
    const std::int64_t pts = PacketTime(packet);
    // The end of this frame on the output's clock: captions run up to the last shown frame's end.
    if (pts != AV_NOPTS_VALUE) {
        std::int64_t duration =
            packet->duration > 0 ? packet->duration : av_rescale_q(1, frameDuration_, from);
        // For example, time base 1/90000, pts 2,790,000 (31 s), duration 3600 and cutUs_
        // 30,000,000 give endMs 1040 and beginMs 1000, so the captions for seconds 0 and 1 are
        // written.
        const std::int64_t endMs = av_rescale_q(pts + duration, from, kMilliseconds) -
                                   av_rescale_q(cutUs_, kMicroseconds, kMilliseconds);
        const std::int64_t beginMs = endMs - av_rescale_q(duration, from, kMilliseconds);
        // Frames that begin before the cut trigger no caption.
        if (beginMs >= 0)
            if (int rc = WriteCaptions(beginMs + 1, INT64_MAX); rc < 0) return rc;
        shownEndMs_ = std::max(shownEndMs_, endMs);
    }
    av_packet_rescale_ts(packet, from, videoOut_->time_base);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    packet->stream_index = videoOut_->index;
    packet->pos = -1;
    ++videoPackets_;
    return av_interleaved_write_frame(output_.get(), packet);
}

// Feeds the FIFO to the AAC encoder in frames of the encoder's size and writes every packet it
// returns. With flush, a short last frame is also sent and the encoder is drained.
int Remuxer::EncodeAudio(bool flush) {
    AVCodecContext* e = audioEncoder_.get();
    const int frameSize = e->frame_size > 0 ? e->frame_size : 1024;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        FramePtr frame(av_frame_alloc());
        if (!frame) return AVERROR(ENOMEM);
        frame->nb_samples = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        frame->format = e->sample_fmt;
        frame->sample_rate = e->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &e->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            return AVERROR(ENOMEM);
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples) <
            frame->nb_samples)
            return AVERROR(EIO);
        // Frame times count samples continuously from the first decoded frame, so gaps in the
        // source's audio times are not carried over.
        frame->pts = nextAudioSample_;
        nextAudioSample_ += frame->nb_samples;
        if (int rc = avcodec_send_frame(e, frame.get()); rc < 0) return rc;
        for (;;) {
            const int rc = avcodec_receive_packet(e, encoded_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) return rc;
            // The muxer may change a stream's time base when it writes the header, so packets are
            // rescaled rather than assumed to match.
            av_packet_rescale_ts(encoded_.get(), e->time_base, audioOut_->time_base);
            encoded_->stream_index = audioOut_->index;
            if (int w = av_interleaved_write_frame(output_.get(), encoded_.get()); w < 0) return w;
        }
    }
    if (flush) {
        // A null frame starts draining; AVERROR_EOF means the encoder was already drained.
        if (int rc = avcodec_send_frame(e, nullptr); rc < 0 && rc != AVERROR_EOF) return rc;
        for (;;) {
            const int rc = avcodec_receive_packet(e, encoded_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) return rc;
            av_packet_rescale_ts(encoded_.get(), e->time_base, audioOut_->time_base);
            encoded_->stream_index = audioOut_->index;
            if (int w = av_interleaved_write_frame(output_.get(), encoded_.get()); w < 0) return w;
        }
    }
    return 0;
}

// Keeps the audio packets inside the span, and either copies them with the cut shifted out or
// decodes them into the FIFO. Decoder errors drop the packet and return 0, so the export goes on.
int Remuxer::HandleAudio(AVPacket* packet) {
    const AVStream* in = input_->streams[audioIn_];
    const std::int64_t pts = PacketTime(packet);
    if (pts == AV_NOPTS_VALUE) return 0;
    const std::int64_t beginUs = av_rescale_q(pts, in->time_base, kMicroseconds);
    const std::int64_t endUs =
        beginUs + (packet->duration > 0 ? av_rescale_q(packet->duration, in->time_base, kMicroseconds) : 0);
    // Sound of the span only; a packet across its start is kept whole (the edit list starts it right).
    if (endUs <= cutUs_ && packet->duration > 0) return 0;
    // Audio from the span's end on is dropped, but reading continues, because the loop stops early
    // only when there is no audio.
    if (beginUs >= endUs_) return 0;
    if (!audioEncoder_) {
        const std::int64_t shift = av_rescale_q(cutUs_, kMicroseconds, audioOut_->time_base);
        av_packet_rescale_ts(packet, in->time_base, audioOut_->time_base);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
        packet->stream_index = audioOut_->index;
        packet->pos = -1;
        return av_interleaved_write_frame(output_.get(), packet);
    }
    if (int rc = avcodec_send_packet(audioDecoder_.get(), packet); rc < 0) return 0;  // a damaged packet
    for (;;) {
        const int rc = avcodec_receive_frame(audioDecoder_.get(), decoded_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return 0;
        AVCodecContext* e = audioEncoder_.get();
        // The first decoded frame fixes the output sample count; the count is negative when that
        // frame starts before the cut.
        if (nextAudioSample_ == AV_NOPTS_VALUE) {
            const std::int64_t framePts = decoded_->pts != AV_NOPTS_VALUE ? decoded_->pts : pts;
            nextAudioSample_ = av_rescale_q(framePts, in->time_base, e->time_base) -
                               av_rescale_q(cutUs_, kMicroseconds, e->time_base);
        }
        // This is an upper bound on what swr_convert can produce from this frame plus the samples
        // it still buffers.
        const int room = swr_get_out_samples(resampler_.get(), decoded_->nb_samples);
        FramePtr converted(av_frame_alloc());
        if (!converted) return AVERROR(ENOMEM);
        converted->format = e->sample_fmt;
        converted->sample_rate = e->sample_rate;
        converted->nb_samples = std::max(room, 1);
        if (av_channel_layout_copy(&converted->ch_layout, &e->ch_layout) < 0 ||
            av_frame_get_buffer(converted.get(), 0) < 0)
            return AVERROR(ENOMEM);
        const int got =
            swr_convert(resampler_.get(), converted->data, converted->nb_samples,
                        const_cast<const std::uint8_t**>(decoded_->extended_data), decoded_->nb_samples);
        // Releasing the decoded frame right after conversion lets the next avcodec_receive_frame
        // reuse it.
        av_frame_unref(decoded_.get());
        if (got < 0) return got;
        if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), got) < got)
            return AVERROR(ENOMEM);
        if (int e2 = EncodeAudio(false); e2 < 0) return e2;
    }
    return 0;
}

// Sets written only once the finished MP4 has been renamed to destination. A stop or a read
// failure after frames were written still yields a file, reported as Stopped or Failed.
FormatOutcome Remuxer::Run(const std::string& destination) {
    FormatOutcome outcome;
    // An existing destination is refused up front; the final rename reports EEXIST if one appears
    // in the meantime.
    if (::access(destination.c_str(), F_OK) == 0) {
        outcome.error = destination + " exists already";
        return outcome;
    }
    std::string temporary;
    const int fd = CreateTemporaryBeside(destination, temporary);
    if (fd < 0) {
        outcome.error = "cannot create a file beside " + destination + ": " + std::strerror(errno);
        return outcome;
    }
    ::close(fd);
    // Deletes the temporary on every return until keep is set after the rename.
    struct Remove {
        const std::string& path;
        bool keep = false;
        ~Remove() {
            if (!keep) ::unlink(path.c_str());
        }
    } remove{temporary};

    if (std::string problem = Open(temporary); !problem.empty()) {
        outcome.error = problem;
        return outcome;
    }
    // Progress is reported in bytes of the source read so far, starting at 0.
    if (control_.progress) control_.progress(0);

    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        outcome.error = "out of memory";
        return outcome;
    }
    const AVStream* video = input_->streams[videoIn_];
    const AVRational videoBase = rawVideo_ ? frameDuration_ : video->time_base;
    // These are the span's bounds in the video's own units, for comparison with packet times; with
    // raw video they are frame numbers.
    const std::int64_t cut = av_rescale_q(cutUs_, kMicroseconds, videoBase);
    const std::int64_t end = endUs_ == INT64_MAX ? INT64_MAX : av_rescale_q(endUs_, kMicroseconds, videoBase);
    int failure = 0;
    bool stopped = false;
    bool ended = false;
    while (!ended) {
        if (Stopped()) {
            stopped = true;
            break;
        }
        const int rc = av_read_frame(input_.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            failure = rc;
            break;
        }
        if (control_.progress && input_->pb != nullptr)
            control_.progress(static_cast<std::uint64_t>(std::max<std::int64_t>(avio_tell(input_->pb), 0)));
        if (packet->stream_index == audioIn_ && audioOut_ != nullptr) {
            failure = HandleAudio(packet.get());
        } else if (packet->stream_index == videoIn_ && !videoEnded_) {
            // Raw packets are numbered before any test, so every raw packet advances rawFrames_,
            // even one that is dropped.
            if (rawVideo_) {
                packet->pts = packet->dts = rawFrames_++;
                packet->duration = 1;
            }
            const std::int64_t pts = PacketTime(packet.get());
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (pts == AV_NOPTS_VALUE) {
                // Without a time it cannot be placed; only inside a kept group can it be written.
                if (videoStarted_) failure = WriteVideo(packet.get());
            } else if (pts >= end) {
                // Frames from the span's end on are left out; the next key frame ends the video.
                if (key && videoStarted_) videoEnded_ = true;
            } else if (!videoStarted_) {
                // A key frame at or before the cut replaces the held group, so the group begins at
                // the last such key frame. For example, with key frames at 0, 2 and 4 s and a 3 s
                // cut, the group from 2 s is held and written when the 3 s frame arrives.
                if (key && pts <= cut) {
                    pending_.clear();
                    pending_.emplace_back(av_packet_clone(packet.get()));
                } else if (!pending_.empty() || key) {
                    if (!pending_.empty() && pts < cut) {
                        pending_.emplace_back(av_packet_clone(packet.get()));
                    } else {
                        // The first frame at or after the span's start: the kept group is written.
                        videoStarted_ = true;
                        for (PacketPtr& held : pending_)
                            if (failure == 0 && held) failure = WriteVideo(held.get());
                        pending_.clear();
                        if (failure == 0) failure = WriteVideo(packet.get());
                    }
                }
            } else {
                failure = WriteVideo(packet.get());
            }
        }
        av_packet_unref(packet.get());
        // Any read or write error ends the loop; the frames already written are still finished
        // into a file.
        if (failure < 0) break;
        // With audio, the loop reads to the source's end, so that sound up to the span's end is
        // kept.
        if (videoEnded_ && (audioOut_ == nullptr)) ended = true;
    }
    // A group still held (the source ends before a frame after the span's start) is written whole.
    if (failure == 0 && !videoStarted_ && !pending_.empty()) {
        videoStarted_ = true;
        for (PacketPtr& held : pending_)
            if (failure == 0 && held) failure = WriteVideo(held.get());
        pending_.clear();
    }
    // When nothing was written, no file is kept, and the result is Stopped after a stop, or
    // NotStarted otherwise.
    if (videoPackets_ == 0) {
        outcome.error = failure < 0 ? "cannot read " + request_.source + ": " + FfmpegError(failure)
                                    : "the span holds no frame of " + request_.source;
        outcome.result = stopped ? FormatResult::Stopped : FormatResult::NotStarted;
        return outcome;
    }
    // Audio left in the FIFO and the encoder is flushed first; then captions cover the remaining
    // seconds up to the last frame's end.
    if (failure == 0 && audioEncoder_) failure = EncodeAudio(true);
    if (failure == 0) failure = WriteCaptions(shownEndMs_, shownEndMs_);
    // The trailer is written and the file closed even after a part-way failure, so the file is
    // completed.
    const int trailer = av_write_trailer(output_.get());
    const int closed = avio_closep(&output_->pb);
    if (trailer < 0 || closed < 0) {
        outcome.result = FormatResult::Failed;
        outcome.error = "cannot finish the MP4: " + FfmpegError(trailer < 0 ? trailer : closed);
        return outcome;
    }
    // EEXIST means another file took the name during the export; that file is left alone and the
    // temporary is deleted.
    if (const int error = RenameNoReplace(temporary, destination); error != 0) {
        outcome.result = FormatResult::Failed;
        outcome.error = error == EEXIST ? destination + " appeared during the export; it is kept"
                                        : "cannot name the MP4 " + destination + ": " + std::strerror(error);
        return outcome;
    }
    remove.keep = true;
    outcome.written = true;
    if (stopped) {
        outcome.result = FormatResult::Stopped;
    } else if (failure < 0) {
        outcome.result = FormatResult::Failed;
        outcome.error = "failed part-way: " + FfmpegError(failure);
    } else {
        outcome.result = FormatResult::Complete;
    }
    return outcome;
}

}  // namespace

// Formats seconds since the epoch in local time with the numeric UTC offset; for example, a zone
// one hour east of UTC ends the text with +0100.
std::string WallClockText(std::int64_t instant) {
    const std::time_t time = static_cast<std::time_t>(instant);
    std::tm fields{};
    localtime_r(&time, &fields);
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &fields);
    return text;
}

// Runs one remux of request into destination; request and control are only borrowed for the call.
FormatOutcome Mp4Remux(const Mp4Request& request, const std::string& destination,
                       const FormatControl& control) {
    Remuxer remuxer(request, control);
    return remuxer.Run(destination);
}

}  // namespace kestrel::export_tool
