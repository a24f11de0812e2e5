// The trailer of exported files, checked with the test's own reader (trailer_reader.h), and
// clipexport --verify on good, changed and bare files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "decoder_environment.h"
#include "temp_folder.h"
#include "trailer_reader.h"
#include "watermark.h"

namespace {

namespace fs = std::filesystem;
using kestrel::export_tool::TrailerRandom;
using kestrel::export_tool::WriteWatermark;
using kestrel::test::DecodeTrailer;
using kestrel::test::ReadWholeFile;
using kestrel::test::TrailerMatches;

std::vector<unsigned char> Pattern(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed * 7 + i / 251) & 255);
    return bytes;
}

void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Watermark : public ::testing::Test {
protected:
    kestrel::test::TempFolder folder_{"kestrel-watermark"};
    fs::path File(const std::string& name) const { return folder_.Path() / name; }
};

struct SizeCase {
    std::size_t size;
    std::uint32_t covered;
};

// The covered data is padded with zero bytes to a multiple of 4; a file under 256 bytes gets a trailer
// appended as any other.
TEST_F(Watermark, PadsAndAppendsOneTrailer) {
    const SizeCase cases[] = {{1001, 1004}, {1004, 1004}, {0, 0},
                              {7, 8},       {255, 256},   {4096 * 3 + 2, 4096 * 3 + 4}};
    unsigned seed = 1;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path path = File(std::to_string(c.size) + ".bin");
        const auto original = Pattern(c.size, seed);
        WriteFile(path, original);
        TrailerRandom random(seed++);
        ASSERT_EQ(WriteWatermark(path.string(), random), 1);
        const auto written = ReadWholeFile(path.string());
        ASSERT_EQ(written.size(), c.covered + 256u);
        EXPECT_TRUE(std::equal(original.begin(), original.end(), written.begin()));
        EXPECT_TRUE(std::all_of(written.begin() + c.size, written.begin() + c.covered,
                                [](auto b) { return b == 0; }));
        const auto trailer = DecodeTrailer(written);
        ASSERT_TRUE(trailer);
        EXPECT_EQ(trailer->fields[1], c.covered);
        EXPECT_TRUE(TrailerMatches(written));
    }
}

// The trailer's bytes follow the layout for many seeds: fillers and keys printable (32..125), each key
// different from its character, two zero bytes at the end, and exactly the 44-character text inside.
TEST_F(Watermark, TrailerLayoutForManySeeds) {
    const fs::path path = File("layout");
    for (unsigned seed = 0; seed < 300; ++seed) {
        WriteFile(path, Pattern(1001, seed));
        TrailerRandom random(seed);
        ASSERT_EQ(WriteWatermark(path.string(), random), 1);
        const auto trailer = DecodeTrailer(ReadWholeFile(path.string()));
        ASSERT_TRUE(trailer) << seed;
        const auto& b = trailer->block;
        char expected[64];
        std::snprintf(expected, sizeof expected, "5154565A 000003EC 00000081 %08X 00000000",
                      trailer->fields[3]);
        ASSERT_EQ(trailer->text, expected) << seed;
        const int a = b[1] & 15;
        const int h = b[1] >> 4;
        ASSERT_GE(a, 1);
        ASSERT_LE(a, 15);
        ASSERT_GE(h, 2);
        ASSERT_LE(h, 5);
        ASSERT_EQ(b[0], a + 44 + 32);
        ASSERT_EQ(b[254], 0);
        ASSERT_EQ(b[255], 0);
        for (int i = 2; i < 254; ++i) {
            const bool pairSecond = i >= a + 2 && i < a + 2 + 88 && (i - a - 2) % 2 == 1;
            if (pairSecond) {
                ASSERT_NE(b[i], 0) << seed << " byte " << i;  // the key differs from its character
            } else {
                ASSERT_GE(b[i], 32) << seed << " byte " << i;
                ASSERT_LE(b[i], 125) << seed << " byte " << i;
            }
        }
    }
}

// Watermarking twice replaces the first trailer: one trailer whose covered length is the first one's.
TEST_F(Watermark, SecondWatermarkReplacesTheFirst) {
    const fs::path path = File("twice");
    const auto original = Pattern(1001, 3);
    WriteFile(path, original);
    TrailerRandom first(11);
    TrailerRandom second(12);
    ASSERT_EQ(WriteWatermark(path.string(), first), 1);
    const auto once = ReadWholeFile(path.string());
    ASSERT_EQ(WriteWatermark(path.string(), second), 1);
    const auto twice = ReadWholeFile(path.string());
    ASSERT_EQ(twice.size(), 1260u);
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + 1004, twice.begin()));
    EXPECT_NE(once, twice);  // another scrambling of the same text
    EXPECT_EQ(DecodeTrailer(once)->text, DecodeTrailer(twice)->text);
    EXPECT_TRUE(TrailerMatches(twice));
}

// A file that cannot be opened for reading and writing is left as it was.
TEST_F(Watermark, UnopenableFileIsUntouched) {
    const fs::path readOnly = File("read-only");
    WriteFile(readOnly, Pattern(1001, 5));
    fs::permissions(readOnly, fs::perms::owner_read);
    TrailerRandom random(1);
    if (::access(readOnly.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_EQ(WriteWatermark(readOnly.string(), random), 0);
        EXPECT_EQ(fs::file_size(readOnly), 1001u);
    }
    EXPECT_EQ(WriteWatermark(File("missing").string(), random), 0);
    EXPECT_FALSE(fs::exists(File("missing")));
    EXPECT_EQ(WriteWatermark(folder_.Path().string(), random), 0);
}

TEST(WatermarkLimit, CoveredLengthMustFitThirtyTwoBits) {
    using kestrel::export_tool::CoveredLengthFits;
    EXPECT_TRUE(CoveredLengthFits(0));
    EXPECT_TRUE(CoveredLengthFits(0xFFFFFFFCull));
    EXPECT_TRUE(CoveredLengthFits(0xFFFFFFFFull));
    EXPECT_FALSE(CoveredLengthFits(0x100000000ull));
    EXPECT_FALSE(CoveredLengthFits(0x100000004ull));
}

// A sparse file just over 4 GiB is refused and stays as it was.
TEST_F(Watermark, FileOfFourGibibytesIsRefused) {
    const fs::path path = File("huge");
    WriteFile(path, Pattern(10, 1));
    fs::resize_file(path, 0x100000000ull + 1);
    TrailerRandom random(1);
    EXPECT_EQ(WriteWatermark(path.string(), random), 0);
    EXPECT_EQ(fs::file_size(path), 0x100000000ull + 1);
}

// The reader in the product restores the file position and rejects damaged headers.
TEST_F(Watermark, ReadWatermarkRestoresPosition) {
    const fs::path path = File("position");
    WriteFile(path, Pattern(2000, 9));
    TrailerRandom random(4);
    ASSERT_EQ(WriteWatermark(path.string(), random), 1);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 123, SEEK_SET), 123);
    kestrel::export_tool::WatermarkRecord record;
    EXPECT_EQ(kestrel::export_tool::ReadWatermark(fd, &record), 1);
    EXPECT_EQ(record.length, 2000u);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 123);
    ::close(fd);

    // A header whose pairs would run past the block holds no text.
    kestrel::export_tool::TrailerBlock block{};
    block[1] = 0x2F;           // a = 15
    block[0] = 15 + 124 + 32;  // n = 124: pairs would end at byte 264
    EXPECT_EQ(kestrel::export_tool::UnscrambleText(block), "");
}

struct VerifyCase {
    const char* name;
    int exitStatus;
    const char* line;  // the report's word
};

class Verify : public Watermark {
protected:
    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };
    Result Run(std::vector<std::string> files) {
        std::vector<std::string> argv{kestrel::test::BinFile("clipexport"), "--verify"};
        argv.insert(argv.end(), files.begin(), files.end());
        kestrel::test::ChildProcess child(argv, kestrel::test::ChildOptions()
                                                    .Out(kestrel::test::Stream::Capture)
                                                    .Err(kestrel::test::Stream::Capture)
                                                    .Env({"DISPLAY=", "QT_QPA_PLATFORM="}));
        const auto status = child.WaitForExit(std::chrono::seconds(20));
        Result result;
        if (status && WIFEXITED(*status)) result.status = WEXITSTATUS(*status);
        result.out = child.ReadRest(1, std::chrono::milliseconds(100));
        result.err = child.ReadRest(2, std::chrono::milliseconds(100));
        return result;
    }
};

// ok, a changed byte, a file without trailer, a cut file, and an unreadable one: the exit status is
// the worst of the files (2 over 1 over 0), with one line per readable file.
TEST_F(Verify, ReportsEachFileAndTheWorstStatus) {
    const fs::path good = File("good.avi");
    const fs::path changed = File("changed.avi");
    const fs::path bare = File("bare.avi");
    const fs::path cut = File("cut.avi");
    for (const fs::path& path : {good, changed, cut}) {
        WriteFile(path, Pattern(5000, 2));
        TrailerRandom random(8);
        ASSERT_EQ(WriteWatermark(path.string(), random), 1);
    }
    WriteFile(bare, Pattern(5000, 2));
    {
        std::fstream edit(changed, std::ios::in | std::ios::out | std::ios::binary);
        edit.seekp(2345);
        edit.put(static_cast<char>(Pattern(5000, 2)[2345] ^ 0x10));
    }
    fs::resize_file(cut, fs::file_size(cut) - 4);

    const std::string missing = File("missing.avi").string();
    const struct {
        std::vector<std::string> files;
        int status;
        std::vector<std::string> words;  // the report of each readable file, in order
    } cases[] = {
        {{good.string()}, 0, {"ok"}},
        {{good.string(), changed.string()}, 1, {"ok", "changed"}},
        {{bare.string()}, 1, {"no trailer"}},
        {{cut.string()}, 1, {"no trailer"}},
        {{good.string(), missing, bare.string()}, 2, {"ok", "no trailer"}},
        {{}, 2, {}},
    };
    for (const auto& c : cases) {
        const Result result = Run(c.files);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        std::string expected;
        std::size_t word = 0;
        for (const std::string& file : c.files) {
            if (file == missing) continue;
            expected.append(file).append(": ").append(c.words.at(word++)).append("\n");
        }
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err.empty(), c.status != 2) << result.err;
    }
}

TEST(VerifyHelp, SaysWhatTheTrailerDoesNotProve) {
    kestrel::test::ChildProcess child({kestrel::test::BinFile("clipexport"), "--help"},
                                      kestrel::test::ChildOptions().Out(kestrel::test::Stream::Capture));
    const auto status = child.WaitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::string help = child.ReadRest(1, std::chrono::milliseconds(100));
    EXPECT_NE(help.find("--verify FILE..."), std::string::npos);
    EXPECT_NE(help.find("does not prove"), std::string::npos);
    EXPECT_NE(help.find("on purpose"), std::string::npos);
}

}  // namespace
