// kestrel-mkrec run as a program: a tiny archive across midnight, decoded back with libavformat and
// libavcodec. Every frame must carry its own wall-clock time in the barcode, key frames must fall on the
// second, and the same options must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "barcode.h"
#include "child_process.h"
#include "decoder_environment.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;

// kestrel-mkrec run with the arguments: its exit code and what it wrote to standard error.
kestrel::test::ProgramResult runMkrec(std::vector<std::string> args) {
    args.insert(args.begin(), kestrel::test::BinFile("kestrel-mkrec"));
    return kestrel::test::RunProgram(std::move(args),
                                     kestrel::test::ChildOptions().Err(kestrel::test::Stream::Capture));
}

// Reads the file as raw bytes, so two files can be compared byte for byte.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists regular files as paths relative to root, sorted, so two trees written under different
// roots compare equal and the order never depends on directory iteration; directories themselves
// are left out.
std::vector<std::string> filesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// One decoded video picture: its time in milliseconds from the stream's start, its key flag, and
// what was read from its pixels.
struct DecodedFrame {
    int64_t ptsMs = 0;
    bool key = false;
    BarcodeReading barcode;      // read from the decoded luma plane
    BarcodeReading paneBarcode;  // read after scaling to a 140 x 112 B,G,R,x pane
    // The luma sample at the picture's centre, e.g. row 60, column 80 for 160 x 120; the object
    // test compares it with 200.
    int centreLuma = 0;
};

struct DecodedFile {
    std::string videoCodec;
    std::string audioCodec;
    // Stays -1 when the container reports no duration.
    int64_t durationMs = -1;
    std::vector<DecodedFrame> frames;
    // H.264/HEVC in Annex-B form (ts, avi): packets flagged key, and packets holding an IDR picture.
    int keyPackets = 0;
    int idrPackets = 0;
};

// Whether an Annex-B packet holds an IDR picture (H.264 NAL type 5; HEVC 19 or 20).
bool holdsIdrPicture(const AVPacket* packet, AVCodecID codec) {
    const uint8_t* data = packet->data;
    // i + 3 < size keeps the header byte after a 00 00 01 start code inside the packet; a
    // four-byte start code 00 00 00 01 is found through its last three bytes.
    for (int i = 0; i + 3 < packet->size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t header = data[i + 3];
        // H.264 keeps the NAL type in the low five bits: 0x65 & 0x1F = 5. HEVC keeps it in bits 1
        // to 6: 0x26 >> 1 = 19 and 0x28 >> 1 = 20, the two IDR types.
        if (codec == AV_CODEC_ID_H264 && (header & 0x1F) == 5) return true;
        if (codec == AV_CODEC_ID_HEVC && ((header >> 1) & 0x3F) >= 19 && ((header >> 1) & 0x3F) <= 20)
            return true;
    }
    return false;
}

// Deleters for unique_ptr: the libav free calls take a pointer to the pointer, so each deleter
// passes the address of its own parameter copy.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

void readFrame(const AVFrame* frame, const AVStream* stream, DecodedFile& file) {
    DecodedFrame decoded;
    const int64_t pts = frame->best_effort_timestamp;
    // Shifted by the stream's start time, so the first frame reads 0 even when the container's
    // clock starts later: time base 1/90000, start 126000 and pts 135000 give 9000 ticks, 100 ms.
    decoded.ptsMs = av_rescale_q(pts - (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time),
                                 stream->time_base, {1, 1000});
    decoded.key = frame->key_frame != 0;
    decoded.barcode =
        readBarcode(frame->data[0], frame->width, frame->height, frame->linesize[0], BarcodePixels::Luma8);
    decoded.centreLuma =
        frame->data[0][static_cast<ptrdiff_t>(frame->height / 2) * frame->linesize[0] + frame->width / 2];
    const int paneWidth = 140, paneHeight = 112;
    // The scaler is built from each frame's own size and pixel format, so any decoded format
    // reaches the same 140 x 112 four-byte layout the second barcode reading expects.
    std::unique_ptr<SwsContext, SwsFreer> sws(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), paneWidth,
                       paneHeight, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
    // Four bytes per pixel in one plane; the other plane pointers and strides stay null and zero.
    std::vector<uint8_t> pane(static_cast<size_t>(paneWidth) * paneHeight * 4);
    uint8_t* dst[4] = {pane.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {paneWidth * 4, 0, 0, 0};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    decoded.paneBarcode =
        readBarcode(pane.data(), paneWidth, paneHeight, paneWidth * 4, BarcodePixels::Bgrx32);
    file.frames.push_back(decoded);
}

DecodedFile decodeFile(const fs::path& path) {
    DecodedFile file;
    AVFormatContext* raw = nullptr;
    // Each early return hands back what has been filled so far, so the test then fails on codec
    // names, duration or frame count.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return file;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return file;
    const int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoIndex < 0) return file;
    // Only the audio stream's codec name is kept; its packets are never decoded.
    if (audioIndex >= 0) file.audioCodec = avcodec_get_name(format->streams[audioIndex]->codecpar->codec_id);
    const AVStream* stream = format->streams[videoIndex];
    file.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
    // The container's duration, which readers take as the end of the recording.
    if (format->duration != AV_NOPTS_VALUE)
        file.durationMs = av_rescale(format->duration, 1000, AV_TIME_BASE);
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    // Carries the stream's size, format and codec setup from the container into the decoder before
    // it is opened.
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return file;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    // One packet can give zero or several pictures, since the decoder may hold some back for
    // reordering, so every ready picture is taken after each packet and unreferenced before the
    // frame is reused.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            readFrame(frame.get(), stream, file);
            av_frame_unref(frame.get());
        }
    };
    const AVCodecID codecId = stream->codecpar->codec_id;
    // ts and avi carry Annex-B packets; mp4 and mkv length-prefixed ones.
    const std::string_view demuxer = format->iformat->name;
    // In mp4 and mkv the packets are length-prefixed, where a start-code scan would misread the
    // lengths; there both counters stay 0 and the equality check in the format test holds
    // trivially.
    const bool annexB = (codecId == AV_CODEC_ID_H264 || codecId == AV_CODEC_ID_HEVC) &&
                        (demuxer == "mpegts" || demuxer == "avi");
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoIndex && annexB) {
            file.keyPackets += (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
            file.idrPackets += holdsIdrPicture(packet.get(), codecId) ? 1 : 0;
        }
        // Packets of other streams, such as audio, are only released; a packet the decoder refuses
        // is skipped without draining.
        if (packet->stream_index == videoIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // Sending null puts the decoder into flushing, and the last drain collects the pictures it
    // still held.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return file;
}

class GeneratedArchive : public testing::Test {
protected:
    static constexpr int kFps = 10;

    // Builds one archive for the whole suite; the process id in the directory name keeps
    // concurrent runs apart, and leftovers of an earlier run with the same id are removed first.
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("kestrel-mkrec-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Two channels; 23:59:58 to 00:00:03: a 3-second file across midnight and a 2-second one after;
        // the object shows from 00:00:01 on.
        const auto made = runMkrec(archiveArgs(root_ / "a"));
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // Used by the setup and by the byte comparison, so both runs get the same options apart from
    // the output directory.
    static std::vector<std::string> archiveArgs(const fs::path& out) {
        return {"--out",   out.string(), "--channels",     "2",
                "--day",   "2026-12-16", "--from",         "23:59:58",
                "--to",    "00:00:03",   "--file-seconds", "3",
                "--size",  "160x120",    "--fps",          std::to_string(kFps),
                "--types", "S,A",        "--motion",       "00:00:01",
                "--audio", "--quiet"};
    }

    // Shared by every test of the suite: set in SetUpTestSuite and removed in TearDownTestSuite.
    static inline fs::path root_;
};

TEST_F(GeneratedArchive, NamesFilesByChannelDayBeginAndType) {
    // The second file begins at 00:00:01, straight after the first one's three seconds from
    // 23:59:58, and lies in the next day's folder.
    EXPECT_EQ(filesUnder(root_ / "a"), (std::vector<std::string>{
                                           "CH01/20261216/CH01_20261216_235958_S.mp4",
                                           "CH01/20261217/CH01_20261217_000001_A.mp4",
                                           "CH02/20261216/CH02_20261216_235958_S.mp4",
                                           "CH02/20261217/CH02_20261217_000001_A.mp4",
                                       }));
}

TEST_F(GeneratedArchive, EveryFrameCarriesItsTimeAndKeyFramesFallOnTheSecond) {
    struct Expected {
        const char* path;
        int channel;
        int firstSecondOfDay;
        int seconds;
    };
    // 86398 is 23:59:58, so the first file crosses midnight; the second starts at second 1 of the
    // next day.
    for (const Expected e : {Expected{"CH01/20261216/CH01_20261216_235958_S.mp4", 1, 86398, 3},
                             Expected{"CH02/20261217/CH02_20261217_000001_A.mp4", 2, 1, 2}}) {
        SCOPED_TRACE(e.path);
        const DecodedFile file = decodeFile(root_ / "a" / e.path);
        EXPECT_EQ(file.videoCodec, "h264");
        EXPECT_EQ(file.audioCodec, "aac");
        EXPECT_EQ(file.durationMs, e.seconds * 1000);
        ASSERT_EQ(file.frames.size(), static_cast<size_t>(e.seconds * kFps));
        for (size_t n = 0; n < file.frames.size(); ++n) {
            const DecodedFrame& frame = file.frames[n];
            SCOPED_TRACE(testing::Message() << "frame " << n);
            // Frame n lies n / kFps seconds after the file's first second, modulo a day: frame 25
            // of the first file gives (86398 + 2) % 86400 = 0, with ptsMs 2500 and frame 5 of that
            // second.
            const int second = (e.firstSecondOfDay + static_cast<int>(n) / kFps) % 86400;
            EXPECT_EQ(frame.ptsMs, static_cast<int64_t>(n) * 1000 / kFps);
            // A key frame at each whole second: frames 0, 10 and 20.
            EXPECT_EQ(frame.key, n % kFps == 0);
            // Both the full-size luma reading and the one taken after scaling to the pane must
            // give the same time, frame number and channel.
            for (const BarcodeReading& reading : {frame.barcode, frame.paneBarcode}) {
                EXPECT_TRUE(reading.valid);
                EXPECT_EQ(reading.secondsOfDay, second);
                EXPECT_EQ(reading.frame, static_cast<int>(n) % kFps);
                EXPECT_EQ(reading.channel, e.channel);
            }
        }
    }
}

TEST_F(GeneratedArchive, ObjectAppearsAtTheMotionTimeAndStays) {
    const DecodedFile before = decodeFile(root_ / "a" / "CH01/20261216/CH01_20261216_235958_S.mp4");
    const DecodedFile after = decodeFile(root_ / "a" / "CH01/20261217/CH01_20261217_000001_A.mp4");
    // The first file ends at 00:00:01, where the object appears, so each of its 30 frames should
    // have a dark centre and each frame of the second file a bright one.
    ASSERT_EQ(before.frames.size(), 3u * kFps);
    ASSERT_FALSE(after.frames.empty());
    for (const DecodedFrame& frame : before.frames)
        EXPECT_LT(frame.centreLuma, 200) << frame.barcode.secondsOfDay << "." << frame.barcode.frame;
    for (const DecodedFrame& frame : after.frames)
        EXPECT_GT(frame.centreLuma, 200) << frame.barcode.secondsOfDay << "." << frame.barcode.frame;
}

TEST_F(GeneratedArchive, SameOptionsGiveTheSameBytes) {
    // One encoder at a time instead of one per processor: the bytes must not depend on scheduling.
    std::vector<std::string> args = archiveArgs(root_ / "b");
    args.insert(args.end(), {"--jobs", "1"});
    const auto made = runMkrec(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::string> files = filesUnder(root_ / "a");
    // The file lists are compared first, so the byte comparison below covers every file of both
    // trees.
    ASSERT_EQ(filesUnder(root_ / "b"), files);
    for (const std::string& file : files)
        EXPECT_TRUE(readAll(root_ / "a" / file) == readAll(root_ / "b" / file)) << file;
}

TEST_F(GeneratedArchive, BadOptionsEndWithAMessageAndNoFiles) {
    // Zero frames per second is refused: exit code 2, a message naming the option, and no output
    // directory created.
    const auto refused = runMkrec({"--out", (root_ / "c").string(), "--fps", "0"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--fps"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "c"));
}

// Every codec in a container that carries it: the decoder and the plug-in read them all.
struct Format {
    const char* codec;
    const char* container;
    const char* decodedCodec;
    const char* audioCodec;
    // Whether every decoded frame must be a key frame, as for MJPEG, whose pictures are each coded
    // on their own.
    bool everyFrameKey;
};

class GeneratedFormats : public testing::TestWithParam<Format> {};

TEST_P(GeneratedFormats, DecodeWithTimeAndKeyFrames) {
    const Format f = GetParam();
    // One directory per process, codec and container, so the instances never share output.
    const fs::path out = fs::temp_directory_path() / ("kestrel-mkrec-format-" + std::to_string(getpid()) +
                                                      "-" + f.codec + "-" + f.container);
    fs::remove_all(out);
    const auto made =
        runMkrec({"--out",    out.string(), "--channels",  "1",         "--from",  "12:00:00",      "--to",
                  "12:00:04", "--size",     "96x64",       "--fps",     "8",       "--gop-seconds", "2",
                  "--codec",  f.codec,      "--container", f.container, "--audio", "--quiet"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The run sets no --types, and the expected name carries no type letter, only the container as
    // extension.
    const std::string name = std::string("CH01/20261216/CH01_20261216_120000.") + f.container;
    ASSERT_EQ(filesUnder(out), std::vector<std::string>{name});
    const DecodedFile file = decodeFile(out / name);
    EXPECT_EQ(file.videoCodec, f.decodedCodec);
    EXPECT_EQ(file.audioCodec, f.audioCodec);
    // 12:00:00 to 12:00:04 is four seconds.
    EXPECT_EQ(file.durationMs, 4000);
    // Key frames of H.264 and HEVC are IDR pictures, so decoding can start at any of them.
    EXPECT_EQ(file.idrPackets, file.keyPackets);
    // Four seconds at 8 fps give 32 frames, 1000 / 8 = 125 ms apart.
    ASSERT_EQ(file.frames.size(), 32u);
    for (size_t n = 0; n < file.frames.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        EXPECT_EQ(file.frames[n].ptsMs, static_cast<int64_t>(n) * 125);
        // Two seconds at 8 fps put key frames at 0 and 16.
        EXPECT_EQ(file.frames[n].key, f.everyFrameKey || n % 16 == 0)
            << "--gop-seconds 2: a key frame every 2 s";
        EXPECT_TRUE(file.frames[n].barcode.valid);
        // 12:00:00 is second 43200 of the day; frame 17 reads 43202 and frame 1 of that second.
        EXPECT_EQ(file.frames[n].barcode.secondsOfDay, 43200 + static_cast<int>(n) / 8);
        EXPECT_EQ(file.frames[n].barcode.frame, static_cast<int>(n) % 8);
    }
    // Removed only when every assertion above passed; a later run clears a leftover directory
    // before writing.
    fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Table, GeneratedFormats,
                         testing::Values(Format{"h264", "ts", "h264", "aac", false},
                                         Format{"hevc", "ts", "hevc", "aac", false},
                                         Format{"h264", "mkv", "h264", "aac", false},
                                         Format{"h264", "avi", "h264", "pcm_mulaw", false},
                                         Format{"hevc", "mkv", "hevc", "aac", false},
                                         Format{"hevc", "avi", "hevc", "pcm_mulaw", false},
                                         Format{"mjpeg", "avi", "mjpeg", "pcm_mulaw", true},
                                         Format{"mpeg4", "mp4", "mpeg4", "aac", false}),
                         [](const testing::TestParamInfo<Format>& info) {
                             // Names each instance by codec and container, e.g. h264_ts.
                             return std::string(info.param.codec) + "_" + info.param.container;
                         });

}  // namespace
