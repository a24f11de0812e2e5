// The decoder library's frame input: dplayDecodeVideoFrame and dplayDecodeAudioFrame take a FrameHeader
// and its payload, with the padding rule (DPLAY_INPUT_PADDING zero bytes behind the frame).
// Input: records of [flags byte][16-bit length][that many bytes of frame]; flags bit 0 chooses video,
// bit 1 turns full decoding off for the following frames, bit 2 renders the picture afterwards. Codec
// switches, lengths that disagree with dataLength and cut headers come from the bytes themselves.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

#include "dplay.h"
#include "fuzz_support.h"
#include "ppi.h"

namespace {

int32_t QuerySize(void*, int32_t* width, int32_t* height) {
    *width = 24;
    *height = 16;
    return 1;
}
void Present(void*, const uint8_t*, int32_t, int32_t, int32_t) {}

std::string Frame(uint32_t codec, uint16_t type, const std::string& payload, uint16_t width = 32,
                  uint16_t height = 24) {
    FrameHeader header{};
    header.codec = codec;
    header.type = type;
    header.flags = type == PPI_FRAME_VIDEO_KEY ? PPI_FLAG_KEY_FRAME : 0;
    header.dataLength = uint32_t(payload.size());
    header.sampleRate = 8000;
    header.audioChannels = 1;
    header.bitsPerSample = codec == PPI_CODEC_PCM ? 16 : 8;
    header.width = width;
    header.height = height;
    header.year = 2026;
    header.month = header.day = 1;
    std::string bytes(PPI_FRAME_HEADER_SIZE, '\0');
    std::memcpy(bytes.data(), &header, PPI_FRAME_HEADER_SIZE);
    return bytes + payload;
}

std::string Record(bool video, const std::string& frame) {
    return std::string(1, char(video ? 1 | 4 : 0)) + kestrel::fuzz::PieceBytes(frame);
}

// Pictures of a real encoder, so that the seeds decode.
std::vector<std::string> Encode(AVCodecID id, int count) {
    std::vector<std::string> packets;
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) return packets;
    context->width = 32;
    context->height = 24;
    context->time_base = AVRational{1, 10};
    context->pix_fmt = id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    context->gop_size = 3;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(context, codec, nullptr) >= 0) {
        frame->format = context->pix_fmt;
        frame->width = 32;
        frame->height = 24;
        av_frame_get_buffer(frame, 0);
        for (int i = 0; i <= count; ++i) {
            if (i < count) {
                av_frame_make_writable(frame);
                for (int p = 0; p < 3; ++p)
                    std::memset(frame->data[p], 16 + i * 40 + p * 30,
                                size_t(frame->linesize[p]) * (p ? 12 : 24));
                frame->pts = i;
            }
            avcodec_send_frame(context, i < count ? frame : nullptr);
            while (avcodec_receive_packet(context, packet) >= 0) {
                packets.emplace_back(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
                av_packet_unref(packet);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return packets;
}

}  // namespace

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    Seeds seeds;
    std::string mixed;
    const std::vector<std::string> mpeg4 = Encode(AV_CODEC_ID_MPEG4, 4);
    for (std::size_t i = 0; i < mpeg4.size(); ++i) {
        mixed += Record(true,
                        Frame(PPI_CODEC_MPEG4, i % 3 == 0 ? PPI_FRAME_VIDEO_KEY : PPI_FRAME_VIDEO, mpeg4[i]));
        mixed += Record(false, Frame(PPI_CODEC_ULAW, PPI_FRAME_AUDIO, std::string(160, char(0x7f + i))));
    }
    seeds.push_back(mixed);
    // A codec switch in the middle, and a picture size change.
    std::string switched;
    for (const std::string& jpeg : Encode(AV_CODEC_ID_MJPEG, 2))
        switched += Record(true, Frame(PPI_CODEC_MJPEG, PPI_FRAME_VIDEO_KEY, jpeg));
    if (!mpeg4.empty())
        switched += Record(true, Frame(PPI_CODEC_MPEG4, PPI_FRAME_VIDEO_KEY, mpeg4[0], 64, 48));
    switched += Record(false, Frame(PPI_CODEC_PCM, PPI_FRAME_AUDIO, std::string(320, '\x10')));
    switched += Record(false, Frame(PPI_CODEC_ALAW, PPI_FRAME_AUDIO, std::string(160, '\x55')));
    seeds.push_back(switched);
    // Lengths: a header alone, a header claiming more than follows.
    std::string lengths = Record(true, Frame(PPI_CODEC_H264, PPI_FRAME_VIDEO_KEY, ""));
    std::string claimed =
        Frame(PPI_CODEC_AAC, PPI_FRAME_AUDIO, std::string("\xff\xf1\x50\x80\x02\x1f\xfc", 7));
    claimed[8] = '\xff';
    lengths += Record(false, claimed) + Record(true, std::string(20, '\0'));
    seeds.push_back(lengths);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = dplayInit() != 0;
    if (!initialised) return 0;
    const DplaySurface surface{nullptr, QuerySize, Present};
    DplayChannel channel = dplayChannelCreate(&surface);
    if (!channel) return 0;
    kestrel::fuzz::InputReader in(data, size);
    for (int frames = 0; frames < 64 && !in.AtEnd(); ++frames) {
        const uint8_t flags = in.U8();
        const std::string frame = in.Piece();
        // Exactly the frame, then the zero padding the caller owes, in a buffer of its own so that
        // AddressSanitizer sees any read past it.
        std::vector<uint8_t> buffer(frame.size() + DPLAY_INPUT_PADDING, 0);
        std::memcpy(buffer.data(), frame.data(), frame.size());
        dplaySetFullDecode(channel, (flags & 2) ? 0 : 1);
        if (flags & 1) {
            dplayDecodeVideoFrame(channel, buffer.data(), uint32_t(frame.size()));
            if (flags & 4) {
                dplayRenderVideo(channel, nullptr);
                uint8_t* pixels = nullptr;
                int32_t format = 0, width = 0, height = 0, pitch = 0, bottomUp = 0;
                dplayRenderGetVideoData(channel, &pixels, nullptr, &format, &width, &height, &pitch,
                                        &bottomUp);
            }
        } else {
            dplayDecodeAudioFrame(channel, buffer.data(), uint32_t(frame.size()));
        }
    }
    dplayChannelDestroy(channel);
    return 0;
}
