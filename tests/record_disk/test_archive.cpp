// Listing an archive: channels, month mask and the recordings of a day.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "catalogue.h"
#include "disk_fixtures.h"
#include "disk_source.h"

namespace kestrel::disk {
namespace {

using disk_test::CacheHome;
using disk_test::ScratchFolder;
namespace fs = std::filesystem;

struct Channel {
    uint32_t number;
    std::string button;
    std::string tooltip;
};

std::vector<Channel> channelsOf(DiskSource& source) {
    std::vector<Channel> channels;
    const int32_t count = source.enumChannels(
        [](void* context, uint32_t number, const char* button, const char* tooltip) -> int32_t {
            // Button and tooltip are copied into owned strings during the call; returning 1 asks
            // for the next channel.
            static_cast<std::vector<Channel>*>(context)->push_back({number, button, tooltip});
            return 1;
        },
        &channels);
    // The count enumChannels returns must match the number of callbacks made.
    EXPECT_EQ(count, int32_t(channels.size()));
    return channels;
}

struct Item {
    uint32_t type;
    std::string path;
    SystemTime begin;
    SystemTime end;
};

std::vector<Item> dayOf(DiskSource& source, int32_t channel, int year, int month, int day) {
    std::vector<Item> items;
    source.enumDay(
        channel, year, month, day,
        [](void* context, uint32_t type, const char* path, SystemTime* begin, SystemTime* end) -> int32_t {
            static_cast<std::vector<Item>*>(context)->push_back({type, path, *begin, *end});
            // The callee may overwrite both records.
            std::memset(begin, 0xff, sizeof *begin);
            std::memset(end, 0, sizeof *end);
            return 1;
        },
        &items);
    return items;
}

std::string clockText(const SystemTime& t) {
    // 40 bytes hold even the widest values six unsigned fields can print.
    char text[40];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    return text;
}

// Channel numbers come from names alone, so empty files named like recordings are enough.
struct NumberingCase {
    std::vector<std::string> names;
    std::map<std::string, uint32_t> expected;
};

class ChannelNumberingTest : public ::testing::TestWithParam<NumberingCase> {};

// Each name becomes one empty file at the archive root, named NAME_20261216_080000.mp4.
TEST_P(ChannelNumberingTest, NumbersAreNonZeroAndUnique) {
    ScratchFolder folder;
    CacheHome cache(folder.path() / "cache");
    for (const std::string& name : GetParam().names)
        disk_test::writeFile(folder.path() / "archive" / (name + "_20261216_080000.mp4"), "");
    DiskSource source;
    ASSERT_TRUE(source.open(folder.path() / "archive"));
    std::map<std::string, uint32_t> numbers;
    for (const Channel& channel : channelsOf(source)) numbers[channel.button] = channel.number;
    EXPECT_EQ(numbers, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ChannelNumberingTest,
    ::testing::Values(
        NumberingCase{{"CH01", "CH02", "CH10"}, {{"CH01", 1}, {"CH02", 2}, {"CH10", 10}}},
        NumberingCase{{"Gate", "Yard"}, {{"Gate", 1}, {"Yard", 2}}},
        // Same trailing digits twice, a zero, or a name without digits: positions in sorted order.
        NumberingCase{{"CH1", "CAM01"}, {{"CAM01", 1}, {"CH1", 2}}},
        NumberingCase{{"CH00", "CH05"}, {{"CH00", 1}, {"CH05", 2}}},
        NumberingCase{{"CH07", "Lobby"}, {{"CH07", 1}, {"Lobby", 2}}},
        NumberingCase{{"CAM63", "CAM64"}, {{"CAM63", 63}, {"CAM64", 64}}}));

TEST(ArchiveTest, MonthMaskFromNamesSkippingWhatIsNoRecording) {
    ScratchFolder folder;
    CacheHome cache(folder.path() / "cache");
    const fs::path archive = folder.path() / "archive";
    for (const char* name :
         {"CH01/CH01_20261201_080000.mp4", "CH01/a/b/c/CH01_20261216_235959_A.mkv",
          "CH02/CH02_20261231_000000_D.ts", "CH02/CH02_20261130_120000.avi", "CH02/CH02_20270101_120000.avi"})
        disk_test::writeFile(archive / name, "");
    // Not recordings: index files, other files, wrong names, impossible dates.
    for (const char* name : {"CH01/CH01_20261202_080000.mp4.idx", "CH01/notes.txt", "CH03_20261203.mp4",
                             "CH03_20261232_080000.mp4", "CH03/CH03_20261204_080000_Q.mp4"})
        disk_test::writeFile(archive / name, "");
    // A FIFO named like a recording, a link to a device, and a loop of folder links.
    ASSERT_EQ(mkfifo((archive / "CH04_20261205_080000.mp4").c_str(), 0600), 0);
    // A link to a character device, named like a recording.
    fs::create_symlink("/dev/zero", archive / "CH05_20261206_080000.mp4");
    // A folder link pointing back at the archive would make any walk that follows links endless.
    fs::create_directory_symlink(archive, archive / "CH01" / "loop");
    // A folder behind a link is not entered at all.
    disk_test::writeFile(folder.path() / "elsewhere" / "CH06_20261207_080000.mp4", "");
    fs::create_directory_symlink(folder.path() / "elsewhere", archive / "linked");

    DiskSource source;
    ASSERT_TRUE(source.open(archive.string() + "/"));
    const auto channels = channelsOf(source);
    // Only CH01 and CH02 count; every CH03 to CH06 entry is either a wrong name, an impossible
    // date or not a regular file reached without a link.
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].button, "CH01");
    EXPECT_EQ(channels[1].button, "CH02");
    // CH01 has two valid files, on the 1st and on the 16th; the deep a/b/c folder is still
    // entered.
    EXPECT_NE(channels[0].tooltip.find("2 recordings"), std::string::npos) << channels[0].tooltip;

    // Bit n marks day n of the month across all channels: CH01 gives days 1 and 16, and CH02 gives
    // day 31.
    EXPECT_EQ(source.monthRecord(2026, 12, 31), (1u << 1) | (1u << 16) | (1u << 31));
    EXPECT_EQ(source.monthRecord(2026, 11, 30), 1u << 30);
    EXPECT_EQ(source.monthRecord(2027, 1, 31), 1u << 1);
    EXPECT_EQ(source.monthRecord(2026, 10, 31), 0u);
}

TEST(ArchiveTest, FolderThatCannotBeListedIsRefused) {
    ScratchFolder folder;
    CacheHome cache(folder.path() / "cache");
    DiskSource source;
    // After each failed open, the queries below find no archive and return 0.
    EXPECT_FALSE(source.open(""));
    EXPECT_FALSE(source.open((folder.path() / "missing").string()));
    disk_test::writeFile(folder.path() / "file", "x");
    EXPECT_FALSE(source.open((folder.path() / "file").string()));
    EXPECT_EQ(source.monthRecord(2026, 12, 31), 0u);
    EXPECT_EQ(source.enumChannels(nullptr, nullptr), 0);
    // An empty folder is an archive without channels.
    fs::create_directories(folder.path() / "empty");
    EXPECT_TRUE(source.open((folder.path() / "empty").string()));
    EXPECT_EQ(source.enumChannels(nullptr, nullptr), 0);
}

// Two channels, 08:00:00 to 08:00:30, files of 10 s with gaps of 5 s and cycling record types.
fs::path dayArchive() {
    // The expected items show CH01 files at 08:00:00 and 08:00:15, each lasting 10 s. The midnight
    // part is split at midnight: 23:59:50 to 00:00:05 and then 00:00:05 to 00:00:10.
    return disk_test::sharedFixture("day-v2", [](const fs::path& out) {
        return disk_test::makeRecordings(out, {"--channels", "2", "--day", "2026-12-16", "--from", "08:00:00",
                                               "--to", "08:00:25", "--file-seconds", "10", "--gap-seconds",
                                               "5", "--size", "96x64", "--fps", "5", "--types", "M,A,D"}) &&
               disk_test::makeRecordings(
                   out / "midnight",
                   {"--channels", "1", "--day", "2026-12-16", "--from", "23:59:50", "--to", "00:00:10",
                    "--file-seconds", "15", "--size", "96x64", "--fps", "5", "--container", "ts"});
    });
}

// A private copy (hard links) of the day archive, with a catalogue of its own.
struct DayArchiveCopy {
    // Members are initialised in declaration order before this body runs, so archive already holds
    // its path when the copy is made.
    DayArchiveCopy() {
        const fs::path fixture = dayArchive();
        made = !fixture.empty();
        // Hard links share contents with the fixture, so a test may only add new names; rewriting
        // a copied file would change the shared fixture for every test.
        if (made)
            fs::copy(fixture, archive, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    }
    ScratchFolder folder;
    CacheHome cache{folder.path() / "cache"};
    fs::path archive = folder.path() / "archive";
    bool made = false;
};

TEST(ArchiveTest, DayItemsWithGapsTypesMidnightAndBadFiles) {
    DayArchiveCopy copy;
    ASSERT_TRUE(copy.made);
    const fs::path& archive = copy.archive;
    const fs::path day = archive / "CH01" / "20261216";
    // The same begin time twice, and files named like recordings that are none.
    fs::create_hard_link(day / "CH01_20261216_080000_M.mp4", day / "CH01_20261216_080000_S.mp4");
    disk_test::writeFile(day / "CH01_20261216_080100.mp4", "not a recording");
    std::string truncated = disk_test::readFile(day / "CH01_20261216_080015_A.mp4");
    // The first third of a real recording, a text file and a playlist named .ts must all be left
    // out of the list.
    disk_test::writeFile(day / "CH01_20261216_080200.mp4", truncated.substr(0, truncated.size() / 3));
    disk_test::writeFile(day / "CH01_20261216_080300.ts",
                         "#EXTM3U\n#EXTINF:1,\n" + (day / "x.ts").string() + "\n");

    DiskSource source;
    ASSERT_TRUE(source.open(archive));
    const auto items = dayOf(source, 1, 2026, 12, 16);
    std::vector<std::string> seen;
    for (const Item& item : items)
        seen.push_back(std::to_string(item.type) + " " + clockText(item.begin) + " " + clockText(item.end) +
                       " " + fs::path(item.path).filename().string());
    const std::vector<std::string> expected{
        "1 2026-12-16 08:00:00 2026-12-16 08:00:10 CH01_20261216_080000_M.mp4",
        "2 2026-12-16 08:00:00 2026-12-16 08:00:10 CH01_20261216_080000_S.mp4",
        "3 2026-12-16 08:00:15 2026-12-16 08:00:25 CH01_20261216_080015_A.mp4",
        "2 2026-12-16 23:59:50 2026-12-17 00:00:05 CH01_20261216_235950.ts"};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(fs::path(items[0].path).is_absolute());
    // 2026-12-16 is a Wednesday, counting Sunday as 0.
    EXPECT_EQ(items[0].begin.dayOfWeek, 3);

    const auto nextDay = dayOf(source, 1, 2026, 12, 17);
    ASSERT_EQ(nextDay.size(), 1u);
    // The recording that begins at 00:00:05 is listed under the 17th; the one that crosses
    // midnight stays under the day it begins.
    EXPECT_EQ(clockText(nextDay[0].begin), "2026-12-17 00:00:05");
    EXPECT_EQ(clockText(nextDay[0].end), "2026-12-17 00:00:10");
    EXPECT_EQ(source.monthRecord(2026, 12, 31), (1u << 16) | (1u << 17));
    EXPECT_EQ(dayOf(source, 2, 2026, 12, 16).size(), 2u);
    EXPECT_TRUE(dayOf(source, 3, 2026, 12, 16).empty());
    // The midnight recordings belong to channel 1 only.
    EXPECT_TRUE(dayOf(source, 2, 2026, 12, 17).empty());

    // The walk stops when the callback returns 0.
    int calls = 0;
    source.enumDay(
        1, 2026, 12, 16,
        [](void* context, uint32_t, const char*, SystemTime*, SystemTime*) -> int32_t {
            ++*static_cast<int*>(context);
            return 0;
        },
        &calls);
    // The callback returns 0 on its first call, so exactly one item is delivered.
    EXPECT_EQ(calls, 1);
}

TEST(ArchiveTest, DurationsAreKeptInTheCatalogue) {
    DayArchiveCopy copy;
    ASSERT_TRUE(copy.made);
    const fs::path& archive = copy.archive;
    const ScratchFolder& folder = copy.folder;
    {
        // The source is closed at the end of this block, before the catalogue file is opened
        // directly.
        DiskSource source;
        ASSERT_TRUE(source.open(archive));
        EXPECT_EQ(dayOf(source, 2, 2026, 12, 16).size(), 2u);
    }
    const fs::path file = folder.path() / "cache" / "kestrel" / "recordings.sqlite";
    auto catalogue = Catalogue::open(file);
    ASSERT_TRUE(catalogue);
    const fs::path recording = archive / "CH02" / "20261216" / "CH02_20261216_080015_A.mp4";
    struct stat info {};
    ASSERT_EQ(stat(recording.c_str(), &info), 0);
    // The mtime goes into nanoseconds: 5 s and 200 ns give 5000000200.
    const FileStamp stamp{info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
    // The 10 s file was recorded with a duration of 10000 ms.
    EXPECT_EQ(catalogue->lookup(recording, stamp), 10000);

    // A later run trusts the catalogue for an unchanged file: a made-up duration shows through.
    catalogue->store({{recording, stamp, 4000}});
    // The catalogue is closed before the later source opens the same file.
    catalogue.reset();
    DiskSource later;
    ASSERT_TRUE(later.open(archive));
    const auto items = dayOf(later, 2, 2026, 12, 16);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(clockText(items[1].end), "2026-12-16 08:00:19");

    // A damaged catalogue costs a new measurement, never the archive.
    disk_test::writeFile(file, std::string(4096, '\x5a'));
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    DiskSource afterDamage;
    ASSERT_TRUE(afterDamage.open(archive));
    const auto measured = dayOf(afterDamage, 2, 2026, 12, 16);
    ASSERT_EQ(measured.size(), 2u);
    // The duration was measured again from the file: 08:00:15 plus 10 s.
    EXPECT_EQ(clockText(measured[1].end), "2026-12-16 08:00:25");
}

}  // namespace
}  // namespace kestrel::disk
