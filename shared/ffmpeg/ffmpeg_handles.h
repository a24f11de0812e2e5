// Owners of FFmpeg handles: each handle is freed by the call FFmpeg pairs with its allocation.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kestrel::ffmpeg {

// Each deleter gets its own copy of the pointer, so an FFmpeg free call that takes an address
// nulls only that copy; std::unique_ptr resets its own pointer and never calls a deleter with
// null.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// sws_freeContext takes the pointer itself rather than its address.
struct SwsContextDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct BsfDeleter {
    void operator()(AVBSFContext* c) const { av_bsf_free(&c); }
};
struct BufferRefDeleter {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
struct DictionaryDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
// A demuxer context from avformat_open_input.
struct FormatContextDeleter {
    // avformat_close_input also closes the I/O context that avformat_open_input opened for the
    // file.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// A muxer context from avformat_alloc_output_context2: its file (if the muxer opened one) is closed too.
struct OutputFormatContextDeleter {
    void operator()(AVFormatContext* f) const {
        // A format with AVFMT_NOFILE has no file of its own, so pb is closed only for the others;
        // avformat_free_context does not close pb, and it frees f, so pb must be closed first.
        if (f->pb != nullptr && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;

}  // namespace kestrel::ffmpeg
