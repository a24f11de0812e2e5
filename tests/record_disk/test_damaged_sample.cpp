// One damaged entry in an MP4's sample-size table hides only the samples up to the next key frame:
// reading resumes there, says so once and counts it, and the time barcode goes on to the file's end.
#include <gtest/gtest.h>

#include <cstring>

#include "disk_fixtures.h"
#include "recording_file.h"

namespace kestrel::disk {
namespace {

namespace fs = std::filesystem;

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

// Writes value into entry `entry` of the first track's (the video's) sample-size table.
void PatchSampleSize(std::string& bytes, uint32_t entry, uint32_t value) {
    const size_t stsz = FindBox(bytes, 0, bytes.size(), {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
    ASSERT_NE(stsz, std::string::npos);
    ASSERT_EQ(ReadU32(bytes, stsz + 12), 0u) << "one size for all samples";
    ASSERT_GT(ReadU32(bytes, stsz + 16), entry);
    for (int i = 0; i < 4; ++i) bytes[stsz + 20 + 4 * entry + i] = char(value >> (24 - 8 * i));
}

struct Damage {
    const char* name;
    uint32_t size;
    const char* said;  // where the plug-in says the damage is
};

class DamagedSampleTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSampleTest, ReadingResumesAtTheNextKeyFrame) {
    const fs::path intact = intactRecording();
    ASSERT_FALSE(intact.empty()) << "fixture not generated";
    disk_test::ScratchFolder scratch;
    const fs::path damaged = scratch.path() / intact.filename();
    std::string bytes = disk_test::readFile(intact);
    PatchSampleSize(bytes, 10, GetParam().size);  // the key frame at 08:00:01
    disk_test::writeFile(damaged, bytes);

    const auto file = RecordingFile::open(damaged.string());
    ASSERT_TRUE(file);
    std::vector<disk_test::FrameBlock> video;
    ::testing::internal::CaptureStderr();
    while (std::optional<Frame> frame = file->take()) {
        if (!frame->video) continue;
        disk_test::FrameBlock block;
        block.header = frame->header;
        block.bytes.resize(PPI_FRAME_HEADER_SIZE);
        std::memcpy(block.bytes.data(), &frame->header, PPI_FRAME_HEADER_SIZE);
        block.bytes.insert(block.bytes.end(), frame->payload.begin(), frame->payload.end());
        video.push_back(std::move(block));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();

    // 08:00:00.0-0.9, then from the key frame at 08:00:02 to the end: the second in between is lost.
    std::vector<int64_t> times;
    for (const auto& block : video) times.push_back(block.header.timestamp);
    std::vector<int64_t> expected;
    for (int64_t ms = 0; ms < 6000; ms += 100)
        if (ms < 1000 || ms >= 2000) expected.push_back(ms);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(file->damagedSpots(), 1);
    // Said once, in the plug-in's own line (the demuxer may log on its own).
    const std::string line = "ppiRecordDisk: " + damaged.string() + " is damaged " + GetParam().said;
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
    EXPECT_EQ(seconds, (std::vector<int>{eight, eight + 2, eight + 3, eight + 4, eight + 5}));
}

// A size the demuxer takes but the file cannot hold, so the read fails; and one that runs the picture
// into the samples behind it, so it comes out cut short.
INSTANTIATE_TEST_SUITE_P(Table, DamagedSampleTest,
                         ::testing::Values(Damage{"read_fails", 0x3ffffff0u, "after 08:00:00.900"},
                                           Damage{"cut_short", 0x00ffffffu, "at 08:00:01.000"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::disk
