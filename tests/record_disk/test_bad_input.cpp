// The frame entry points' contract, and files that are damaged or no recordings at all: each gets a
// clear answer, and reading or seeking one always ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "disk_fixtures.h"
#include "disk_source.h"

namespace kestrel::disk {
namespace {

namespace fs = std::filesystem;

// One recording with audio: 4 s of 10 frames per second, a key frame every second.
fs::path sampleRecording(const std::string& container) {
    const fs::path folder = disk_test::sharedFixture("sample-" + container + "-v1", [&](const fs::path& out) {
        return disk_test::makeRecordings(out, {"--channels", "1", "--day", "2026-12-16", "--from", "08:00:00",
                                               "--to", "08:00:04", "--file-seconds", "4", "--size", "96x64",
                                               "--fps", "10", "--audio", "--container", container});
    });
    return folder.empty() ? fs::path() : disk_test::onlyRecording(folder);
}

TEST(FrameContractTest, ReadFrameConsumesWhateverHappensToTheCopy) {
    const fs::path recording = sampleRecording("mp4");
    ASSERT_FALSE(recording.empty());
    DiskSource source;
    constexpr int32_t channel = 3;
    // One mebibyte, which the read at the end of this block relies on to hold a whole frame of
    // this 96x64 recording.
    std::vector<uint8_t> buffer(1 << 20);
    // Starts at 99 so that the check below proves a failed read writes 0 into length rather than
    // leaving it as it was.
    uint32_t length = 99;

    // Nothing open on the channel: every call fails.
    FrameHeader header{};
    EXPECT_FALSE(source.fileIsOpen(channel));
    EXPECT_FALSE(source.filePeek(channel, &header));
    EXPECT_FALSE(source.fileRead(channel, buffer.data(), uint32_t(buffer.size()), &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(source.fileSeek(channel, PPI_SEEK_FIRST, nullptr));
    EXPECT_FALSE(source.fileClose(channel));
    // The fixture covers 08:00:00 to 08:00:04, so the test expects this 09:00:00 name in the same
    // folder to fail to open.
    EXPECT_FALSE(source.fileOpen(channel, (recording.parent_path() / "CH01_20261216_090000.mp4").string()));

    ASSERT_TRUE(source.fileOpen(channel, recording.string()));
    EXPECT_TRUE(source.fileIsOpen(channel));
    // A null header pointer fails even when a file is open on the channel.
    EXPECT_FALSE(source.filePeek(channel, nullptr));

    // Peek does not move; a null buffer consumes the frame and succeeds.
    FrameHeader first{}, again{};
    ASSERT_TRUE(source.filePeek(channel, &first));
    ASSERT_TRUE(source.filePeek(channel, &again));
    EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
    // A null buffer with size 0 still moves past the first frame; the peek that follows shows a
    // different header.
    EXPECT_TRUE(source.fileRead(channel, nullptr, 0, &length));

    // Too small by one byte: consumed, not copied, failed. Exactly large enough: copied.
    FrameHeader next{};
    ASSERT_TRUE(source.filePeek(channel, &next));
    EXPECT_NE(std::memcmp(&first, &next, sizeof first), 0);
    std::fill(buffer.begin(), buffer.end(), 0xee);
    // The buffer is one byte short of header plus payload; with a dataLength of 500 it holds
    // PPI_FRAME_HEADER_SIZE + 499 bytes.
    EXPECT_FALSE(
        source.fileRead(channel, buffer.data(), PPI_FRAME_HEADER_SIZE + next.dataLength - 1, &length));
    // The 0xee fill is untouched, so nothing was copied; the next peek shows that the frame was
    // still consumed.
    EXPECT_EQ(buffer[0], 0xee);
    FrameHeader third{};
    ASSERT_TRUE(source.filePeek(channel, &third));
    EXPECT_NE(std::memcmp(&next, &third, sizeof next), 0);
    ASSERT_TRUE(source.fileRead(channel, buffer.data(), PPI_FRAME_HEADER_SIZE + third.dataLength, &length));
    EXPECT_EQ(length, PPI_FRAME_HEADER_SIZE + third.dataLength);
    // A successful read puts the header first in the buffer, byte for byte as the peek returned
    // it, and reports header plus payload as its length.
    EXPECT_EQ(std::memcmp(buffer.data(), &third, PPI_FRAME_HEADER_SIZE), 0);
    // A null length pointer is accepted.
    EXPECT_TRUE(source.fileRead(channel, buffer.data(), uint32_t(buffer.size()), nullptr));

    // One open file per channel: another open replaces it; another channel is independent.
    ASSERT_TRUE(source.fileOpen(channel, recording.string()));
    // Opening the same path again restarts at the first frame instead of keeping the old read
    // position.
    ASSERT_TRUE(source.filePeek(channel, &again));
    EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
    EXPECT_FALSE(source.fileIsOpen(channel + 1));
    EXPECT_TRUE(source.fileClose(channel));
    EXPECT_FALSE(source.fileIsOpen(channel));
    // After the close, peeks fail again, as they did before the first open.
    EXPECT_FALSE(source.filePeek(channel, &header));
}

// One bad-file case: the extension of name picks the container of the good recording it is built
// from, and opens is the fileOpen result the test expects.
struct BadFile {
    const char* name;
    // Writes the file at path (named like a recording) from a good recording of that container.
    void (*make)(const fs::path& path, const fs::path& good);
    bool opens;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const BadFile& f, std::ostream* os) { *os << f.name; }

// Overwrites the bytes between the fractions from and to of the file with low bytes of mt19937
// output. A fixed seed gives the same damage on every run. A 10000-byte file with 0.3 and 0.6 has
// bytes 3000 to 5999 replaced.
std::string damaged(const fs::path& good, double from, double to, uint32_t seed) {
    std::string bytes = disk_test::readFile(good);
    std::mt19937 random(seed);
    for (size_t i = size_t(double(bytes.size()) * from); i < size_t(double(bytes.size()) * to); ++i)
        bytes[i] = char(random());
    return bytes;
}

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, ClearOutcomeAndNoHang) {
    const BadFile& bad = GetParam();
    // Takes the text after the dot, so "noise-inside.mp4" gives "mp4".
    const std::string container = fs::path(bad.name).extension().string().substr(1);
    const fs::path good = sampleRecording(container);
    ASSERT_FALSE(good.empty());
    disk_test::ScratchFolder folder;
    const fs::path path = folder.path() / ("CH01_20261216_080000." + container);
    bad.make(path, good);

    DiskSource source;
    // Fails both when a file expected to open is refused and when one expected to be refused
    // opens.
    ASSERT_EQ(source.fileOpen(1, path.string()), bad.opens);
    if (!bad.opens) {
        EXPECT_FALSE(source.fileIsOpen(1));
        return;
    }
    // Reading ends, every seek mode returns, and reading ends again.
    auto readToEnd = [&] {
        std::vector<uint8_t> buffer(1 << 20);
        uint32_t length = 0;
        int frames = 0;
        // Far more frames than 4 s of video and audio can hold. If the assertion fires it returns
        // only from the lambda, which ends the reading and marks the test failed.
        while (source.fileRead(1, buffer.data(), uint32_t(buffer.size()), &length))
            ASSERT_LT(++frames, 10000);
    };
    readToEnd();
    // 08:00:02 on the recording's day, inside its range.
    const SystemTime time{2026, 12, 0, 16, 8, 0, 2, 0};
    // PREV_KEY and FIRST come back after other seeks, so modes run from several positions and not
    // only from the end. The seek's result is ignored: any outcome is accepted on a damaged file,
    // provided it returns.
    for (int32_t mode : {PPI_SEEK_FIRST, PPI_SEEK_LAST, PPI_SEEK_PREV_KEY, PPI_SEEK_NEXT_KEY, PPI_SEEK_TIME,
                         PPI_SEEK_PREV_KEY, PPI_SEEK_FIRST}) {
        source.fileSeek(1, mode, &time);
        FrameHeader header{};
        // Anything still at the read position must claim no more payload than the 1 MiB buffer
        // that readToEnd reads into.
        if (source.filePeek(1, &header)) {
            EXPECT_LE(header.dataLength, 1u << 20);
        }
    }
    readToEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFile{"fifo.mp4", [](const fs::path& p, const fs::path&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                false},
        BadFile{"device.ts", [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/zero", p); },
                false},
        BadFile{"folder.mp4", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, false},
        BadFile{"text.mp4",
                [](const fs::path& p, const fs::path&) { disk_test::writeFile(p, "not video\n"); }, false},
        BadFile{"empty.mkv", [](const fs::path& p, const fs::path&) { disk_test::writeFile(p, ""); }, false},
        // A playlist or concat list must not make the demuxer open the file (or address) it names.
        BadFile{"playlist.ts",
                [](const fs::path& p, const fs::path& good) {
                    // An HLS playlist that names the good recording by its full path; the case
                    // expects the open to fail instead of reading through the playlist.
                    disk_test::writeFile(p, "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\n" + good.string() +
                                                "\n#EXT-X-ENDLIST\n");
                },
                false},
        BadFile{"concat.mp4",
                [](const fs::path& p, const fs::path& good) {
                    // An ffconcat list that names the good recording; the case expects it to be
                    // refused as well.
                    disk_test::writeFile(p, "ffconcat version 1.0\nfile '" + good.string() + "'\n");
                },
                false},
        BadFile{"audio-only.mkv",
                [](const fs::path& p, const fs::path& good) {
                    // Copies only the audio stream. A file with no video is expected to be
                    // refused.
                    ASSERT_TRUE(
                        disk_test::ffmpeg({"-i", good.string(), "-map", "0:a", "-c", "copy", p.string()}));
                },
                false},
        BadFile{"truncated.ts",
                [](const fs::path& p, const fs::path& good) {
                    const std::string bytes = disk_test::readFile(good);
                    // Keeps a little over the first half. A cut transport stream still opens, and
                    // the read loop must end where its data stops.
                    disk_test::writeFile(p, bytes.substr(0, bytes.size() / 2 + 77));
                },
                true},
        BadFile{"truncated.mkv",
                [](const fs::path& p, const fs::path& good) {
                    const std::string bytes = disk_test::readFile(good);
                    disk_test::writeFile(p, bytes.substr(0, bytes.size() / 2 + 77));
                },
                true},
        BadFile{"noise-inside.ts",
                [](const fs::path& p, const fs::path& good) {
                    // Each noise case uses its own range and seed; this one fills 30 % to 60 %
                    // with seed 1.
                    disk_test::writeFile(p, damaged(good, 0.3, 0.6, 1));
                },
                true},
        BadFile{"noise-inside.mp4",
                [](const fs::path& p, const fs::path& good) {
                    // The MP4 case damages a wider span, from 20 % to 70 %.
                    disk_test::writeFile(p, damaged(good, 0.2, 0.7, 2));
                },
                true},
        BadFile{"noise-inside.avi",
                [](const fs::path& p,
                   const fs::path& good) { disk_test::writeFile(p, damaged(good, 0.3, 0.5, 3)); },
                true},
        BadFile{"noise-inside.mkv",
                [](const fs::path& p,
                   const fs::path& good) { disk_test::writeFile(p, damaged(good, 0.3, 0.5, 4)); },
                true}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
        // Parameter names in gtest may hold only letters, digits and underscores, so
        // "noise-inside.mp4" becomes "noise_inside_mp4".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '.' || c == '-') c = '_';
        return name;
    });

TEST(BadFileTest, TruncatedMp4EndsEarlyOrIsRefused) {
    const fs::path good = sampleRecording("mp4");
    ASSERT_FALSE(good.empty());
    disk_test::ScratchFolder folder;
    const std::string bytes = disk_test::readFile(good);
    DiskSource source;
    // Cut anywhere: before the index the file is refused, after it the frames end where the data does.
    for (size_t cut : {size_t(0), bytes.size() / 4, bytes.size() / 2, bytes.size() - 100}) {
        // Every round rewrites the same path, and the same source opens channel 1 again, which
        // replaces the file from the round before.
        const fs::path path = folder.path() / "CH01_20261216_080000.mp4";
        disk_test::writeFile(path, bytes.substr(0, cut));
        // A refused cut is accepted, and only files that open are read.
        if (!source.fileOpen(1, path.string())) continue;
        std::vector<uint8_t> buffer(1 << 20);
        uint32_t length = 0;
        int frames = 0;
        while (source.fileRead(1, buffer.data(), uint32_t(buffer.size()), &length)) ASSERT_LT(++frames, 1000);
        // Once any frame has been read, seeking back to the first frame must succeed. A file that
        // opened but gave no frames may fail the seek.
        EXPECT_TRUE(source.fileSeek(1, PPI_SEEK_FIRST, nullptr) || frames == 0);
    }
}

}  // namespace
}  // namespace kestrel::disk
