// The native and MP4 export formats. Native: copies equal their sources byte for byte (checked with
// sha256sum as well), a name in use gets -2 and is never touched, a stopped copy leaves no file with the
// final name and no temporary one. MP4, on generated recordings of every codec kestrel-mkrec makes and a
// span starting inside a group of pictures: ffprobe reads every frame of the span, the first frame that
// the ffmpeg command line shows (edit list honoured) carries the barcode of the span's first second,
// the caption of each second reads its wall-clock time, and the video packets are the source's bytes.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "barcode.h"
#include "child_process.h"
#include "conversion_worker.h"
#include "export_format.h"
#include "generated_archive.h"
#include "mp4_remux.h"
#include "native_copy.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel::export_tool;
using kestrel::test::ChildOptions;
using kestrel::test::RunProgram;
using kestrel::test::Stream;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string Sha256Sum(const fs::path& file) {
    const auto result = RunProgram({"sha256sum", "-b", file.string()},
                                   ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Capture));
    return result.exitCode == 0 ? result.out.substr(0, 64) : "sha256sum failed: " + result.err;
}

void WriteRandom(const fs::path& file, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(FormatDestination, NamesPerFormatAndNeverAnExistingOne) {
    const std::set<std::string> existing = {"/out/a.mp4", "/out/a-2.mp4", "/out/b.avi", "/out/c.mp4",
                                            "/out/noext"};
    const auto exists = [&](const std::string& path) { return existing.count(path) != 0; };
    struct Case {
        ExportFormat format;
        const char* fileName;
        const char* expected;
    };
    const Case cases[] = {
        {ExportFormat::Native, "a.mp4", "/out/a-3.mp4"},   {ExportFormat::Native, "d.mkv", "/out/d.mkv"},
        {ExportFormat::Native, "noext", "/out/noext-2"},   {ExportFormat::Native, "x.y.ts", "/out/x.y.ts"},
        {ExportFormat::Native, ".hidden", "/out/.hidden"}, {ExportFormat::Mp4, "c.mkv", "/out/c-2.mp4"},
        {ExportFormat::Mp4, "e.ts", "/out/e.mp4"},         {ExportFormat::Mp4, "a.avi", "/out/a-3.mp4"},
        {ExportFormat::Avi, "b.mp4", "/out/b-2.avi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDestination(c.format, "/out", c.fileName, exists), c.expected)
            << FormatName(c.format) << " " << c.fileName;
    for (ExportFormat format : {ExportFormat::Avi, ExportFormat::Native, ExportFormat::Mp4})
        EXPECT_EQ(ParseFormat(FormatName(format)), format);
    EXPECT_FALSE(ParseFormat("AVI"));
}

TEST(NativeCopy, CopiesEqualTheirSourcesAndStateTheirHash) {
    kestrel::test::TempFolder folder("kestrel-native");
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, kNativeCopyBlock, kNativeCopyBlock * 2 + 3}) {
        SCOPED_TRACE(size);
        const fs::path source = folder.Path() / ("source-" + std::to_string(size) + ".mp4");
        const fs::path out = folder.Path() / ("out-" + std::to_string(size));
        fs::create_directory(out);
        WriteRandom(source, size, static_cast<unsigned>(size));
        std::vector<std::uint64_t> progress;
        FormatControl control;
        control.progress = [&](std::uint64_t bytes) { progress.push_back(bytes); };
        const FormatOutcome outcome =
            NativeCopy(source.string(), (out / source.filename()).string(), control);
        EXPECT_EQ(outcome.result, FormatResult::Complete) << outcome.error;
        EXPECT_TRUE(outcome.written);
        EXPECT_EQ(Slurp(out / source.filename()), Slurp(source));
        EXPECT_EQ(outcome.sourceSha256, Sha256Sum(source));
        EXPECT_EQ(Names(out), (std::set<std::string>{source.filename().string()}));  // no temporary left
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), size);
    }
}

TEST(NativeCopy, AStopOrAnExistingNameLeavesNoFileWithTheFinalName) {
    kestrel::test::TempFolder folder("kestrel-native-stop");
    const fs::path source = folder.Path() / "CH01.mp4";
    WriteRandom(source, kNativeCopyBlock * 3, 7);
    const fs::path out = folder.Path() / "out";
    fs::create_directory(out);

    // Stopped after the first block, and stopped while the copy is read back.
    for (int stopAfter : {1, 4}) {
        int asked = 0;
        FormatControl control;
        control.stopped = [&] { return ++asked > stopAfter; };
        const FormatOutcome outcome = NativeCopy(source.string(), (out / "CH01.mp4").string(), control);
        EXPECT_EQ(outcome.result, FormatResult::Stopped) << stopAfter;
        EXPECT_FALSE(outcome.written);
        EXPECT_TRUE(Names(out).empty()) << stopAfter;
    }

    // A name in use is refused and its file kept as it was.
    std::ofstream(out / "CH01.mp4") << "someone else's";
    const FormatOutcome refused = NativeCopy(source.string(), (out / "CH01.mp4").string(), {});
    EXPECT_EQ(refused.result, FormatResult::NotStarted);
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(Slurp(out / "CH01.mp4"), "someone else's");

    // A missing source starts nothing.
    const FormatOutcome missing =
        NativeCopy((folder.Path() / "gone.mp4").string(), (out / "gone.mp4").string(), {});
    EXPECT_EQ(missing.result, FormatResult::NotStarted);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_EQ(Names(out), (std::set<std::string>{"CH01.mp4"}));
}

class Collector : public ConversionListener {
public:
    void OnFile(const std::string&) override {}
    void OnProgress(std::uint64_t) override {}
    void OnFinished(const ConversionSummary&) override {}
};

// Through the worker: the clashing name gets -2, the rows carry the sources' hashes, no trailer is added.
TEST(NativeCopy, TheWorkerGivesAClashingNameMinusTwo) {
    kestrel::test::TempFolder folder("kestrel-native-worker");
    const fs::path sources = folder.Path() / "a";
    const fs::path out = folder.Path() / "out";
    fs::create_directories(sources);
    fs::create_directories(out);
    WriteRandom(sources / "CH01_080000.mp4", 5000, 1);
    WriteRandom(sources / "CH02_080000.mp4", 6000, 2);
    std::ofstream(out / "CH01_080000.mp4") << "kept";
    std::vector<ExportItem> rows(2);
    rows[0].path = (sources / "CH01_080000.mp4").string();
    rows[1].path = (sources / "CH02_080000.mp4").string();
    Collector listener;
    ConversionWorker worker(rows, out.string(), folder.Path().string(), {},
                            std::make_shared<SteadyWorkerClock>(), listener);
    worker.SetFormat({ExportFormat::Native, [](const ExportItem& row, const std::string& destination,
                                               const FormatControl& control) {
                          return NativeCopy(row.path, destination, control);
                      }});
    const ConversionSummary summary = worker.Run();
    EXPECT_TRUE(summary.incomplete.empty());
    EXPECT_EQ(summary.format, ExportFormat::Native);
    EXPECT_EQ(Slurp(out / "CH01_080000.mp4"), "kept");
    EXPECT_EQ(Slurp(out / "CH01_080000-2.mp4"), Slurp(rows[0].path));
    EXPECT_EQ(Slurp(out / "CH02_080000.mp4"), Slurp(rows[1].path));
    ASSERT_EQ(summary.rows.size(), 2u);
    EXPECT_EQ(summary.rows[0].destination, (out / "CH01_080000-2.mp4").string());
    EXPECT_EQ(summary.rows[0].sourceSha256, Sha256Sum(rows[0].path));
    EXPECT_EQ(summary.rows[1].sourceSha256, Sha256Sum(rows[1].path));
}

// ---- MP4 ----

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 10;
constexpr int kEightOClock = 8 * 3600;

struct Source {
    const char* name;
    std::vector<std::string> options;
    const char* audio;  // the MP4's audio codec; empty for none
    bool sameFraming;   // the source's packets are length-prefixed as in MP4 (not Annex B)
};

const Source kSources[] = {
    {"h264_mp4_aac", {"--codec", "h264", "--container", "mp4", "--audio"}, "aac", true},
    {"h264_ts", {"--codec", "h264", "--container", "ts"}, "", false},
    {"hevc_mkv", {"--codec", "hevc", "--container", "mkv"}, "", true},
    {"mpeg4_avi_g711", {"--codec", "mpeg4", "--container", "avi", "--audio"}, "aac", true},
    {"mjpeg_mkv", {"--codec", "mjpeg", "--container", "mkv"}, "", true},
};

fs::path OnlyRecording(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("CH", 0) == 0)
            return entry.path();
    return {};
}

kestrel::test::ProgramResult Tool(std::vector<std::string> argv) {
    return RunProgram(std::move(argv), ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Capture));
}

// What ffprobe reads of a file in one run: every video packet (time, key flag, MD5 of its bytes) in
// stream order and, per stream, its codec and the frames it decodes; the container's tags.
struct Probe {
    struct Packet {
        double time = 0;
        bool key = false;
        std::string md5;
    };
    std::vector<Packet> video;
    std::vector<std::string> codecs;  // "video:h264", ...
    int videoFrames = -1;
    std::string tags;
    std::string errors;
};

Probe ProbeFile(const fs::path& file, bool countFrames) {
    std::vector<std::string> argv{"ffprobe",
                                  "-v",
                                  "error",
                                  "-show_data_hash",
                                  "md5",
                                  "-show_entries",
                                  "packet=codec_type,pts_time,flags,data_hash:stream=codec_type,codec_name,"
                                  "nb_read_frames:format_tags=creation_time,title",
                                  "-of",
                                  "default"};
    if (countFrames) argv.push_back("-count_frames");
    argv.push_back(file.string());
    const auto result = Tool(argv);
    Probe probe;
    probe.errors = result.err;
    std::istringstream lines(result.out);
    std::string type;
    std::string codec;
    int frames = -1;
    Probe::Packet packet;
    for (std::string line; std::getline(lines, line);) {
        if (line == "[/PACKET]" && type == "video") probe.video.push_back(packet);
        if (line == "[/STREAM]") {
            probe.codecs.push_back(type + ":" + codec);
            if (type == "video") probe.videoFrames = frames;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_type") {
            type = value;
        } else if (key == "pts_time") {
            packet.time = std::atof(value.c_str());
        } else if (key == "flags") {
            packet.key = value.find('K') != std::string::npos;
        } else if (key == "data_hash") {
            packet.md5 = value;
        } else if (key == "codec_name") {
            codec = value;
        } else if (key == "nb_read_frames") {
            frames = std::atoi(value.c_str());
        } else if (key.rfind("TAG:", 0) == 0) {
            probe.tags += line + "\n";
        }
    }
    return probe;
}

// The first picture the ffmpeg command line shows (grey) and the captions as SubRip, in one run.
struct Shown {
    std::string firstPicture;
    std::string captions;
    std::string errors;
};

Shown ShownBy(const fs::path& file, const fs::path& folder) {
    const fs::path captions = folder / (file.stem().string() + ".srt");
    const auto result =
        Tool({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-frames:v", "1", "-f",
              "rawvideo", "-pix_fmt", "gray", "-", "-map", "0:s:0", "-f", "srt", captions.string()});
    return {result.out, Slurp(captions), result.err};
}

class Mp4Export : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        archives_ = new std::vector<std::unique_ptr<kestrel::test::GeneratedArchive>>();
        for (const Source& source : kSources) {
            auto archive =
                std::make_unique<kestrel::test::GeneratedArchive>(std::string("mp4-") + source.name);
            // Key frames at 0 and 2 s: a span from 1 s starts inside the first group.
            std::vector<std::string> options{
                "--channels", "1",        "--day",          "2026-12-16", "--from", "08:00:00",
                "--to",       "08:00:04", "--file-seconds", "4",          "--size", "160x120",
                "--fps",      "10",       "--gop-seconds",  "2",          "--jobs", "1"};
            options.insert(options.end(), source.options.begin(), source.options.end());
            ASSERT_TRUE(archive->Generate(options)) << archive->Errors();
            archives_->push_back(std::move(archive));
        }
    }
    static void TearDownTestSuite() {
        delete archives_;
        archives_ = nullptr;
    }
    void SetUp() override {
        // Two hours east of UTC, so that the captions' and the creation time's zones are seen to differ.
        env_.Set("TZ", "EET-2");
        tzset();
    }
    void TearDown() override {
        env_.Restore();
        tzset();
    }
    static fs::path Recording(std::size_t i) { return OnlyRecording((*archives_)[i]->Path()); }
    // The instant of 2026-12-16 at `second` of the day, local time.
    static std::int64_t Instant(int second) {
        std::tm fields{};
        fields.tm_year = 2026 - 1900;
        fields.tm_mon = 11;
        fields.tm_mday = 16;
        fields.tm_sec = second;
        fields.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&fields));
    }

    kestrel::test::ScopedEnv env_;
    kestrel::test::TempFolder out_{"kestrel-mp4-out"};
    static std::vector<std::unique_ptr<kestrel::test::GeneratedArchive>>* archives_;
};
std::vector<std::unique_ptr<kestrel::test::GeneratedArchive>>* Mp4Export::archives_ = nullptr;

// The caption shown from `second` on, without the markup of its style.
std::string CaptionAt(const std::string& srt, int second) {
    char start[32];
    std::snprintf(start, sizeof start, "00:00:%02d,000 -->", second);
    const std::size_t at = srt.find(start);
    if (at == std::string::npos) return "no caption at " + std::to_string(second) + " in: " + srt;
    std::string caption;
    bool markup = false;
    for (std::size_t i = srt.find('\n', at) + 1; i < srt.size() && srt[i] != '\n'; ++i) {
        const char c = srt[i];
        if (c == '<') markup = true;
        if (!markup) caption += c;
        if (c == '>') markup = false;
    }
    return caption;
}

TEST_F(Mp4Export, EveryCodecTrimmedToTheFrameWithItsPacketsAndTimes) {
    for (std::size_t i = 0; i < std::size(kSources); ++i) {
        const Source& source = kSources[i];
        SCOPED_TRACE(source.name);
        const fs::path input = Recording(i);
        ASSERT_FALSE(input.empty());
        Mp4Request request;
        request.source = input.string();
        request.recordingBegin = Instant(kEightOClock);
        request.spanBegin = Instant(kEightOClock + 1);
        request.spanEnd = Instant(kEightOClock + 3);
        request.channel = 3;
        request.channelName = "Gate";
        const fs::path output = out_.Path() / (std::string(source.name) + ".mp4");
        const FormatOutcome outcome = Mp4Remux(request, output.string(), {});
        ASSERT_EQ(outcome.result, FormatResult::Complete) << outcome.error;
        EXPECT_TRUE(outcome.written);

        // Every frame of the two seconds, and the audio as MP4 carries it.
        const Probe written = ProbeFile(output, true);
        EXPECT_EQ(written.videoFrames, 2 * kFps) << written.errors;
        std::vector<std::string> audio;
        for (const std::string& codec : written.codecs)
            if (codec.rfind("audio:", 0) == 0) audio.push_back(codec.substr(6));
        EXPECT_EQ(audio, std::string(source.audio).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{source.audio});
        EXPECT_NE(written.tags.find("creation_time=2026-12-16T06:00:01"), std::string::npos) << written.tags;
        EXPECT_NE(written.tags.find("title=Channel 3 Gate, 2026-12-16 08:00:01 +0200"), std::string::npos)
            << written.tags;

        // The first frame shown is the first of 08:00:01, though its group may begin earlier; the
        // caption of each second reads its wall-clock time with the zone's offset.
        const Shown shown = ShownBy(output, out_.Path());
        ASSERT_EQ(shown.firstPicture.size(), static_cast<std::size_t>(kWidth * kHeight)) << shown.errors;
        const BarcodeReading reading =
            readBarcode(reinterpret_cast<const uint8_t*>(shown.firstPicture.data()), kWidth, kHeight, kWidth,
                        BarcodePixels::Luma8);
        EXPECT_TRUE(reading.valid);
        EXPECT_EQ(reading.secondsOfDay, kEightOClock + 1);
        EXPECT_EQ(reading.frame, 0);
        EXPECT_EQ(CaptionAt(shown.captions, 0), "2026-12-16 08:00:01 +0200");
        EXPECT_EQ(CaptionAt(shown.captions, 1), "2026-12-16 08:00:02 +0200");

        // No re-encode: the MP4's packets are the source's from the last key frame at or before 08:00:01
        // up to the last frame before 08:00:03, byte for byte (compared where both frame them alike).
        const Probe original = ProbeFile(input, false);
        std::size_t first = 0;
        std::size_t end = 0;
        for (std::size_t p = 0; p < original.video.size(); ++p) {
            if (original.video[p].key && original.video[p].time <= 1.0 + 1e-6) first = p;
            if (original.video[p].time < 3.0 - 1e-6) end = p + 1;
        }
        ASSERT_EQ(written.video.size(), end - first);
        EXPECT_TRUE(written.video.front().key);
        EXPECT_NEAR(written.video.front().time, original.video[first].time - 1.0, 1e-3);
        if (source.sameFraming) {
            for (std::size_t p = 0; p < written.video.size(); ++p)
                EXPECT_EQ(written.video[p].md5, original.video[first + p].md5) << p;
        }
    }
}

// A stop part-way keeps a playable MP4 of what was written; a name in use is never replaced.
TEST_F(Mp4Export, AStopKeepsAPlayableFileAndAnExistingNameIsKept) {
    const fs::path input = Recording(0);
    Mp4Request request;
    request.source = input.string();
    request.recordingBegin = Instant(kEightOClock);
    const fs::path output = out_.Path() / "stopped.mp4";
    int packets = 0;
    FormatControl control;
    control.stopped = [&] { return ++packets > 25; };
    const FormatOutcome stopped = Mp4Remux(request, output.string(), control);
    EXPECT_EQ(stopped.result, FormatResult::Stopped);
    ASSERT_TRUE(stopped.written);
    const Probe probe = ProbeFile(output, true);
    EXPECT_GT(probe.videoFrames, 0) << probe.errors;
    EXPECT_LT(probe.videoFrames, 4 * kFps);

    const std::string before = Slurp(output);
    const FormatOutcome refused = Mp4Remux(request, output.string(), {});
    EXPECT_EQ(refused.result, FormatResult::NotStarted);
    EXPECT_EQ(Slurp(output), before);
    EXPECT_EQ(Names(out_.Path()), (std::set<std::string>{"stopped.mp4"}));
}

}  // namespace
