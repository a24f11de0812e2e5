// Encoding of one recording file of the sample archive with libavcodec and libavformat.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive_plan.h"
#include "ffmpeg_handles.h"
#include "picture.h"

namespace mkrec {

using kestrel::ffmpeg::CodecContextPtr;
using kestrel::ffmpeg::FramePtr;
using kestrel::ffmpeg::PacketPtr;

struct EncoderSettings {
    VideoCodec codec = VideoCodec::H264;
    ContainerFormat container = ContainerFormat::Mp4;
    int width = 0;
    int height = 0;
    int fps = 25;
    int gopSeconds = 1;
    bool audio = false;
};

EncoderSettings encoderSettingsOf(const ArchiveOptions& options);

// The video encoder of the archive: constant frame rate, no B-frames (one frame in, one picture out),
// a key frame (IDR for h264/hevc) on every frame the caller marks, single-threaded so its output does
// not depend on scheduling.
class VideoEncoder {
public:
    // globalHeader: parameter sets go into the codec's extradata (mp4, mkv) instead of before every key
    // frame (ts, avi).
    bool open(const EncoderSettings& settings, bool globalHeader, std::string& error);
    AVCodecContext* context() const { return context_.get(); }

    // A frame of the encoder's size and pixel format; its planes stay owned by the frame.
    FramePtr allocateFrame(std::string& error) const;

    // Encodes `frame` (nullptr drains the encoder) and hands every finished packet to `sink`, in the
    // encoder's time base (1/fps). keyFrame forces an intra picture.
    bool encode(AVFrame* frame, bool keyFrame, const std::function<bool(AVPacket*)>& sink,
                std::string& error);

private:
    CodecContextPtr context_;
    PacketPtr packet_;
};

// Writes one file: durationSeconds * fps frames from the file's begin time. The file is written under a
// temporary name beside `path` and renamed when complete, so a reader never sees half a file.
// motionFrom: window second from which the moving object shows, if any.
bool writeRecording(const std::string& path, const EncoderSettings& settings, const RecordingFile& file,
                    const PictureSynthesizer& synthesizer, std::optional<int64_t> motionFrom,
                    std::string& error);

std::string ffmpegError(int code);

}  // namespace mkrec
