#include "frame_decoder.h"

#include "dplay.h"

namespace vidcore {

using namespace kestrel::ffmpeg;

namespace {

void keepCallerBuffer(void*, uint8_t*) {}

bool isAudioCodec(AVCodecID id) { return avcodec_get_type(id) == AVMEDIA_TYPE_AUDIO; }

}  // namespace

AVCodecID codecIdFor(uint32_t codecCode) {
    switch (codecCode) {
        case PPI_CODEC_H264:
            return AV_CODEC_ID_H264;
        case PPI_CODEC_HEVC:
            return AV_CODEC_ID_HEVC;
        case PPI_CODEC_MPEG4:
            return AV_CODEC_ID_MPEG4;
        case PPI_CODEC_MJPEG:
            return AV_CODEC_ID_MJPEG;
        case PPI_CODEC_ULAW:
            return AV_CODEC_ID_PCM_MULAW;
        case PPI_CODEC_ALAW:
            return AV_CODEC_ID_PCM_ALAW;
        case PPI_CODEC_AAC:
            return AV_CODEC_ID_AAC;
        case PPI_CODEC_PCM:
            return AV_CODEC_ID_PCM_S16LE;
        default:
            return AV_CODEC_ID_NONE;
    }
}

FrameDecoder::FrameDecoder() = default;

bool FrameDecoder::prepare(const FrameHeader& header) {
    const AVCodecID id = codecIdFor(header.codec);
    if (id == AV_CODEC_ID_NONE) return false;
    const bool audio = isAudioCodec(id);
    const uint32_t rate = header.sampleRate ? header.sampleRate : 8000;
    const uint8_t channels = header.audioChannels ? header.audioChannels : 1;
    if (context_ && codecCode_ == header.codec &&
        (!audio || (sampleRate_ == rate && audioChannels_ == channels)))
        return true;

    context_.reset();
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return false;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return false;
    if (audio) {
        context->sample_rate = static_cast<int>(rate);
        av_channel_layout_default(&context->ch_layout, channels);
    } else {
        // One frame in gives one picture out: the channel shows the frame it peeked last. No frame
        // threads (they delay the output), and one thread: up to 25 channels decode side by side, so
        // per-channel slice threads only add switching (measured with bench-decode).
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context->thread_type = FF_THREAD_SLICE;
        context->thread_count = 1;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
    context_ = std::move(context);
    codecCode_ = header.codec;
    sampleRate_ = rate;
    audioChannels_ = channels;
    return true;
}

bool FrameDecoder::decode(const FrameHeader& header, const uint8_t* payload, uint32_t size,
                          const std::function<void(AVFrame*)>& consume) {
    if (!packet_ || !scratch_ || size == 0 || !prepare(header)) return false;

    // The packet borrows the caller's buffer: a reference that frees nothing, so FFmpeg does not copy.
    // The reference is made once for the caller's buffer (a channel reads every frame into the same one)
    // and again only when a frame starts elsewhere or is longer, so a frame costs no allocation here.
    const size_t needed = size_t{size} + DPLAY_INPUT_PADDING;
    if (!borrowed_ || borrowed_->data != payload || borrowed_->size < needed) {
        borrowed_.reset(av_buffer_create(const_cast<uint8_t*>(payload), needed, keepCallerBuffer, nullptr,
                                         AV_BUFFER_FLAG_READONLY));
        if (!borrowed_) return false;
    }
    packet_->buf = borrowed_.get();
    packet_->data = const_cast<uint8_t*>(payload);
    packet_->size = static_cast<int>(size);
    packet_->pts = header.timestamp;
    if (header.flags & PPI_FLAG_KEY_FRAME || header.type == PPI_FRAME_VIDEO_KEY)
        packet_->flags |= AV_PKT_FLAG_KEY;

    context_->skip_loop_filter = skipLoopFilter_ ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    packet_->buf = nullptr;  // still ours
    av_packet_unref(packet_.get());
    if (sent < 0) return false;

    bool produced = false;
    while (avcodec_receive_frame(context_.get(), scratch_.get()) == 0) {
        consume(scratch_.get());
        av_frame_unref(scratch_.get());
        produced = true;
    }
    return produced;
}

}  // namespace vidcore
