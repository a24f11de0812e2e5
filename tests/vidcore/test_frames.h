// Frames of the record format made with libavcodec at test time: flat grey pictures whose level tells
// which frame is shown, and tone blocks of audio.
#pragma once

#include <ppi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVFrame;

namespace testframes {

// One frame as PPI_FileReadFrame copies it (FrameHeader + payload), followed by the decoder's zero
// padding.
struct EncodedFrame {
    FrameHeader header{};
    std::vector<uint8_t> bytes;
    uint32_t length() const { return PPI_FRAME_HEADER_SIZE + header.dataLength; }
    const uint8_t* data() const { return bytes.data(); }
};

// The grey level of frame `index`; neighbouring frames differ by at least 40.
uint8_t levelOf(int index);

// The B, G, R value a decoder shows for grey level `level` of codec `codec` (studio or full range).
int shownLevel(uint32_t codec, uint8_t level);

// Draws picture `index` into a YUV 4:2:0 frame; the default fills it with levelOf(index).
using Painter = std::function<void(int index, AVFrame* picture)>;

// Left half black, right half white (studio range).
void paintHalves(int index, AVFrame* picture);

// A fine texture of noise that moves by a few pixels each frame: the block edges that the loop filter
// smooths show in it.
void paintTexture(int index, AVFrame* picture);

// `count` video frames, frameMs apart, a key frame every `keyInterval` frames. Empty when the encoder
// is missing. `deblock`: H.264 with the in-loop deblocking filter on (the fast preset leaves it off).
std::vector<EncodedFrame> encodeVideo(uint32_t codec, int width, int height, int count, int keyInterval,
                                      uint32_t frameMs = 40, const Painter& paint = {}, bool deblock = false);

// `count` audio frames of a tone, about 40 ms each.
std::vector<EncodedFrame> encodeAudio(uint32_t codec, int sampleRate, int channels, int count);

// Writes the video frames' payloads into a Matroska file (for the index builder).
bool writeMatroska(const std::string& path, const std::vector<EncodedFrame>& frames, int width, int height);

}  // namespace testframes
