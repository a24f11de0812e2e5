#include "recording_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>

namespace kestrel::disk {
namespace {

// Consecutive unreadable packets after which the rest of a damaged file is given up.
constexpr int kMaxReadErrors = 64;
// Resumes past damage in a row that read nothing at all; then the rest of the file is given up.
constexpr int kMaxResumesWithoutPacket = 32;
// First step back when a search lands too late; it grows fourfold each time.
constexpr int64_t kFirstBackStepMs = 2000;

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// The offset just behind the next 00 00 01 at or after from, or size.
size_t findStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 2 < size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;  // no start code can end at i + 1 or i + 2 with this byte in it
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
    }
    return size;
}

// Calls visit(begin, end) for each unit of an Annex-B buffer while visit returns true.
template <class Visit>
void forEachNalUnit(const uint8_t* data, size_t size, Visit visit) {
    size_t begin = findStartCode(data, size, 0);
    while (begin < size) {
        const size_t next = findStartCode(data, size, begin);
        size_t end = next == size ? size : next - 3;
        while (end > begin && data[end - 1] == 0) --end;  // zero byte of a four-byte start code
        if (!visit(begin, end)) return;
        begin = next;
    }
}

bool isAnnexB(const uint8_t* data, size_t size) {
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

struct NalKinds {
    int (*type)(uint8_t firstByte);
    bool (*isParameterSet)(int type);
    bool (*isPicture)(int type);
    int sequenceParameterSet;
};

const NalKinds kH264Nal{
    [](uint8_t b) { return b & 0x1f; },
    [](int t) { return t == 7 || t == 8; },
    [](int t) { return t >= 1 && t <= 5; },
    7,
};
const NalKinds kHevcNal{
    [](uint8_t b) { return (b >> 1) & 0x3f; },
    [](int t) { return t >= 32 && t <= 34; },
    [](int t) { return t <= 31; },
    33,
};

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t read(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            const size_t byte = position_ / 8;
            const uint32_t bit = byte < size_ ? (data_[byte] >> (7 - position_ % 8)) & 1 : 0;
            overrun_ = overrun_ || byte >= size_;
            value = value << 1 | bit;
            ++position_;
        }
        return value;
    }
    bool overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool overrun_ = false;
};

uint16_t clampToU16(int value) { return uint16_t(std::clamp(value, 0, 65535)); }

}  // namespace

// The three ADTS fields (profile, sampling index, channel configuration) from an AAC
// AudioSpecificConfig; empty when ADTS cannot express the stream.
std::vector<uint8_t> AdtsFieldsFromConfig(const uint8_t* data, size_t size) {
    BitReader bits(data, size);
    auto objectType = [&bits] {
        uint32_t type = bits.read(5);
        return type == 31 ? 32 + bits.read(6) : type;
    };
    uint32_t type = objectType();
    const uint32_t frequencyIndex = bits.read(4);
    if (frequencyIndex == 15) return {};  // an explicit rate has no ADTS index
    const uint32_t channelConfig = bits.read(4);
    if (type == 5 || type == 29) {  // SBR/PS signalled explicitly: ADTS carries the core stream
        if (bits.read(4) == 15) bits.read(24);
        type = objectType();
    }
    if (bits.overrun() || type < 1 || type > 4 || channelConfig == 0 || channelConfig > 7) return {};
    return {uint8_t(type - 1), uint8_t(frequencyIndex), uint8_t(channelConfig)};
}

bool AacPayloadWithAdts(const std::vector<uint8_t>& fields, const uint8_t* data, size_t size,
                        std::vector<uint8_t>& payload) {
    payload.clear();
    // Already ADTS: the sync word and room for a whole header. Anything shorter is raw AAC.
    if (!(size >= 7 && data[0] == 0xff && (data[1] & 0xf0) == 0xf0)) {
        // Raw AAC from MP4 or Matroska: put an ADTS header in front, as the decoder takes ADTS.
        const size_t length = size + 7;
        if (fields.size() != 3 || length >= (1u << 13)) return false;
        const uint8_t profile = fields[0], index = fields[1], channels = fields[2];
        payload = {0xff,
                   0xf1,
                   uint8_t(profile << 6 | index << 2 | channels >> 2),
                   uint8_t((channels & 3) << 6 | length >> 11),
                   uint8_t(length >> 3 & 0xff),
                   uint8_t((length & 7) << 5 | 0x1f),
                   0xfc};
    }
    payload.insert(payload.end(), data, data + size);
    return true;
}

void EnsureParameterSets(uint32_t codec, std::vector<uint8_t>& data, std::vector<uint8_t>& parameterSets) {
    if (codec == PPI_CODEC_MPEG4) {
        // A VOL start code (00 00 01 20..2F) before the first VOP (00 00 01 B6) means it travels in band.
        bool hasVol = false;
        size_t vop = data.size();
        for (size_t at = findStartCode(data.data(), data.size(), 0); at < data.size();
             at = findStartCode(data.data(), data.size(), at)) {
            if (data[at] == 0xb6) {
                vop = at - 3;
                break;
            }
            hasVol = hasVol || (data[at] >= 0x20 && data[at] <= 0x2f);
        }
        if (hasVol)
            parameterSets.assign(data.begin(), data.begin() + std::ptrdiff_t(vop));
        else if (!parameterSets.empty())
            data.insert(data.begin(), parameterSets.begin(), parameterSets.end());
        return;
    }
    if (codec != PPI_CODEC_H264 && codec != PPI_CODEC_HEVC) return;
    const NalKinds& kinds = codec == PPI_CODEC_H264 ? kH264Nal : kHevcNal;
    std::vector<uint8_t> found;
    bool hasSequenceSet = false;
    forEachNalUnit(data.data(), data.size(), [&](size_t begin, size_t end) {
        if (begin >= end) return true;
        const int type = kinds.type(data[begin]);
        if (kinds.isPicture(type)) return false;
        if (kinds.isParameterSet(type)) {
            hasSequenceSet = hasSequenceSet || type == kinds.sequenceParameterSet;
            found.insert(found.end(), std::begin(kStartCode), std::end(kStartCode));
            found.insert(found.end(), data.begin() + std::ptrdiff_t(begin),
                         data.begin() + std::ptrdiff_t(end));
        }
        return true;
    });
    if (hasSequenceSet)
        parameterSets = std::move(found);  // the newest sets serve key frames that come without
    else if (!parameterSets.empty())
        data.insert(data.begin(), parameterSets.begin(), parameterSets.end());
}

std::unique_ptr<RecordingFile> RecordingFile::open(const std::string& path) {
    const auto name = parseRecordName(std::filesystem::path(path).filename().string());
    if (!name) return nullptr;
    std::unique_ptr<RecordingFile> file(new RecordingFile());
    file->path_ = path;
    file->begin_ = name->begin;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        file->openedSize_ = int64_t(info.st_size);
        file->openedMtimeNs_ = int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    // An MP4 index entry that cannot be true is read as its chunk's layout corrects it.
    std::vector<SampleSizeRepair> repairs = FindSampleSizeRepairs(path);
    if (!repairs.empty()) {
        const SampleSizeRepair first = repairs.front();
        const size_t count = repairs.size();
        file->repaired_ = RepairedInput::Open(path, std::move(repairs));
        if (file->repaired_) {
            file->damagedSpots_ += int(count);
            file->damageSaid_ = true;
            std::fprintf(
                stderr,
                "ppiRecordDisk: %s has a damaged index: %zu sample size(s) read as their chunks give them, "
                "the first of track %u at sample %u\n",
                path.c_str(), count, first.track, first.sample);
        }
    }
    file->packet_.reset(av_packet_alloc());
    if (!file->packet_ || !file->openDemuxer()) return nullptr;
    return file;
}

RecordingFile::~RecordingFile() = default;

bool RecordingFile::unchangedOnDisk() const {
    struct stat info {};
    if (openedSize_ < 0 || ::stat(path_.c_str(), &info) != 0) return false;
    return int64_t(info.st_size) == openedSize_ &&
           int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec == openedMtimeNs_;
}

bool RecordingFile::rewind() {
    if (atStart_ && fmt_) return true;
    return restart();
}

bool RecordingFile::openDemuxer() {
    bsf_.reset();
    fmt_ = repaired_ ? repaired_->OpenDemuxer() : openRecordingForReading(path_);
    if (!fmt_) return false;
    videoStream_ = findVideoStream(fmt_.get());
    if (videoStream_ < 0) {
        fmt_.reset();
        return false;
    }
    audioStream_ = findAudioStream(fmt_.get());
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (int(i) != videoStream_ && int(i) != audioStream_) fmt_->streams[i]->discard = AVDISCARD_ALL;

    const AVStream* video = fmt_->streams[videoStream_];
    const AVCodecParameters* par = video->codecpar;
    videoCodec_ = videoCodecCode(par->codec_id);
    width_ = clampToU16(par->width);
    height_ = clampToU16(par->height);
    raw_ = isRawStream(fmt_.get());
    indexed_ = !repaired_ && std::string_view(fmt_->iformat->name).find("mp4") != std::string_view::npos;
    rawFramesRead_ = 0;
    AVRational rate = video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
    frameMs_ = rate.num > 0 && rate.den > 0 ? std::max<int64_t>(1, av_rescale(1000, rate.den, rate.num)) : 40;

    parameterSets_.clear();
    const bool h26x = videoCodec_ == PPI_CODEC_H264 || videoCodec_ == PPI_CODEC_HEVC;
    if (par->extradata && par->extradata_size > 0) {
        if (h26x && !isAnnexB(par->extradata, size_t(par->extradata_size))) {
            // Length-prefixed (MP4, Matroska): rewrite as Annex-B with parameter sets at key frames.
            const AVBitStreamFilter* filter =
                av_bsf_get_by_name(videoCodec_ == PPI_CODEC_H264 ? "h264_mp4toannexb" : "hevc_mp4toannexb");
            AVBSFContext* raw = nullptr;
            if (!filter || av_bsf_alloc(filter, &raw) < 0) return false;
            bsf_.reset(raw);
            if (avcodec_parameters_copy(bsf_->par_in, par) < 0) return false;
            bsf_->time_base_in = video->time_base;
            if (av_bsf_init(bsf_.get()) < 0) return false;
        } else {
            // Annex-B parameter sets or the MPEG-4 VOL header, put before key frames that lack them.
            parameterSets_.assign(par->extradata, par->extradata + par->extradata_size);
        }
    }

    audioCodec_ = 0;
    audioConfig_.clear();
    if (audioStream_ >= 0) {
        const AVCodecParameters* audio = fmt_->streams[audioStream_]->codecpar;
        audioCodec_ = audioCodecCode(audio->codec_id);
        sampleRate_ = uint32_t(std::max(0, audio->sample_rate));
        audioChannels_ = uint8_t(std::clamp(audio->ch_layout.nb_channels, 0, 255));
        bitsPerSample_ = audioCodec_ == PPI_CODEC_ULAW || audioCodec_ == PPI_CODEC_ALAW ? 8 : 16;
        if (audioCodec_ == PPI_CODEC_AAC && audio->extradata)
            audioConfig_ = AdtsFieldsFromConfig(audio->extradata, size_t(audio->extradata_size));
    }

    // Frame times count from the first picture; the container's start when the stream has none.
    if (video->start_time != AV_NOPTS_VALUE)
        originUs_ = av_rescale_q(video->start_time, video->time_base, AVRational{1, 1000000});
    else if (fmt_->start_time != AV_NOPTS_VALUE)
        originUs_ = fmt_->start_time;
    else
        originUs_ = 0;
    if (raw_) originUs_ = 0;
    durationMs_ = fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0 ? fmt_->duration / 1000 : 0;

    resetPipeline();
    atStart_ = true;
    return true;
}

void RecordingFile::resetPipeline() {
    ready_.clear();
    demuxerEnded_ = false;
    lastVideoTaken_.reset();
    lastVideoMade_.reset();
    lastPacketMs_.reset();
    resumedAfterMs_.reset();
    resumesWithoutPacket_ = 0;
    videoSinceResume_ = true;
    skipToKeyFrame_ = false;
    if (bsf_) av_bsf_flush(bsf_.get());
}

bool RecordingFile::produce() {
    int readErrors = 0;
    while (ready_.empty()) {
        if (demuxerEnded_ || !fmt_) return false;
        AVPacket* packet = packet_.get();
        const int rc = av_read_frame(fmt_.get(), packet);
        // A picture cut short by a damaged index runs into what follows it: it is no picture.
        const bool corrupt =
            rc >= 0 && packet->stream_index == videoStream_ && (packet->flags & AV_PKT_FLAG_CORRUPT);
        if (corrupt || rc == AVERROR_EOF || (rc < 0 && ++readErrors > kMaxReadErrors)) {
            const std::optional<int64_t> damagedMs = corrupt ? packetMs(packet) : std::nullopt;
            if (corrupt) av_packet_unref(packet);
            // A transport or program stream is read on past a damaged packet, never sought by time: its
            // timestamps may jump back and forth, so a seek may land anywhere in the file.
            if (corrupt && (fmt_->iformat->flags & AVFMT_TS_DISCONT)) {
                skipToKeyFrame_ = true;
                continue;
            }
            if (resumePastDamage(damagedMs)) {
                readErrors = 0;
                continue;
            }
            if (corrupt) {
                // No key frame to seek to (a transport or program stream lists none, or every resume so
                // far landed on damage): the file is read on past the damaged packet, and its pictures
                // start again at the next key frame, instead of ending the file there.
                skipToKeyFrame_ = true;
                continue;
            }
            demuxerEnded_ = true;
            if (bsf_ && av_bsf_send_packet(bsf_.get(), nullptr) >= 0) addVideo(nullptr);
            continue;
        }
        if (rc < 0) continue;  // an unreadable packet is skipped
        readErrors = 0;
        resumesWithoutPacket_ = 0;
        if (const std::optional<int64_t> ms = packetMs(packet))
            lastPacketMs_ = std::max(lastPacketMs_.value_or(*ms), *ms);
        if (packet->size > 0 && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            if (packet->stream_index == videoStream_ && skipToKeyFrame_ &&
                !(packet->flags & AV_PKT_FLAG_KEY)) {
                av_packet_unref(packet);
                continue;
            }
            if (packet->stream_index == videoStream_) {
                skipToKeyFrame_ = false;
                videoSinceResume_ = true;
                addVideo(packet);
            } else if (packet->stream_index == audioStream_ && audioCodec_ != 0)
                addAudio(packet);
        }
        av_packet_unref(packet);
    }
    return true;
}

std::optional<int64_t> RecordingFile::packetMs(const AVPacket* packet) const {
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (raw_ || ts == AV_NOPTS_VALUE || packet->stream_index < 0 ||
        unsigned(packet->stream_index) >= fmt_->nb_streams)
        return std::nullopt;
    const AVRational timeBase = fmt_->streams[packet->stream_index]->time_base;
    return (av_rescale_q(ts, timeBase, AVRational{1, 1000000}) - originUs_) / 1000;
}

bool RecordingFile::resumePastDamage(std::optional<int64_t> damagedMs) {
    // Only inside the file: the demuxer's end before the listed end means a sample could not be read.
    if (raw_ || !fmt_ || durationMs_ <= 0 || resumesWithoutPacket_ >= kMaxResumesWithoutPacket) return false;
    const int64_t reached = damagedMs.value_or(lastPacketMs_.value_or(0));
    // A spot already resumed past without a good packet since: the key frame landed on is damaged too.
    int64_t after = std::max(reached, resumedAfterMs_.value_or(std::numeric_limits<int64_t>::min()));
    if (after + frameMs_ >= durationMs_) return false;

    AVStream* video = fmt_->streams[videoStream_];
    const auto toStream = [&](int64_t ms) {
        return av_rescale_q(ms * 1000 + originUs_, AVRational{1, 1000000}, video->time_base);
    };
    const auto toMs = [&](int64_t ts) {
        return (av_rescale_q(ts, video->time_base, AVRational{1, 1000000}) - originUs_) / 1000;
    };
    // The first key frame strictly after the spot, from the container's index. A stream without one (a
    // program or transport stream) has no listed frames to resume at: its read position is its end, and
    // a seek by time there may land before frames already delivered.
    const int entry = av_index_search_timestamp(video, toStream(after + 1), 0);
    const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(video, entry) : nullptr;
    if (!key || key->timestamp == AV_NOPTS_VALUE) return false;
    const int64_t target = std::max(after + 1, toMs(key->timestamp));
    if (target >= durationMs_) return false;
    if (av_seek_frame(fmt_.get(), videoStream_, toStream(target), 0) < 0) return false;

    if (bsf_) av_bsf_flush(bsf_.get());
    lastVideoMade_.reset();
    // Landing on a key frame that cannot be read either is the same damage, not another one.
    if (videoSinceResume_) ++damagedSpots_;
    videoSinceResume_ = false;
    resumedAfterMs_ = target;
    lastPacketMs_ = target;
    ++resumesWithoutPacket_;
    if (!damageSaid_) {
        damageSaid_ = true;
        // A picture cut short has a time; a failed read is known only to follow the last good packet.
        const SystemTime at = systemTimeFromWall(begin_ + std::max<int64_t>(reached, 0));
        std::fprintf(stderr,
                     "ppiRecordDisk: %s is damaged %s %02u:%02u:%02u.%03u (%lld ms into the file); reading "
                     "resumes at the next key frame\n",
                     path_.c_str(), damagedMs ? "at" : "after", at.hour, at.minute, at.second,
                     at.milliseconds, static_cast<long long>(reached));
    }
    return true;
}

void RecordingFile::addVideo(AVPacket* packet) {
    const AVRational timeBase = fmt_->streams[videoStream_]->time_base;
    auto emit = [&](const AVPacket* p) {
        Frame frame;
        frame.video = true;
        frame.key = (p->flags & AV_PKT_FLAG_KEY) || videoCodec_ == PPI_CODEC_MJPEG;
        int64_t ms = 0;
        const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (raw_)
            ms = rawFramesRead_++ * frameMs_;
        else if (ts != AV_NOPTS_VALUE)
            ms = (av_rescale_q(ts, timeBase, AVRational{1, 1000000}) - originUs_) / 1000;
        else if (lastVideoMade_)
            ms = *lastVideoMade_ + frameMs_;  // unstamped frames follow the last one at the nominal rate
        else
            return;  // after a seek, nothing tells where an unstamped frame belongs
        lastVideoMade_ = ms;
        frame.payload.assign(p->data, p->data + p->size);
        if (frame.key) EnsureParameterSets(videoCodec_, frame.payload, parameterSets_);
        frame.header.codec = videoCodec_;
        frame.header.type = frame.key ? PPI_FRAME_VIDEO_KEY : PPI_FRAME_VIDEO;
        frame.header.flags = frame.key ? PPI_FLAG_KEY_FRAME : 0;
        fillClock(frame, ms);
        ready_.push_back(std::move(frame));
    };

    if (!bsf_) {
        emit(packet);
        return;
    }
    // packet null: the filter was told the stream ended; collect what it still holds.
    if (packet && av_bsf_send_packet(bsf_.get(), packet) < 0) return;
    PacketPtr out(av_packet_alloc());
    if (!out) return;
    while (av_bsf_receive_packet(bsf_.get(), out.get()) >= 0) {
        if (out->size > 0) emit(out.get());
        av_packet_unref(out.get());
    }
}

void RecordingFile::addAudio(const AVPacket* packet) {
    Frame frame;
    const uint8_t* data = packet->data;
    const size_t size = size_t(packet->size);
    if (audioCodec_ == PPI_CODEC_AAC) {
        if (!AacPayloadWithAdts(audioConfig_, data, size, frame.payload)) return;
    } else {
        frame.payload.assign(data, data + size);
    }

    const AVRational timeBase = fmt_->streams[audioStream_]->time_base;
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    int64_t ms = lastVideoMade_.value_or(0);
    if (!raw_ && ts != AV_NOPTS_VALUE)
        ms = (av_rescale_q(ts, timeBase, AVRational{1, 1000000}) - originUs_) / 1000;
    frame.header.codec = audioCodec_;
    frame.header.type = PPI_FRAME_AUDIO;
    frame.header.sampleRate = sampleRate_;
    frame.header.audioChannels = audioChannels_;
    frame.header.bitsPerSample = bitsPerSample_;
    fillClock(frame, ms);
    ready_.push_back(std::move(frame));
}

void RecordingFile::fillClock(Frame& frame, int64_t ms) const {
    frame.ms = ms;
    const int64_t offset = std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max());
    FrameHeader& h = frame.header;
    h.dataLength = uint32_t(frame.payload.size());
    h.timestamp = uint32_t(offset);
    // The picture size travels with every frame, so the header last peeked always carries it.
    h.width = width_;
    h.height = height_;
    const SystemTime clock = systemTimeFromWall(begin_ + offset);
    h.year = clock.year;
    h.month = uint8_t(clock.month);
    h.day = uint8_t(clock.day);
    h.hour = uint8_t(clock.hour);
    h.minute = uint8_t(clock.minute);
    h.second = uint8_t(clock.second);
    h.milliseconds = clock.milliseconds;
}

const Frame* RecordingFile::peek() {
    if (ready_.empty() && !produce()) return nullptr;
    return &ready_.front();
}

std::optional<Frame> RecordingFile::take() {
    if (!peek()) return std::nullopt;
    Frame frame = std::move(ready_.front());
    ready_.pop_front();
    if (frame.video) lastVideoTaken_ = frame.ms;
    atStart_ = false;
    return frame;
}

bool RecordingFile::restart() {
    // An MP4 demuxer goes back to its first samples through its index, as a fresh open starts; the
    // others are opened again (their streams have no index to go back by).
    if (fmt_ && indexed_ && videoStream_ >= 0) {
        const AVStream* video = fmt_->streams[videoStream_];
        const int64_t first = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        if (av_seek_frame(fmt_.get(), videoStream_, first, AVSEEK_FLAG_BACKWARD) >= 0) {
            rawFramesRead_ = 0;
            resetPipeline();
            atStart_ = true;
            return true;
        }
    }
    fmt_.reset();
    return openDemuxer();
}

bool RecordingFile::landNear(int64_t ms) {
    if (raw_ || ms <= 0) {
        restart();
        return false;
    }
    // Far past the end, the last key frame is what a backward seek finds anyway.
    const int64_t limitMs = durationMs_ > 0 ? durationMs_ + 60'000 : int64_t(1) << 40;
    ms = std::min(ms, limitMs);
    const AVStream* video = fmt_->streams[videoStream_];
    // Frame times are truncated to milliseconds: aim at the end of that millisecond.
    const int64_t ts = av_rescale_q(ms * 1000 + 999 + originUs_, AVRational{1, 1000000}, video->time_base);
    if (av_seek_frame(fmt_.get(), videoStream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        restart();
        return false;
    }
    resetPipeline();
    atStart_ = false;
    return true;
}

std::optional<int64_t> RecordingFile::findLastKey(int64_t limit, bool inclusive) {
    for (int64_t back = 0;; back = back == 0 ? kFirstBackStepMs : back * 4) {
        const bool near = fmt_ && landNear(limit - std::min(back, limit));
        std::optional<int64_t> best;
        while (const Frame* f = peek()) {
            if (f->video) {
                if (inclusive ? f->ms > limit : f->ms >= limit) break;
                if (f->key) best = f->ms;
            }
            take();
        }
        if (best || !near) return best;
    }
}

std::optional<int64_t> RecordingFile::findLastVideo() {
    for (int64_t back = kFirstBackStepMs;; back *= 4) {
        const bool near = fmt_ && landNear(durationMs_ - std::min(back, durationMs_));
        std::optional<int64_t> last;
        while (const Frame* f = peek()) {
            if (f->video) last = f->ms;
            take();
        }
        if (last || !near) return last;
    }
}

bool RecordingFile::positionAt(int64_t ms, bool requireKey) {
    for (int64_t back = 0;; back = back == 0 ? kFirstBackStepMs : back * 4) {
        const bool near = fmt_ && landNear(ms - std::min(back, ms));
        bool first = true;
        bool late = false;
        while (const Frame* f = peek()) {
            if (f->video) {
                if (f->ms >= ms) {
                    late = first && f->ms > ms && near;
                    if (!late) return !requireKey || f->key;
                    break;
                }
                first = false;
            }
            take();
        }
        if (!late) return false;
    }
}

int64_t RecordingFile::nextVideoReference() {
    const Frame* f = peek();
    if (f && f->video) return f->ms;
    if (lastVideoTaken_) return *lastVideoTaken_ + 1;
    return f ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

bool RecordingFile::seekFirst() {
    if (atStart_) return peek() != nullptr;
    return restart() && peek() != nullptr;
}

bool RecordingFile::seekLast() {
    const auto last = findLastVideo();
    return last && positionAt(*last, false);
}

bool RecordingFile::seekNextKey() {
    while (const Frame* f = peek()) {
        if (f->video && f->key) return true;
        take();
    }
    return false;
}

bool RecordingFile::seekPrevKey() {
    const int64_t reference = nextVideoReference();
    if (reference == std::numeric_limits<int64_t>::min()) return false;
    const auto key = findLastKey(reference, false);
    if (key) return positionAt(*key, true);
    // Already at or before the first key frame: the read position stays where it was.
    if (reference != std::numeric_limits<int64_t>::max()) positionAt(reference, false);
    return false;
}

bool RecordingFile::seekTime(const SystemTime* time) {
    if (!time) return false;
    const auto wall = wallFromSystemTime(*time);
    if (!wall) return false;
    const auto key = findLastKey(*wall - begin_, true);
    if (key) return positionAt(*key, true);
    // Before the first key frame: that one is the nearest picture that can be shown.
    return restart() && seekNextKey();
}

bool RecordingFile::seek(int32_t mode, const SystemTime* time) {
    switch (mode) {
        case PPI_SEEK_FIRST:
            return seekFirst();
        case PPI_SEEK_LAST:
            return seekLast();
        case PPI_SEEK_NEXT_KEY:
            return seekNextKey();
        case PPI_SEEK_PREV_KEY:
            return seekPrevKey();
        case PPI_SEEK_TIME:
            return seekTime(time);
        default:
            return false;
    }
}

void RecordingFile::range(uint32_t* first, uint32_t* last) const {
    if (first) *first = secondOfDay(begin_);
    if (last) *last = secondOfDay(begin_ + durationMs_);
}

}  // namespace kestrel::disk
