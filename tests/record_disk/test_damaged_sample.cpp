// One damaged entry in an MP4's index hides no more than the samples up to the next key frame: a sample
// size is corrected from its chunk, a chunk that cannot be read is passed by resuming at the next key
// frame; the plug-in says so once and counts it, and the time barcode goes on to the file's end.
// A transport stream is read on past damage from the next key frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>

#include "disk_fixtures.h"
#include "recording_file.h"

namespace kestrel::disk {
namespace {

namespace fs = std::filesystem;

// A recording opened and read to its end: the file (null when it did not open), its video frames as
// blocks for the decoder, and what the reader said on stderr meanwhile.
struct TakenVideo {
    std::unique_ptr<RecordingFile> file;
    std::vector<disk_test::FrameBlock> video;
    std::string said;
};

TakenVideo TakeVideo(const fs::path& path) {
    TakenVideo taken;
    ::testing::internal::CaptureStderr();
    taken.file = RecordingFile::open(path.string());
    while (std::optional<Frame> frame = taken.file ? taken.file->take() : std::nullopt) {
        if (!frame->video) continue;
        disk_test::FrameBlock block;
        block.header = frame->header;
        block.bytes.resize(PPI_FRAME_HEADER_SIZE);
        std::memcpy(block.bytes.data(), &frame->header, PPI_FRAME_HEADER_SIZE);
        block.bytes.insert(block.bytes.end(), frame->payload.begin(), frame->payload.end());
        taken.video.push_back(std::move(block));
    }
    taken.said = ::testing::internal::GetCapturedStderr();
    return taken;
}

// 6 s at 10 frames per second, a key frame every second; with audio, so that the video lies in
// several chunks whose offsets the damage does not touch.
fs::path intactRecording() {
    const fs::path folder = disk_test::sharedFixture("damaged-sample-source-v1", [](const fs::path& out) {
        return disk_test::makeRecordings(
            out, {"--channels", "1", "--day", "2026-12-16", "--from", "08:00:00", "--to", "08:00:06",
                  "--file-seconds", "6", "--size", "96x64", "--fps", "10", "--audio", "--container", "mp4"});
    });
    return folder.empty() ? fs::path() : disk_test::onlyRecording(folder);
}

uint32_t ReadU32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// The offset of the first box of this type on the path below [begin, end), or npos.
size_t FindBox(const std::string& bytes, size_t begin, size_t end, const std::vector<std::string>& path,
               size_t depth = 0) {
    for (size_t at = begin; at + 8 <= end;) {
        const size_t size = ReadU32(bytes, at);
        if (size < 8 || at + size > end) return std::string::npos;
        if (bytes.compare(at + 4, 4, path[depth]) == 0) {
            if (depth + 1 == path.size()) return at;
            const size_t found = FindBox(bytes, at + 8, at + size, path, depth + 1);
            if (found != std::string::npos) return found;
        }
        at += size;
    }
    return std::string::npos;
}

void WriteU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
}

// The first track's (the video's) sample table.
size_t VideoTable(const std::string& bytes, const char* type) {
    return FindBox(bytes, 0, bytes.size(), {"moov", "trak", "mdia", "minf", "stbl", type});
}

// Writes value into entry `entry` of the video's sample-size table.
void PatchSampleSize(std::string& bytes, uint32_t entry, uint32_t value) {
    const size_t stsz = VideoTable(bytes, "stsz");
    ASSERT_NE(stsz, std::string::npos);
    ASSERT_EQ(ReadU32(bytes, stsz + 12), 0u) << "one size for all samples";
    ASSERT_GT(ReadU32(bytes, stsz + 16), entry);
    WriteU32(bytes, stsz + 20 + 4 * entry, value);
}

// Points the video chunk that holds sample `entry` past the end of the file; firstLost is the chunk's
// first sample.
void PatchChunkOffset(std::string& bytes, uint32_t entry, uint32_t& firstLost) {
    const size_t stsc = VideoTable(bytes, "stsc"), stco = VideoTable(bytes, "stco");
    ASSERT_NE(stsc, std::string::npos);
    ASSERT_NE(stco, std::string::npos);
    const uint32_t runs = ReadU32(bytes, stsc + 12);
    uint32_t chunk = 0, first = 0;  // from 0
    for (uint32_t run = 0; run < runs; ++run) {
        const uint32_t runFirst = ReadU32(bytes, stsc + 16 + 12 * run) - 1;
        const uint32_t perChunk = ReadU32(bytes, stsc + 20 + 12 * run);
        const uint32_t runEnd = run + 1 < runs ? ReadU32(bytes, stsc + 16 + 12 * (run + 1)) - 1 : UINT32_MAX;
        for (chunk = runFirst; chunk < runEnd && perChunk > 0; ++chunk, first += perChunk)
            if (entry < first + perChunk) {
                WriteU32(bytes, stco + 16 + 4 * chunk, uint32_t(bytes.size()) + 4096);
                firstLost = first;
                return;
            }
    }
    FAIL() << "no chunk holds sample " << entry;
}

// One damaged entry of the index, at the key frame of 08:00:01 (sample 10).
struct Damage {
    const char* name;
    // Damages the file; a damage that loses samples sets the first one lost.
    void (*patch)(std::string& bytes, uint32_t& firstLost);
    bool lost;         // whether samples are lost up to the key frame at 08:00:02 or every one is read
    const char* said;  // what the plug-in says of the file, behind its name
};

class DamagedSampleTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSampleTest, HidesNoMoreThanTheSamplesUpToTheNextKeyFrame) {
    const fs::path intact = intactRecording();
    ASSERT_FALSE(intact.empty()) << "fixture not generated";
    disk_test::ScratchFolder scratch;
    const fs::path damaged = scratch.path() / intact.filename();
    std::string bytes = disk_test::readFile(intact);
    uint32_t firstLost = 0;
    ASSERT_NO_FATAL_FAILURE(GetParam().patch(bytes, firstLost));
    disk_test::writeFile(damaged, bytes);

    auto [file, video, said] = TakeVideo(damaged);
    ASSERT_TRUE(file) << said;

    // Every frame, or those before the lost ones and then from the key frame at 08:00:02 to the end.
    std::vector<int64_t> times;
    for (const auto& block : video) times.push_back(block.header.timestamp);
    std::vector<int64_t> expected;
    for (int64_t ms = 0; ms < 6000; ms += 100)
        if (!GetParam().lost || ms < firstLost * 100 || ms >= 2000) expected.push_back(ms);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(file->damagedSpots(), 1);
    // Said once, in the plug-in's own line (the demuxer may log on its own).
    const std::string line = "ppiRecordDisk: " + damaged.string() + GetParam().said;
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("ppiRecordDisk:"), said.rfind("ppiRecordDisk:")) << said;

    // The pictures behind the damage decode and their barcode seconds go on to the end.
    disk_test::Decoder decoder(PPI_CODEC_H264);
    const std::vector<BarcodeReading> readings = decoder.decodeSequence(video);
    std::vector<int> seconds;
    for (const BarcodeReading& reading : readings)
        if (reading.valid && (seconds.empty() || seconds.back() != reading.secondsOfDay))
            seconds.push_back(reading.secondsOfDay);
    const int eight = 8 * 3600;
    std::vector<int> expectedSeconds;
    for (int second = 0; second < 6; ++second)
        if (!GetParam().lost || second != 1) expectedSeconds.push_back(eight + second);
    EXPECT_EQ(seconds, expectedSeconds);
}

constexpr const char* kRepaired =
    " has a damaged index: 1 sample size(s) read as their chunks give them, the first "
    "of track 1 at sample 10";

// A size above the demuxer's limit (it would stop its index there), one that the file cannot hold, one
// that runs into the samples behind it: each is corrected from its chunk and nothing is lost. A chunk
// that lies past the end cannot be read: reading resumes at the next key frame.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSampleTest,
    ::testing::Values(
        Damage{"size_above_limit", [](std::string& b, uint32_t&) { PatchSampleSize(b, 10, 0x7fffffffu); },
               false, kRepaired},
        Damage{"size_past_the_file", [](std::string& b, uint32_t&) { PatchSampleSize(b, 10, 0x3ffffff0u); },
               false, kRepaired},
        Damage{"size_into_the_next_samples",
               [](std::string& b, uint32_t&) { PatchSampleSize(b, 10, 0x00ffffffu); }, false, kRepaired},
        Damage{"chunk_past_the_file",
               [](std::string& b, uint32_t& firstLost) { PatchChunkOffset(b, 10, firstLost); }, true,
               " is damaged after 08:00:01"}),
    [](const auto& info) { return std::string(info.param.name); });

// Random values written over the video's sample tables: whatever the index says, the file opens or is
// refused, and reading it ends.
TEST(DamagedIndexTest, AnyDamageToTheSampleTablesStillEnds) {
    const fs::path intact = intactRecording();
    ASSERT_FALSE(intact.empty()) << "fixture not generated";
    const std::string intactBytes = disk_test::readFile(intact);
    std::vector<std::pair<size_t, size_t>> tables;  // payload ranges of stsz, stsc, stco
    for (const char* type : {"stsz", "stsc", "stco"}) {
        const size_t at = VideoTable(intactBytes, type);
        ASSERT_NE(at, std::string::npos) << type;
        tables.emplace_back(at + 8, at + ReadU32(intactBytes, at));
    }
    disk_test::ScratchFolder scratch;
    const fs::path damaged = scratch.path() / intact.filename();
    std::mt19937 random(20261216);
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 40; ++round) {
        std::string bytes = intactBytes;
        for (int patch = 0; patch < 1 + round % 3; ++patch) {
            const auto& [begin, end] = tables[random() % tables.size()];
            WriteU32(bytes, begin + random() % (end - begin - 4), uint32_t(random()));
        }
        disk_test::writeFile(damaged, bytes);
        const auto file = RecordingFile::open(damaged.string());
        int frames = 0;
        while (file && frames < 10000 && file->take()) ++frames;
        EXPECT_LT(frames, 10000) << "round " << round;
    }
    ::testing::internal::GetCapturedStderr();
}

// A transport stream whose second and third quarters are swapped (timestamps jump forward, back and
// forward again, and the demuxer flags the packets at the seams as corrupt) is read on past each seam from
// the next key frame: every second of the file still shows, none is sought past or cut off.
TEST(DamagedStreamTest, TransportStreamIsReadOnPastSwappedQuarters) {
    const fs::path folder = disk_test::sharedFixture("damaged-stream-source-v1", [](const fs::path& out) {
        return disk_test::makeRecordings(
            out, {"--channels", "1", "--day", "2026-12-16", "--from", "08:00:00", "--to", "08:00:08",
                  "--file-seconds", "8", "--size", "96x64", "--fps", "10", "--container", "ts"});
    });
    ASSERT_FALSE(folder.empty()) << "fixture not generated";
    const fs::path intact = disk_test::onlyRecording(folder);
    const std::string bytes = disk_test::readFile(intact);
    const size_t quarter = bytes.size() / 4 - bytes.size() / 4 % 188;
    disk_test::ScratchFolder scratch;
    const fs::path damaged = scratch.path() / intact.filename();
    disk_test::writeFile(damaged, bytes.substr(0, quarter) + bytes.substr(2 * quarter, quarter) +
                                      bytes.substr(quarter, quarter) + bytes.substr(3 * quarter));
    auto [file, video, said] = TakeVideo(damaged);
    ASSERT_TRUE(file) << said;
    disk_test::Decoder decoder(PPI_CODEC_H264);
    std::set<int> seconds;
    for (const BarcodeReading& reading : decoder.decodeSequence(video))
        if (reading.valid) seconds.insert(reading.secondsOfDay - 8 * 3600);
    EXPECT_EQ(seconds, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7})) << said;
}

}  // namespace
}  // namespace kestrel::disk
