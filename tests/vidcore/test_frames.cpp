/*
 * Produces encoded test media with FFmpeg encoders. Each packet becomes an EncodedFrame whose
 * bytes hold the PPI frame header, the payload and zeroed decoder padding. encodeVideo fills one
 * reusable picture per index through a Painter, either paintHalves, paintTexture or a flat level
 * from levelOf. It sends the picture and drains packets after every send and again after the final
 * flush. encodeAudio does the same with sine blocks, prefixing AAC packets with ADTS headers.
 * writeMatroska stores such video frames in a Matroska file.
 */
#include "test_frames.h"

#include <dplay.h>

#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace testframes {

namespace {

// Deleters for unique_ptr. The FFmpeg free functions take a pointer to the pointer, so each one
// frees through the deleter's own copy.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The header's dataLength is overwritten with size, so callers need not set it. The buffer is
// sized header plus payload plus DPLAY_INPUT_PADDING, and the trailing padding stays zero.
EncodedFrame wrap(const FrameHeader& header, const uint8_t* payload, uint32_t size) {
    EncodedFrame frame;
    frame.header = header;
    frame.header.dataLength = size;
    frame.bytes.assign(PPI_FRAME_HEADER_SIZE + size + DPLAY_INPUT_PADDING, 0);
    std::memcpy(frame.bytes.data(), &frame.header, PPI_FRAME_HEADER_SIZE);
    std::memcpy(frame.bytes.data() + PPI_FRAME_HEADER_SIZE, payload, size);
    return frame;
}

const AVCodec* encoderFor(uint32_t codec) {
    switch (codec) {
        // H.264 and HEVC are looked up by encoder name, so they return nullptr when FFmpeg lacks
        // libx264 or libx265. Callers then get an empty vector.
        case PPI_CODEC_H264:
            return avcodec_find_encoder_by_name("libx264");
        case PPI_CODEC_HEVC:
            return avcodec_find_encoder_by_name("libx265");
        case PPI_CODEC_MPEG4:
            return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        case PPI_CODEC_MJPEG:
            return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        case PPI_CODEC_ULAW:
            return avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW);
        case PPI_CODEC_ALAW:
            return avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
        case PPI_CODEC_AAC:
            return avcodec_find_encoder(AV_CODEC_ID_AAC);
        case PPI_CODEC_PCM:
            return avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        // An unknown codec gives nullptr, and both encoders return no frames.
        default:
            return nullptr;
    }
}

}  // namespace

// Cycles through luma levels 40..219. For example, index 0 gives 40, 3 gives 190, and 4 gives 40 +
// 200 % 180 = 60.
uint8_t levelOf(int index) { return static_cast<uint8_t>(40 + (index * 50) % 180); }

// Maps a coded luma level to the 0..255 value the tests expect after decoding. MJPEG is coded full
// range (YUVJ420P), so its level passes through unchanged.
int shownLevel(uint32_t codec, uint8_t level) {
    if (codec == PPI_CODEC_MJPEG) return level;
    // Limited-range expansion. Level 40 gives 24 * 255 / 219 ≈ 27.9, rounded to 28, and level 235
    // gives 255. Levels below 16 would go negative, so the result is clamped.
    const int v = static_cast<int>(std::lround((level - 16) * 255.0 / 219.0));
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Left half black (16), right half white (235), with neutral chroma so the picture carries no
// colour. With an odd width, the middle column goes to the white half.
void paintHalves(int, AVFrame* p) {
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) p->data[0][y * p->linesize[0] + x] = x < p->width / 2 ? 16 : 235;
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < (p->height + 1) / 2; ++y)
            std::memset(p->data[c] + y * p->linesize[c], 128, (p->width + 1) / 2);
}

// Hashes each position into a luma value in 64..191. Because x is offset by 3 * index, frame i at
// x equals frame i-1 at x + 3, so the texture moves three pixels left per frame.
void paintTexture(int index, AVFrame* p) {
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            uint32_t n = static_cast<uint32_t>((x + 3 * index) * 7919 + y * 104729);
            n = (n ^ (n >> 13)) * 1274126177u;
            p->data[0][y * p->linesize[0] + x] = static_cast<uint8_t>(64 + (n >> 24) % 128);
        }
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < (p->height + 1) / 2; ++y)
            std::memset(p->data[c] + y * p->linesize[c], 128, (p->width + 1) / 2);
}

std::vector<EncodedFrame> encodeVideo(uint32_t codec, int width, int height, int count, int keyInterval,
                                      uint32_t frameMs, const Painter& paint, bool deblock) {
    std::vector<EncodedFrame> frames;
    const AVCodec* encoder = encoderFor(codec);
    if (!encoder) return frames;
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(encoder));
    context->width = width;
    context->height = height;
    // A 1/1000 time base makes pts, and therefore the header timestamps, milliseconds.
    context->time_base = AVRational{1, 1000};
    context->framerate = AVRational{1000, static_cast<int>(frameMs)};
    context->gop_size = keyInterval;
    // With no B-frames, packets come out in input order, so the pts of each drained packet rises
    // with the frame index.
    context->max_b_frames = 0;
    // MJPEG is coded full range; this must match shownLevel.
    context->pix_fmt = codec == PPI_CODEC_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    context->bit_rate = 400000;
    if (codec == PPI_CODEC_H264) {
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
        // log=-1 and log-level=none silence the encoder logs. deblock only changes the x264
        // parameter string.
        av_opt_set(context->priv_data, "x264-params", deblock ? "log=-1:deblock=0,0" : "log=-1", 0);
    } else if (codec == PPI_CODEC_HEVC) {
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
        av_opt_set(context->priv_data, "x265-params", "log-level=none", 0);
    }
    // If the encoder cannot open, the result is an empty vector rather than an error.
    if (avcodec_open2(context.get(), encoder, nullptr) < 0) return frames;

    std::unique_ptr<AVFrame, FrameFree> picture(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    picture->format = context->pix_fmt;
    picture->width = width;
    picture->height = height;
    // Allocates the picture planes once; every frame index repaints the same buffers.
    av_frame_get_buffer(picture.get(), 0);

    // Pulls every packet the encoder has ready and wraps it. A packet's key flag sets both the
    // frame type and PPI_FLAG_KEY_FRAME, and width and height are narrowed to 16 bits.
    auto drain = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            FrameHeader header{};
            header.codec = codec;
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            header.type = key ? PPI_FRAME_VIDEO_KEY : PPI_FRAME_VIDEO;
            header.flags = key ? PPI_FLAG_KEY_FRAME : 0;
            header.timestamp = static_cast<uint32_t>(packet->pts);
            header.width = static_cast<uint16_t>(width);
            header.height = static_cast<uint16_t>(height);
            frames.push_back(wrap(header, packet->data, static_cast<uint32_t>(packet->size)));
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the previous buffer, so the frame is made
        // writable before it is painted again.
        av_frame_make_writable(picture.get());
        if (paint) {
            paint(i, picture.get());
        } else {
            for (int y = 0; y < height; ++y)
                std::memset(picture->data[0] + y * picture->linesize[0], levelOf(i), width);
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < (height + 1) / 2; ++y)
                    std::memset(picture->data[p] + y * picture->linesize[p], 128, (width + 1) / 2);
        }
        picture->pts = static_cast<int64_t>(i) * frameMs;
        // Forces an intra picture at every keyInterval-th index, e.g. 0, 25, 50 for an interval of
        // 25, in addition to gop_size.
        picture->pict_type = i % keyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // A send failure discards every frame collected so far.
        if (avcodec_send_frame(context.get(), picture.get()) < 0) return {};
        drain();
    }
    // Sending nullptr flushes the encoder, and the last drain collects the delayed packets.
    avcodec_send_frame(context.get(), nullptr);
    drain();
    return frames;
}

std::vector<EncodedFrame> encodeAudio(uint32_t codec, int sampleRate, int channels, int count) {
    std::vector<EncodedFrame> frames;
    const AVCodec* encoder = encoderFor(codec);
    if (!encoder) return frames;
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(encoder));
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = codec == PPI_CODEC_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    context->time_base = AVRational{1, sampleRate};
    context->bit_rate = 64000;
    if (avcodec_open2(context.get(), encoder, nullptr) < 0) return frames;
    // Uses the encoder's fixed block size when it has one, otherwise 40 ms blocks; at 8000 Hz that
    // is 320 samples.
    const int samples = context->frame_size > 0 ? context->frame_size : sampleRate / 25;
    std::unique_ptr<AVFrame, FrameFree> block(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    block->format = context->sample_fmt;
    block->nb_samples = samples;
    av_channel_layout_copy(&block->ch_layout, &context->ch_layout);
    block->sample_rate = sampleRate;
    av_frame_get_buffer(block.get(), 0);

    auto drain = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            FrameHeader header{};
            header.codec = codec;
            header.type = PPI_FRAME_AUDIO;
            // pts counts samples, so the timestamp is converted to milliseconds. For example, pts
            // 320 at 8000 Hz gives 40.
            header.timestamp = static_cast<uint32_t>(packet->pts * 1000 / sampleRate);
            header.sampleRate = static_cast<uint32_t>(sampleRate);
            header.audioChannels = static_cast<uint8_t>(channels);
            // Every codec except PCM is marked with 8 bits per sample, AAC included.
            header.bitsPerSample = codec == PPI_CODEC_PCM ? 16 : 8;
            std::vector<uint8_t> payload(packet->data, packet->data + packet->size);
            if (codec == PPI_CODEC_AAC) {
                // ADTS header for AAC-LC, so that the decoder needs no extra data.
                const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                     24000, 22050, 16000, 12000, 11025, 8000};
                int rateIndex = 0;
                while (rateIndex < 11 && rates[rateIndex] != sampleRate) ++rateIndex;
                // The ADTS frame length counts its own 7 header bytes; a 200-byte packet gives
                // 207.
                const int length = packet->size + 7;
                const uint8_t adts[7] = {0xFF,
                                         0xF1,
                                         static_cast<uint8_t>((1 << 6) | (rateIndex << 2) | (channels >> 2)),
                                         static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11)),
                                         static_cast<uint8_t>((length >> 3) & 0xFF),
                                         static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
                                         0xFC};
                payload.insert(payload.begin(), adts, adts + 7);
            }
            frames.push_back(wrap(header, payload.data(), static_cast<uint32_t>(payload.size())));
            av_packet_unref(packet.get());
        }
    };
    // The sample position runs on across blocks, so the 440 Hz sine keeps its phase, and each
    // block's pts is its first sample.
    int64_t position = 0;
    for (int i = 0; i < count; ++i) {
        av_frame_make_writable(block.get());
        for (int s = 0; s < samples; ++s) {
            const double value =
                0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(position + s) / sampleRate);
            for (int c = 0; c < channels; ++c) {
                // AAC takes planar float, one plane per channel. The other codecs take interleaved
                // 16-bit samples in data[0].
                if (codec == PPI_CODEC_AAC)
                    reinterpret_cast<float*>(block->extended_data[c])[s] = static_cast<float>(value);
                else
                    reinterpret_cast<int16_t*>(block->data[0])[s * channels + c] =
                        static_cast<int16_t>(value * 32767);
            }
        }
        block->pts = position;
        position += samples;
        if (avcodec_send_frame(context.get(), block.get()) < 0) return {};
        drain();
    }
    avcodec_send_frame(context.get(), nullptr);
    drain();
    return frames;
}

bool writeMatroska(const std::string& path, const std::vector<EncodedFrame>& frames, int width, int height) {
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "matroska", path.c_str()) < 0) return false;
    // The deleter closes the output file when it was opened and frees the context, on every return
    // path.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(output, [](AVFormatContext* f) {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    });
    AVStream* stream = avformat_new_stream(output, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_H264;
    stream->codecpar->width = width;
    stream->codecpar->height = height;
    stream->time_base = AVRational{1, 1000};
    // The first frame's whole payload becomes the extradata, padded with zeroes as FFmpeg
    // requires.
    if (!frames.empty()) {
        // Parameter sets travel in band; the muxer takes them from the first key frame.
        const EncodedFrame& first = frames.front();
        stream->codecpar->extradata =
            static_cast<uint8_t*>(av_mallocz(first.header.dataLength + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(stream->codecpar->extradata, first.data() + PPI_FRAME_HEADER_SIZE,
                    first.header.dataLength);
        stream->codecpar->extradata_size = static_cast<int>(first.header.dataLength);
    }
    // Both the file and the header must succeed before any packet is written.
    if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(output, nullptr) < 0)
        return false;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    for (const EncodedFrame& frame : frames) {
        // Each frame gets a freshly allocated packet, because writing takes over the previous
        // packet's data.
        av_new_packet(packet.get(), static_cast<int>(frame.header.dataLength));
        std::memcpy(packet->data, frame.data() + PPI_FRAME_HEADER_SIZE, frame.header.dataLength);
        packet->pts = packet->dts = frame.header.timestamp;
        packet->stream_index = 0;
        if (frame.header.flags & PPI_FLAG_KEY_FRAME) packet->flags |= AV_PKT_FLAG_KEY;
        // Header timestamps are milliseconds, and the muxer may change the stream time base when
        // it writes the header, so timestamps are rescaled after the header is written.
        av_packet_rescale_ts(packet.get(), AVRational{1, 1000}, stream->time_base);
        if (av_interleaved_write_frame(output, packet.get()) < 0) return false;
    }
    // The file is complete only when the trailer is written; a failure here returns false.
    return av_write_trailer(output) == 0;
}

}  // namespace testframes
