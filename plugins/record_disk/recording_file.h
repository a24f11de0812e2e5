// One open recording of a channel: frames in the plug-in's frame format, a one-frame lookahead and
// the seeks of the decode channel. Not thread-safe: the channel that owns it serialises the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media.h"
#include "mp4_index_repair.h"
#include "ppi.h"
#include "record_name.h"

namespace kestrel::disk {

struct Frame {
    FrameHeader header{};
    std::vector<uint8_t> payload;
    int64_t ms = 0;  // presentation time from the start of the file, before clamping to the header
    bool video = false;
    bool key = false;
};

// The packet rewriting of RecordingFile, callable on its own.
// The three ADTS fields (profile, sampling index, channel configuration) of an AAC AudioSpecificConfig;
// empty when ADTS cannot express the stream.
std::vector<uint8_t> AdtsFieldsFromConfig(const uint8_t* data, size_t size);
// An AAC packet as the decoder takes it: raw AAC gets an ADTS header built from the fields, an ADTS
// packet (the sync word and at least a header's 7 bytes) stays as it is. False (payload empty) when raw AAC
// cannot be framed: no fields or too long.
bool AacPayloadWithAdts(const std::vector<uint8_t>& fields, const uint8_t* data, size_t size,
                        std::vector<uint8_t>& payload);
// A key frame of the video codec (PPI_CODEC_*) gets the parameter sets (H.264, HEVC) or the MPEG-4 VOL
// header it lacks; sets or a header it carries replace parameterSets for later key frames.
void EnsureParameterSets(uint32_t codec, std::vector<uint8_t>& data, std::vector<uint8_t>& parameterSets);

class RecordingFile {
public:
    // Opens a recording named like one (the name gives its begin time); null when it cannot be read.
    static std::unique_ptr<RecordingFile> open(const std::string& path);
    ~RecordingFile();

    // The next frame, or null at the end. Stays valid until the next call.
    const Frame* peek();
    // Consumes the next frame; nothing at the end.
    std::optional<Frame> take();
    // PPI_FileSeek's meaning of each SeekMode; time only for PPI_SEEK_TIME.
    bool seek(int32_t mode, const SystemTime* time);
    // First and last wall-clock second of day.
    void range(uint32_t* first, uint32_t* last) const;
    // How often reading resumed past a damaged sample since the file was opened.
    int damagedSpots() const { return damagedSpots_; }
    const std::string& path() const { return path_; }
    // The date (yyyymmdd) of the recording's first frame, from its name.
    uint32_t dateKey() const { return dateKeyOf(begin_); }
    // True while the file on disk is the version that was opened (same size and modification time): a
    // recording still being written has grown, and its open index no longer covers it.
    bool unchangedOnDisk() const;
    // Back to the state of a fresh open: the read position at the first frame. The MP4 family goes back
    // through its sample index; every other container is opened again. False when that failed.
    bool rewind();

private:
    RecordingFile() = default;
    bool openDemuxer();
    void resetPipeline();
    // Reads packets until a frame is ready; false at the end of the file.
    bool produce();
    void addVideo(AVPacket* packet);
    void addAudio(const AVPacket* packet);
    void fillClock(Frame& frame, int64_t ms) const;
    // A packet's time from the start of the file; none when it carries no time.
    std::optional<int64_t> packetMs(const AVPacket* packet) const;
    // After a read failed or a picture came out cut short before the listed end: moves the demuxer to the
    // first key frame behind the damaged spot (damagedMs, else the last packet read), says so once on
    // stderr and counts it. False when nothing lies behind it: the file ends there.
    bool resumePastDamage(std::optional<int64_t> damagedMs);

    // Moves the demuxer to at or before ms; false when it started over at the beginning instead.
    bool landNear(int64_t ms);
    bool restart();
    // The last video key frame before limit (or at it when inclusive), scanning backward from it.
    std::optional<int64_t> findLastKey(int64_t limit, bool inclusive);
    // The time of the file's last video frame.
    std::optional<int64_t> findLastVideo();
    // Positions the lookahead on the first video frame at or after ms (a key frame when requireKey).
    bool positionAt(int64_t ms, bool requireKey);
    bool seekFirst();
    bool seekLast();
    bool seekNextKey();
    bool seekPrevKey();
    bool seekTime(const SystemTime* time);
    // The time that "strictly before the next frame to read" refers to.
    int64_t nextVideoReference();

    std::string path_;
    int64_t openedSize_ = -1;  // the file's size and modification time when it was opened
    int64_t openedMtimeNs_ = -1;
    bool indexed_ = false;  // an MP4 demuxer: seeks go through the sample index read with the header
    WallMs begin_ = 0;
    std::unique_ptr<RepairedInput> repaired_;  // the input of a file with a corrected index; outlives fmt_
    FormatContextPtr fmt_;
    PacketPtr packet_;
    BsfPtr bsf_;
    int videoStream_ = -1;
    int audioStream_ = -1;
    uint32_t videoCodec_ = 0;
    uint32_t audioCodec_ = 0;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    uint32_t sampleRate_ = 0;
    uint8_t audioChannels_ = 0;
    uint8_t bitsPerSample_ = 0;
    std::vector<uint8_t> audioConfig_;    // ADTS header fields from the AudioSpecificConfig
    std::vector<uint8_t> parameterSets_;  // Annex-B parameter sets, or the MPEG-4 VOL header
    bool raw_ = false;
    int64_t originUs_ = 0;                  // presentation time of the file's start, in microseconds
    int64_t frameMs_ = 40;                  // time per picture at the stream's nominal rate
    int64_t rawFramesRead_ = 0;             // raw streams: pictures so far, their only clock
    std::optional<int64_t> lastVideoMade_;  // containers that stamp only some frames (MPEG-PS)
    int64_t durationMs_ = 0;

    std::deque<Frame> ready_;
    bool demuxerEnded_ = false;
    bool atStart_ = true;  // nothing consumed since the file was (re)opened
    std::optional<int64_t> lastVideoTaken_;
    std::optional<int64_t> lastPacketMs_;    // the latest packet time the demuxer delivered
    std::optional<int64_t> resumedAfterMs_;  // where reading last resumed past a damaged spot
    int resumesWithoutPacket_ = 0;
    bool videoSinceResume_ = true;  // a picture was read since reading last resumed past damage
    bool skipToKeyFrame_ = false;   // damage read on without a seek: pictures wait for the next key frame
    int damagedSpots_ = 0;
    bool damageSaid_ = false;
};

}  // namespace kestrel::disk
