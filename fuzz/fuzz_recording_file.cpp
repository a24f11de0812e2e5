// The disk plug-in's reading of one recording: the container through the demuxer, then our packet
// rewriting, clock and seeks. Input: one byte choosing the file's extension, then the file's bytes.
// The seeds are small files muxed here with made-up payloads, so they reach the length-prefixed
// parameter-set rewrite, the in-band VOL header and the ADTS header paths.
extern "C" {
#include <libavformat/avformat.h>
}

#include <fstream>
#include <iterator>

#include "fuzz_support.h"
#include "recording_file.h"

using namespace kestrel::disk;

namespace {

// The input's first byte modulo kExtensionCount (8) picks the file's extension; the seeds use
// index 0 for mp4, 1 for avi, 2 for ts, 3 for mkv and 5 for h264, and no seed uses indices 4, 6 or
// 7.
constexpr const char* kExtensions[] = {"mp4", "avi", "ts", "mkv", "mpg", "h264", "hevc", "mov"};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

// One stream to mux: its codec, its extradata (empty for none) and one payload per packet, in
// order.
struct StreamSpec {
    AVCodecID codec;
    std::string extradata;
    std::vector<std::string> packets;
};

// A container file of the given format with one video and optionally one audio stream; empty on failure.
std::string Mux(const char* format, const StreamSpec& video, const StreamSpec* audio) {
    // The muxer writes a real file in the private folder and the bytes are read back from it, so
    // each format reuses one seed path.
    const std::string path = kestrel::fuzz::PrivateFolder() + "/seed." + format;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, format, path.c_str()) < 0) return {};
    // Video is fixed at 32x24 with a 1/10 time base and audio at 8000 Hz mono with a 1/8000 time
    // base. Extradata goes into a zeroed buffer with AV_INPUT_BUFFER_PADDING_SIZE spare bytes, as
    // FFmpeg expects of extradata.
    auto add = [out](const StreamSpec& spec, bool isVideo) {
        AVStream* stream = avformat_new_stream(out, nullptr);
        AVCodecParameters* par = stream->codecpar;
        par->codec_type = isVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
        par->codec_id = spec.codec;
        if (isVideo) {
            par->width = 32;
            par->height = 24;
            stream->time_base = AVRational{1, 10};
            stream->avg_frame_rate = AVRational{10, 1};
        } else {
            par->sample_rate = 8000;
            av_channel_layout_default(&par->ch_layout, 1);
            stream->time_base = AVRational{1, 8000};
        }
        if (!spec.extradata.empty()) {
            par->extradata =
                static_cast<uint8_t*>(av_mallocz(spec.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(spec.extradata.begin(), spec.extradata.end(), par->extradata);
            par->extradata_size = int(spec.extradata.size());
        }
    };
    add(video, true);
    if (audio) add(*audio, false);
    std::string bytes;
    // Packets are written only if the file opens and the header is written; otherwise bytes stays
    // empty and MakeSeeds drops the seed.
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        // For each index i, the video packet comes first and then the audio packet, if audio has
        // one at i. Timestamps are i tenths of a second in the time base the stream has after the
        // header, so i = 2 on a 1/8000 audio stream gives 1600 and the duration is 800.
        for (std::size_t i = 0; i < video.packets.size(); ++i) {
            for (int s = 0; s < (audio ? 2 : 1); ++s) {
                const StreamSpec& spec = s == 0 ? video : *audio;
                if (i >= spec.packets.size()) continue;
                av_new_packet(packet, int(spec.packets[i].size()));
                std::copy(spec.packets[i].begin(), spec.packets[i].end(), packet->data);
                packet->stream_index = s;
                packet->pts = packet->dts =
                    av_rescale_q(int64_t(i), AVRational{1, 10}, out->streams[s]->time_base);
                packet->duration = av_rescale_q(1, AVRational{1, 10}, out->streams[s]->time_base);
                // Video packets 0 and 3 are flagged as key, matching the payloads that MakeSeeds
                // gives to every index with i % 3 == 0.
                if (s == 0 && i % 3 == 0) packet->flags |= AV_PKT_FLAG_KEY;
                av_interleaved_write_frame(out, packet);
            }
        }
        av_packet_free(&packet);
        av_write_trailer(out);
        avio_closep(&out->pb);
        // The file is read only after the trailer is written and the output is closed, so the
        // bytes are complete.
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    avformat_free_context(out);
    return bytes;
}

}  // namespace

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    // H.264 with an avcC record (length-prefixed units), and raw AAC with its AudioSpecificConfig.
    const std::string avcc("\x01\x42\x00\x1e\xff\xe1\x00\x04\x67\x42\x00\x1e\x01\x00\x04\x68\xce\x3c\x80",
                           19);
    // Six packets where indices 0 and 3 take the longer 8-byte payload and the others the 7-byte
    // one.
    std::vector<std::string> lengthPrefixed;
    for (int i = 0; i < 6; ++i)
        lengthPrefixed.push_back(i % 3 == 0 ? std::string("\x00\x00\x00\x04\x65\x88\x84\x00", 8)
                                            : std::string("\x00\x00\x00\x03\x41\x9a\x02", 7));
    // The same length-prefixed stream, with its avcC extradata, is muxed into both mp4 and
    // matroska.
    const StreamSpec h264Mp4{AV_CODEC_ID_H264, avcc, lengthPrefixed};
    const StreamSpec aac{AV_CODEC_ID_AAC, std::string("\x15\x88", 2),
                         std::vector<std::string>(6, "\x21\x10\x05\x00")};
    // MPEG-4 Part 2 with its VOL header in the extradata and in the first key frame.
    const std::string vol("\x00\x00\x01\xb0\x01\x00\x00\x01\xb5\x09\x00\x00\x01\x00\x00\x00\x01\x20\x08\x84",
                          20);
    std::vector<std::string> vops;
    // The VOL header is prepended to the first packet only, so it appears once in-band besides the
    // extradata.
    for (int i = 0; i < 6; ++i)
        vops.push_back((i == 0 ? vol : "") + std::string("\x00\x00\x01\xb6\x10\x60\x51", 7));
    const StreamSpec mpeg4{AV_CODEC_ID_MPEG4, vol, vops};
    // Each 800-byte packet holds 0.1 s at 8000 one-byte samples a second, matching the 1/10 s
    // packet timestamps.
    const StreamSpec ulaw{AV_CODEC_ID_PCM_MULAW, {}, std::vector<std::string>(6, std::string(800, '\x7f'))};
    // Start-code units with no extradata; each key packet carries its own parameter-set units
    // ahead of the slice.
    std::vector<std::string> annexB;
    for (int i = 0; i < 6; ++i)
        annexB.push_back(i % 3 == 0
                             ? std::string("\x00\x00\x00\x01\x67\x42\x00\x1e\x00\x00\x00\x01\x68\xce\x3c\x80"
                                           "\x00\x00\x00\x01\x65\x88\x84\x00",
                                           24)
                             : std::string("\x00\x00\x00\x01\x41\x9a\x02", 7));
    const StreamSpec h264AnnexB{AV_CODEC_ID_H264, {}, annexB};
    Seeds seeds;
    // A seed is the extension index byte followed by the file's bytes.
    auto add = [&seeds](std::size_t extension, std::string bytes) {
        if (!bytes.empty()) seeds.push_back(std::string(1, char(extension)) + bytes);
    };
    add(0, Mux("mp4", h264Mp4, &aac));
    add(1, Mux("avi", mpeg4, &ulaw));
    // The muxer is named "mpegts" while the file takes index 2, whose extension is "ts".
    add(2, Mux("mpegts", h264AnnexB, nullptr));
    add(3, Mux("matroska", h264Mp4, &aac));
    // A bare stream made by concatenating the start-code packets, with no container, read under
    // the "h264" extension.
    std::string raw;
    for (const std::string& p : annexB) raw += p;
    add(5, raw);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The name has the recording-name form, with the same instant that the seek times below are
    // built from.
    const std::string path =
        kestrel::fuzz::PrivateFolder() + "/1_20260317_081500." + kExtensions[data[0] % kExtensionCount];
    if (!kestrel::fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)))
        return 0;
    std::unique_ptr<RecordingFile> file = RecordingFile::open(path);
    if (!file) return 0;
    uint32_t first = 0, last = 0;
    // Its result is not checked; the call is made only to exercise it.
    file->range(&first, &last);
    // Read a bounded number of frames, with a seek of every kind on the way.
    static constexpr int32_t kModes[] = {PPI_SEEK_FIRST, PPI_SEEK_LAST, PPI_SEEK_NEXT_KEY, PPI_SEEK_PREV_KEY,
                                         PPI_SEEK_TIME};
    // At most 200 frames, with a seek at i = 39, 79, 119, 159 and 199 using modes FIRST, LAST,
    // NEXT_KEY, PREV_KEY and TIME by (i / 40) % 5. The time is 08:15:00 plus i * 10 ms, so i = 199
    // seeks to 08:15:01.990.
    for (int i = 0; i < 200; ++i) {
        const Frame* next = file->peek();
        if (!next) break;
        // A frame's declared length must equal its payload, and a frame that peek returned must be
        // taken.
        if (next->header.dataLength != next->payload.size()) std::abort();
        if (!file->take()) std::abort();
        if (i % 40 == 39) {
            SystemTime at = systemTimeFromWall(*makeWallMs(2026, 3, 17, 8, 15, 0) + i * 10);
            file->seek(kModes[(i / 40) % 5], &at);
        }
    }
    return 0;
}
