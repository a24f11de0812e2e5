// Frames of one recording: order, clock, in-band decoder setup, every seek mode and bad files. Seeks are
// proved twice: by the header's wall-clock time and by the time barcode of the picture, decoded alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "disk_fixtures.h"
#include "disk_source.h"
#include "recording_file.h"

namespace kestrel::disk {
namespace {

using disk_test::FrameBlock;
namespace fs = std::filesystem;

constexpr int64_t kBeginMsOfDay = 8 * 3'600'000;  // every file begins at 08:00:00
constexpr int kVideoFrames = 40;                  // 4 s at 10 frames per second, a key frame per second

struct Format {
    const char* name;
    const char* container;
    const char* codec;
    bool audio;
    uint32_t videoCode;
    uint32_t audioCode;
    const char* rewrap;  // ffmpeg output format to rewrap into, with its extension; null: as generated
    const char* extension;
    int keyEveryMs = 1000;
    // False for the one file made by ffmpeg alone (its MPEG-PS demuxer misreads the tiny barcode
    // pictures as MP3 audio): its frames are checked by their headers only.
    bool barcode = true;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

fs::path recordingOf(const Format& f) {
    const std::string name = std::string("frames-") + f.name + "-v2";
    const fs::path folder = disk_test::sharedFixture(name, [&](const fs::path& out) {
        std::vector<std::string> options{
            "--channels", "1",        "--day",          "2026-12-16", "--from",  "08:00:00",
            "--to",       "08:00:04", "--file-seconds", "4",          "--size",  "96x64",
            "--fps",      "10",       "--container",    f.container,  "--codec", f.codec};
        if (f.audio) options.push_back("--audio");
        if (!f.barcode)
            return disk_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-t", "4", "-c:v",
                                      "libx264", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0", "-bf",
                                      "0", "-f", f.rewrap,
                                      (out / ("CH01_20261216_080000." + std::string(f.extension))).string()});
        if (!f.rewrap) return disk_test::makeRecordings(out, options);
        const fs::path source = out / "source";
        if (!disk_test::makeRecordings(source, options)) return false;
        const fs::path generated = disk_test::onlyRecording(source);
        const fs::path target = out / (generated.stem().string() + "." + f.extension);
        const bool ok = disk_test::ffmpeg(
            {"-i", generated.string(), "-map", "0:v", "-c", "copy", "-f", f.rewrap, target.string()});
        fs::remove_all(source);
        return ok;
    });
    return folder.empty() ? fs::path() : disk_test::onlyRecording(folder);
}

class FramesTest : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        path_ = recordingOf(GetParam());
        ASSERT_FALSE(path_.empty()) << "fixture not generated";
        ASSERT_TRUE(source_.fileOpen(kChannel, path_));
    }

    std::optional<FrameBlock> read() {
        FrameBlock block;
        block.bytes.resize(4 << 20);
        uint32_t length = 0;
        if (!source_.fileRead(kChannel, block.bytes.data(), uint32_t(block.bytes.size()), &length)) return {};
        block.bytes.resize(length);
        std::memcpy(&block.header, block.bytes.data(), sizeof block.header);
        return block;
    }

    // The next video frame, consuming audio frames before it; its time from the file's start, or -1.
    int64_t nextVideoMs() {
        FrameHeader header{};
        while (source_.filePeek(kChannel, &header)) {
            if (header.type != PPI_FRAME_AUDIO) return header.timestamp;
            read();
        }
        return -1;
    }

    void readVideoFrames(int count) {
        while (count > 0) {
            const auto block = read();
            ASSERT_TRUE(block);
            if (block->header.type != PPI_FRAME_AUDIO) --count;
        }
    }

    // The frame at the read position is a key frame that decodes alone, showing the time its header says.
    void expectKeyFrameShowsItsTime(int64_t ms) {
        FrameHeader peeked{};
        ASSERT_TRUE(source_.filePeek(kChannel, &peeked));
        ASSERT_EQ(peeked.type, PPI_FRAME_VIDEO_KEY) << "at " << ms;
        ASSERT_EQ(peeked.timestamp, ms);
        const auto block = read();
        ASSERT_TRUE(block);
        EXPECT_EQ(std::memcmp(&block->header, &peeked, sizeof peeked), 0);
        EXPECT_EQ(disk_test::headerMsOfDay(block->header), kBeginMsOfDay + ms);
        if (!GetParam().barcode) return;
        disk_test::Decoder decoder(GetParam().videoCode);
        const BarcodeReading reading = decoder.decodeVideo(*block);
        ASSERT_TRUE(reading.valid) << "key frame at " << ms << " does not decode alone";
        EXPECT_EQ(reading.secondsOfDay * 1000LL + reading.frame * 100, kBeginMsOfDay + ms);
    }

    bool seek(int32_t mode, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
        SystemTime time{2026, 12, 0, 16, uint16_t(hour), uint16_t(minute), uint16_t(second), uint16_t(ms)};
        return source_.fileSeek(kChannel, mode, mode == PPI_SEEK_TIME ? &time : nullptr);
    }

    static constexpr int32_t kChannel = 7;
    fs::path path_;
    DiskSource source_;
};

TEST_P(FramesTest, EveryFrameInOrderWithItsClockAndDecoderSetupInBand) {
    const Format& format = GetParam();
    std::vector<FrameBlock> video;
    std::optional<FrameBlock> firstAudio;
    int audioFrames = 0;
    while (const auto block = read()) {
        const FrameHeader& h = block->header;
        EXPECT_EQ(block->bytes.size(), PPI_FRAME_HEADER_SIZE + h.dataLength);
        EXPECT_EQ(h.year, 2026);
        EXPECT_EQ(h.month, 12);
        EXPECT_EQ(h.day, 16);
        if (h.type == PPI_FRAME_AUDIO) {
            EXPECT_EQ(h.codec, format.audioCode);
            EXPECT_EQ(h.sampleRate, 8000u);
            EXPECT_EQ(h.audioChannels, 1);
            if (!firstAudio) firstAudio = block;
            ++audioFrames;
            continue;
        }
        EXPECT_EQ(h.codec, format.videoCode);
        EXPECT_EQ(h.width, 96);
        EXPECT_EQ(h.height, 64);
        EXPECT_EQ(disk_test::headerMsOfDay(h), kBeginMsOfDay + h.timestamp);
        const bool key = h.timestamp % format.keyEveryMs == 0;
        EXPECT_EQ(h.type, key ? PPI_FRAME_VIDEO_KEY : PPI_FRAME_VIDEO) << "at " << h.timestamp;
        EXPECT_EQ(h.flags & PPI_FLAG_KEY_FRAME, key ? PPI_FLAG_KEY_FRAME : 0);
        video.push_back(*block);
    }
    ASSERT_EQ(int(video.size()), kVideoFrames);
    for (int i = 0; i < kVideoFrames; ++i) EXPECT_EQ(video[size_t(i)].header.timestamp, uint32_t(i * 100));

    // One decoder over the whole file shows every picture at the time its header says.
    if (!format.barcode) return;
    disk_test::Decoder decoder(format.videoCode);
    const auto readings = decoder.decodeSequence(video);
    ASSERT_EQ(readings.size(), video.size());
    for (size_t i = 0; i < readings.size(); ++i) {
        ASSERT_TRUE(readings[i].valid) << "picture " << i;
        EXPECT_EQ(readings[i].secondsOfDay * 1000LL + readings[i].frame * 100,
                  disk_test::headerMsOfDay(video[i].header));
    }
    if (format.audio) {
        EXPECT_GT(audioFrames, 4);
        disk_test::Decoder audioDecoder(format.audioCode);
        EXPECT_GT(audioDecoder.decodeAudio(*firstAudio), 0) << "audio does not decode on its own";
    } else {
        EXPECT_EQ(audioFrames, 0);
    }
}

TEST_P(FramesTest, SeekModesLandWhereTheDecodeChannelNeedsThem) {
    const int64_t every = GetParam().keyEveryMs;
    const int64_t lastFrame = (kVideoFrames - 1) * 100;
    auto keyAtOrBefore = [&](int64_t ms) { return std::clamp<int64_t>(ms, 0, lastFrame) / every * every; };

    // To a wall-clock time: the key frame at or before it.
    EXPECT_TRUE(seek(PPI_SEEK_TIME, 8, 0, 2, 500));
    int64_t next = keyAtOrBefore(2500);
    expectKeyFrameShowsItsTime(next);
    readVideoFrames(2);
    next += 300;
    // Previous key: strictly before the next frame to read, step by step down to the first.
    while (next > 0) {
        ASSERT_TRUE(seek(PPI_SEEK_PREV_KEY)) << "before " << next;
        next = keyAtOrBefore(next - 1);
        ASSERT_EQ(nextVideoMs(), next);
    }
    // At the first key frame there is none before: 0, and the position stays.
    EXPECT_FALSE(seek(PPI_SEEK_PREV_KEY));
    expectKeyFrameShowsItsTime(0);

    // Next key: at or after the next frame to read.
    readVideoFrames(1);
    EXPECT_TRUE(seek(PPI_SEEK_NEXT_KEY));
    const int64_t nextKey = (200 + every - 1) / every * every;
    EXPECT_EQ(nextVideoMs(), nextKey);
    EXPECT_TRUE(seek(PPI_SEEK_NEXT_KEY));  // already on one: stays
    expectKeyFrameShowsItsTime(nextKey);
    EXPECT_TRUE(seek(PPI_SEEK_PREV_KEY));  // the key frame just read
    expectKeyFrameShowsItsTime(nextKey);

    // Last frame, the end, and backward from the end.
    EXPECT_TRUE(seek(PPI_SEEK_LAST));
    EXPECT_EQ(nextVideoMs(), lastFrame);
    while (read()) {
    }
    EXPECT_FALSE(seek(PPI_SEEK_NEXT_KEY));
    FrameHeader header{};
    EXPECT_FALSE(source_.filePeek(kChannel, &header));
    EXPECT_TRUE(seek(PPI_SEEK_PREV_KEY));
    expectKeyFrameShowsItsTime(keyAtOrBefore(lastFrame));
    EXPECT_TRUE(seek(PPI_SEEK_FIRST));  // the first frame of the file, which may be audio
    EXPECT_EQ(nextVideoMs(), 0);
    expectKeyFrameShowsItsTime(0);

    // Times before, exactly on, between and after the frames of the recording.
    EXPECT_TRUE(seek(PPI_SEEK_TIME, 7, 59, 0));
    expectKeyFrameShowsItsTime(0);
    EXPECT_TRUE(seek(PPI_SEEK_TIME, 8, 0, 3));
    expectKeyFrameShowsItsTime(3000);
    EXPECT_TRUE(seek(PPI_SEEK_TIME, 8, 0, 0, 999));
    expectKeyFrameShowsItsTime(keyAtOrBefore(999));
    EXPECT_TRUE(seek(PPI_SEEK_TIME, 9, 0, 0));
    expectKeyFrameShowsItsTime(keyAtOrBefore(lastFrame));

    // Unused modes and a missing time.
    EXPECT_FALSE(seek(PPI_SEEK_RESERVED2));
    EXPECT_FALSE(seek(PPI_SEEK_RESERVED3));
    EXPECT_FALSE(seek(7));
    EXPECT_FALSE(seek(-1));
    EXPECT_FALSE(source_.fileSeek(kChannel, PPI_SEEK_TIME, nullptr));
}

// A recording the channel closed stays open at hand; opening it again (or going back to its first frame)
// reads exactly what a fresh open reads, whatever was read and sought before.
TEST_P(FramesTest, AReopenedOrRewoundRecordingReadsAsAFreshOpen) {
    std::vector<std::vector<uint8_t>> fresh;
    while (const auto block = read()) fresh.push_back(block->bytes);
    ASSERT_FALSE(fresh.empty());
    const auto readAll = [this] {
        std::vector<std::vector<uint8_t>> frames;
        while (const auto block = read()) frames.push_back(block->bytes);
        return frames;
    };
    ASSERT_TRUE(seek(PPI_SEEK_TIME, 8, 0, 2));
    readVideoFrames(3);
    EXPECT_TRUE(source_.fileClose(kChannel));
    EXPECT_FALSE(source_.fileIsOpen(kChannel));
    EXPECT_EQ(source_.keptRecordings(kChannel), 1u);
    ASSERT_TRUE(source_.fileOpen(kChannel, path_));
    EXPECT_EQ(source_.keptRecordings(kChannel), 0u);
    EXPECT_EQ(readAll(), fresh) << "reopened";

    ASSERT_TRUE(seek(PPI_SEEK_TIME, 8, 0, 3));
    readVideoFrames(2);
    ASSERT_TRUE(seek(PPI_SEEK_FIRST));
    EXPECT_EQ(readAll(), fresh) << "back to the first frame";
}

INSTANTIATE_TEST_SUITE_P(
    Containers, FramesTest,
    ::testing::Values(
        Format{"mp4_h264_aac", "mp4", "h264", true, PPI_CODEC_H264, PPI_CODEC_AAC, nullptr, nullptr},
        Format{"mkv_hevc_aac", "mkv", "hevc", true, PPI_CODEC_HEVC, PPI_CODEC_AAC, nullptr, nullptr},
        Format{"ts_h264_aac", "ts", "h264", true, PPI_CODEC_H264, PPI_CODEC_AAC, nullptr, nullptr},
        Format{"avi_mpeg4_ulaw", "avi", "mpeg4", true, PPI_CODEC_MPEG4, PPI_CODEC_ULAW, nullptr, nullptr},
        Format{"avi_mjpeg", "avi", "mjpeg", false, PPI_CODEC_MJPEG, 0, nullptr, nullptr, 100},
        Format{"ps_h264", "", "", false, PPI_CODEC_H264, 0, "vob", "mpg", 1000, false},
        Format{"raw_h264", "mp4", "h264", false, PPI_CODEC_H264, 0, "h264", "h264"},
        Format{"raw_hevc", "mkv", "hevc", false, PPI_CODEC_HEVC, 0, "hevc", "hevc"}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// Cameras often send H.264 parameter sets once, at the start of a stream: a raw stream with every SPS
// and PPS after the first picture removed.
std::string withParameterSetsOnlyAtStart(const std::string& annexB) {
    std::vector<size_t> starts;  // offsets of the 00 00 01 of each unit
    for (size_t i = 0; i + 3 <= annexB.size(); ++i)
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) starts.push_back(i);
    std::string out = annexB.substr(0, starts.empty() ? annexB.size() : starts[0]);
    bool sawPicture = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : annexB.size();
        const int type = annexB[starts[n] + 3] & 0x1f;
        if (!(sawPicture && (type == 7 || type == 8))) out += annexB.substr(starts[n], end - starts[n]);
        sawPicture = sawPicture || (type >= 1 && type <= 5);
    }
    return out;
}

// The recordings a channel keeps open: at most the bound, only of the day opened last, and never one that
// changed on disk since (a recording still being written grows): that one is opened afresh.
TEST(KeptRecordingsTest, BoundedToTheDayAndNeverStale) {
    const fs::path archive = disk_test::sharedFixture("kept-v1", [](const fs::path& out) {
        return disk_test::makeRecordings(
            out, {"--channels", "1", "--day", "2026-12-16", "--days", "2", "--from", "08:00:00", "--to",
                  "08:00:05", "--file-seconds", "1", "--size", "96x64", "--fps", "10"});
    });
    ASSERT_FALSE(archive.empty());
    const auto recording = [&](const char* day, int second) {
        char name[64];
        std::snprintf(name, sizeof name, "CH01/%s/CH01_%s_08000%d.mp4", day, day, second);
        return (archive / name).string();
    };
    DiskSource source;
    for (int second = 0; second < 5; ++second) {
        ASSERT_TRUE(source.fileOpen(1, recording("20261216", second))) << second;
        EXPECT_EQ(source.keptRecordings(1),
                  std::min<std::size_t>(size_t(second), DiskSource::kKeptRecordings));
    }
    ASSERT_TRUE(source.fileOpen(1, recording("20261216", 3)));  // kept: taken back
    EXPECT_EQ(source.keptRecordings(1), DiskSource::kKeptRecordings);
    ASSERT_TRUE(source.fileOpen(1, recording("20261217", 0)));  // another day: the rest goes
    EXPECT_EQ(source.keptRecordings(1), 0u);
    EXPECT_TRUE(source.fileClose(1));
    EXPECT_EQ(source.keptRecordings(1), 1u);

    // A kept recording replaced on disk by a longer one under the same name: the longer one is read.
    const fs::path longer = recordingOf(
        Format{"mp4_h264_aac", "mp4", "h264", true, PPI_CODEC_H264, PPI_CODEC_AAC, nullptr, nullptr});
    ASSERT_FALSE(longer.empty());
    disk_test::ScratchFolder folder;
    const fs::path path = folder.path() / "CH01_20261216_080000.mp4";
    fs::copy_file(recording("20261216", 0), path);
    const auto lastSecond = [&] {
        uint32_t first = 0, last = 0;
        EXPECT_TRUE(source.fileRange(1, &first, &last));
        return last;
    };
    ASSERT_TRUE(source.fileOpen(1, path.string()));
    EXPECT_EQ(lastSecond(), uint32_t(8 * 3600 + 1));
    EXPECT_TRUE(source.fileClose(1));
    fs::copy_file(longer, path, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(source.fileOpen(1, path.string()));
    EXPECT_EQ(lastSecond(), uint32_t(8 * 3600 + 4));
}

TEST(ParameterSetsTest, KeyFramesOfAStreamThatSendsThemOnceStillDecodeAlone) {
    const Format raw{"raw_h264", "mp4", "h264", false, PPI_CODEC_H264, 0, "h264", "h264"};
    const fs::path full = recordingOf(raw);
    ASSERT_FALSE(full.empty());
    disk_test::ScratchFolder folder;
    const fs::path path = folder.path() / full.filename();
    const std::string bytes = disk_test::readFile(full);
    const std::string stripped = withParameterSetsOnlyAtStart(bytes);
    ASSERT_LT(stripped.size(), bytes.size());
    disk_test::writeFile(path, stripped);

    DiskSource source;
    ASSERT_TRUE(source.fileOpen(1, path.string()));
    const SystemTime time{2026, 12, 0, 16, 8, 0, 2, 0};
    ASSERT_TRUE(source.fileSeek(1, PPI_SEEK_TIME, &time));
    FrameBlock block;
    block.bytes.resize(1 << 20);
    uint32_t length = 0;
    ASSERT_TRUE(source.fileRead(1, block.bytes.data(), uint32_t(block.bytes.size()), &length));
    block.bytes.resize(length);
    std::memcpy(&block.header, block.bytes.data(), sizeof block.header);
    ASSERT_EQ(block.header.type, PPI_FRAME_VIDEO_KEY);
    EXPECT_EQ(block.header.timestamp, 2000u);
    disk_test::Decoder decoder(PPI_CODEC_H264);
    const BarcodeReading reading = decoder.decodeVideo(block);
    ASSERT_TRUE(reading.valid);
    EXPECT_EQ(reading.secondsOfDay, 8 * 3600 + 2);
    EXPECT_EQ(reading.frame, 0);
}

// Raw AAC gets an ADTS header whose length field covers header and payload; a packet that is already
// ADTS passes unchanged; one that starts with the sync word but is too short for a header is raw AAC
// (found by fuzzing: four such bytes went to the decoder as if framed). No configuration, or a frame
// too long for the 13-bit length, is refused.
TEST(AdtsHeaderTest, RawAacIsFramedAndAdtsPassesUnchanged) {
    const std::vector<uint8_t> fields{1, 11, 1};  // AAC LC, 8000 Hz, mono
    struct Case {
        std::vector<uint8_t> packet;
        std::vector<uint8_t> fields;
        bool accepted;
        bool framed;
    };
    const std::vector<uint8_t> adts{0xff, 0xf1, 0x6c, 0x40, 0x01, 0x1f, 0xfc, 0x21};
    const Case cases[] = {
        {{0x21, 0x10, 0x05}, fields, true, true},
        {adts, fields, true, false},
        {adts, {}, true, false},
        {{0xff, 0x8b, 0xff, 0xff}, fields, true, true},
        {{0x21}, {}, false, false},
        {std::vector<uint8_t>(8185, 0x11), fields, false, false},
        {std::vector<uint8_t>(8184, 0x11), fields, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "packet of " << c.packet.size() << " bytes");
        std::vector<uint8_t> payload{9, 9};
        ASSERT_EQ(AacPayloadWithAdts(c.fields, c.packet.data(), c.packet.size(), payload), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(payload.empty());
            continue;
        }
        ASSERT_EQ(payload.size(), c.packet.size() + (c.framed ? 7 : 0));
        EXPECT_TRUE(
            std::equal(c.packet.begin(), c.packet.end(), payload.end() - std::ptrdiff_t(c.packet.size())));
        if (!c.framed) continue;
        EXPECT_EQ(payload[0], 0xff);
        EXPECT_EQ(payload[1], 0xf1);
        EXPECT_EQ(payload[2], 1 << 6 | 11 << 2 | 0);
        const size_t stated = size_t(payload[3] & 3) << 11 | size_t(payload[4]) << 3 | payload[5] >> 5;
        EXPECT_EQ(stated, payload.size());
    }
}

}  // namespace
}  // namespace kestrel::disk
