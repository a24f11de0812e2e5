// One FFmpeg decoder for the frames of one channel, chosen by the frame's codec code.
#pragma once

#include <cstdint>
#include <functional>

#include "ffmpeg_handles.h"
#include "ppi.h"

namespace vidcore {

class FrameDecoder {
public:
    FrameDecoder();

    // Decodes the payload of one frame in place: `payload` must have DPLAY_INPUT_PADDING zero bytes
    // readable behind `size`. The decoder is re-created when the codec (or, for audio, the sample
    // format) differs from the last frame's. Every picture or block of samples the frame produced is
    // handed to `consume` (which may take its references); returns false when it produced none.
    bool decode(const FrameHeader& header, const uint8_t* payload, uint32_t size,
                const std::function<void(AVFrame*)>& consume);

    // Skips the in-loop deblocking filter of the following video frames (H.264, HEVC; other codecs
    // ignore it). Pictures shown far smaller than they were recorded lose nothing visible by it, and the
    // filter is a large part of the decoding work.
    void setSkipLoopFilter(bool skip) { skipLoopFilter_ = skip; }
    // The picture size the decoder last produced (0 before the first picture).
    int width() const { return context_ ? context_->width : 0; }
    int height() const { return context_ ? context_->height : 0; }

private:
    bool prepare(const FrameHeader& header);

    kestrel::ffmpeg::CodecContextPtr context_;
    kestrel::ffmpeg::PacketPtr packet_{av_packet_alloc()};
    kestrel::ffmpeg::FramePtr scratch_{av_frame_alloc()};
    kestrel::ffmpeg::BufferRefPtr borrowed_;  // over the caller's frame buffer
    uint32_t codecCode_ = 0;
    uint32_t sampleRate_ = 0;
    uint8_t audioChannels_ = 0;
    bool skipLoopFilter_ = false;
};

// The FFmpeg codec for a codec code of the frame format; AV_CODEC_ID_NONE when unknown.
AVCodecID codecIdFor(uint32_t codecCode);

}  // namespace vidcore
