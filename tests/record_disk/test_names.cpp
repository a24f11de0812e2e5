// Recording names, wall-clock arithmetic and the duration catalogue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "catalogue.h"
#include "disk_fixtures.h"
#include "record_name.h"

namespace kestrel::disk {
namespace {

using disk_test::ScratchFolder;

struct NameCase {
    const char* fileName;
    bool valid;
    const char* channel;
    uint32_t recordType;
};

class RecordNameTest : public ::testing::TestWithParam<NameCase> {};

// ASSERT_EQ ends the case as soon as the parse outcome differs from the expectation, so an
// unexpected empty result is never dereferenced below.
TEST_P(RecordNameTest, Parses) {
    const NameCase& c = GetParam();
    const auto name = parseRecordName(c.fileName);
    ASSERT_EQ(name.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(name->channel, c.channel);
    EXPECT_EQ(name->recordType, c.recordType);
}

// Accepted rows show the channel as everything before the date and time fields (spaces allowed),
// an optional one-letter suffix choosing the record type (none means schedule), and a
// case-insensitive extension. Rejected rows cover index files, unknown extensions, unknown or
// doubled suffixes, a short time field, an empty channel, hyphen separators, an impossible month,
// a 29th of February outside a leap year, hour 24, a non-digit and a missing extension.
INSTANTIATE_TEST_SUITE_P(
    Names, RecordNameTest,
    ::testing::Values(NameCase{"CH01_20261216_081500.mp4", true, "CH01", PPI_RECORD_SCHEDULE},
                      NameCase{"CH01_20261216_081500_M.mkv", true, "CH01", PPI_RECORD_MANUAL},
                      NameCase{"CH01_20261216_081500_S.ts", true, "CH01", PPI_RECORD_SCHEDULE},
                      NameCase{"CH01_20261216_081500_A.avi", true, "CH01", PPI_RECORD_ALARM},
                      NameCase{"CH01_20261216_081500_D.h264", true, "CH01", PPI_RECORD_MOTION},
                      NameCase{"Gate 2_20261216_081500.MP4", true, "Gate 2", PPI_RECORD_SCHEDULE},
                      NameCase{"CH01_20261216_081500.mpg", true, "CH01", PPI_RECORD_SCHEDULE},
                      NameCase{"CH01_20261216_081500.hevc", true, "CH01", PPI_RECORD_SCHEDULE},
                      NameCase{"CH01_20261216_081500.mp4.idx", false, "", 0},
                      NameCase{"CH01_20261216_081500.idx", false, "", 0},
                      NameCase{"CH01_20261216_081500.txt", false, "", 0},
                      NameCase{"CH01_20261216_081500_X.mp4", false, "", 0},
                      NameCase{"CH01_20261216_081500_SS.mp4", false, "", 0},
                      NameCase{"CH01_20261216_0815.mp4", false, "", 0},
                      NameCase{"_20261216_081500.mp4", false, "", 0},
                      NameCase{"CH01-20261216-081500.mp4", false, "", 0},
                      NameCase{"CH01_20261301_081500.mp4", false, "", 0},
                      NameCase{"CH01_20270229_081500.mp4", false, "", 0},
                      NameCase{"CH01_20261216_240000.mp4", false, "", 0},
                      NameCase{"CH01_2026121a_081500.mp4", false, "", 0},
                      NameCase{"CH01_20261216_081500", false, "", 0}));

TEST(WallClockTest, CalendarArithmeticCrossesMidnightMonthsAndLeapDays) {
    // Adding 2500 ms to 23:59:58 rolls the time to 00:00:00.500, which carries over day, month and
    // year at once.
    const WallMs nearMidnight = *makeWallMs(2026, 12, 31, 23, 59, 58);
    const SystemTime after = systemTimeFromWall(nearMidnight + 2500);
    EXPECT_EQ(after.year, 2027);
    EXPECT_EQ(after.month, 1);
    EXPECT_EQ(after.day, 1);
    EXPECT_EQ(after.hour, 0);
    EXPECT_EQ(after.second, 0);
    EXPECT_EQ(after.milliseconds, 500);
    // Wednesday being 3 fits a week counted from Sunday as 0.
    EXPECT_EQ(systemTimeFromWall(*makeWallMs(2026, 12, 16, 0, 0, 0)).dayOfWeek, 3);  // a Wednesday

    // 86'400'000 ms is exactly one day, so the day after the 28th of a leap-year February is its
    // 29th, not the 1st of March.
    const SystemTime leap = systemTimeFromWall(*makeWallMs(2028, 2, 28, 12, 0, 0) + 86'400'000);
    EXPECT_EQ(leap.month, 2);
    EXPECT_EQ(leap.day, 29);
    // One millisecond before midnight opening March 1st still belongs to the leap day; dateKeyOf
    // packs year, month and day as decimal digits.
    EXPECT_EQ(dateKeyOf(*makeWallMs(2028, 3, 1, 0, 0, 0) - 1), 20280229u);
    // 8 * 3600 + 15 * 60 + 30 = 29730.
    EXPECT_EQ(secondOfDay(*makeWallMs(2026, 12, 16, 8, 15, 30)), 29730u);

    const SystemTime round = systemTimeFromWall(*wallFromSystemTime(after));
    // memcmp compares every byte, so the round trip must reproduce all fields, dayOfWeek and
    // milliseconds included.
    EXPECT_EQ(std::memcmp(&round, &after, sizeof round), 0);
    SystemTime bad = after;
    bad.month = 13;
    EXPECT_FALSE(wallFromSystemTime(bad));
}

// A month or day whose low byte alone would be a valid one (found by fuzzing: 1900-2570-10 read as
// 1900-10-10) names no instant, also through the 16-bit fields of a SystemTime.
TEST(WallClockTest, OutOfRangeMonthOrDayIsNoInstantWhateverItsLowByte) {
    // Plain ints let negative values and values past 16 bits reach makeWallMs unchanged.
    struct Fields {
        int month, day;
    };
    // Each bad value has a valid low byte: 2570 and -246 end in 10, 257 and -255 end in 1, 266
    // ends in 10; 0 is below every valid month and day.
    for (const Fields f : {Fields{2570, 10}, Fields{257, 1}, Fields{-255, 1}, Fields{3, 256 + 10},
                           Fields{3, -246}, Fields{0, 1}, Fields{1, 0}}) {
        SCOPED_TRACE(testing::Message() << f.month << "-" << f.day);
        EXPECT_FALSE(makeWallMs(1900, f.month, f.day, 0, 0, 0));
        // Only non-negative values go into the 16-bit fields, where 2570, 257 and 266 fit without
        // change.
        if (f.month >= 0 && f.day >= 0) {
            SystemTime time{};
            time.year = 2026;
            time.month = uint16_t(f.month);
            time.day = uint16_t(f.day);
            EXPECT_FALSE(wallFromSystemTime(time));
        }
    }
}

// lookup hits only when the path and both members of the pair match what was stored; a stored -1
// comes back as a value, not as an empty result.
TEST(CatalogueTest, StoresDurationsPerFileVersion) {
    ScratchFolder folder;
    auto catalogue = Catalogue::open(folder.path() / "recordings.sqlite");
    ASSERT_TRUE(catalogue);
    // A path with quotes and SQL in it is data, nothing more.
    const std::string odd = "/x/it's'; DROP TABLE recordings; --_20261216_081500.mp4";
    // One store call takes several entries at once.
    catalogue->store({{"/x/a.mp4", {100, 5}, 60000}, {odd, {7, 8}, -1}});
    EXPECT_EQ(catalogue->lookup("/x/a.mp4", {100, 5}), 60000);
    EXPECT_EQ(catalogue->lookup(odd, {7, 8}), -1);
    EXPECT_FALSE(catalogue->lookup("/x/a.mp4", {101, 5}));  // grown since
    EXPECT_FALSE(catalogue->lookup("/x/a.mp4", {100, 6}));  // rewritten since
    EXPECT_FALSE(catalogue->lookup("/x/b.mp4", {100, 5}));

    // A second program has the same file open at once (the player and the export tool).
    auto second = Catalogue::open(folder.path() / "recordings.sqlite");
    ASSERT_TRUE(second);
    // A second connection reads what the first stored, and the first reads what the second stores
    // afterwards, so both go through the file rather than a private copy.
    EXPECT_EQ(second->lookup("/x/a.mp4", {100, 5}), 60000);
    second->store({{"/x/b.mp4", {1, 1}, 5}});
    EXPECT_EQ(catalogue->lookup("/x/b.mp4", {1, 1}), 5);
}

TEST(CatalogueTest, DamagedFileIsRebuilt) {
    ScratchFolder folder;
    const auto file = folder.path() / "recordings.sqlite";
    // 8192 bytes of 'x' are not a database; open replaces them, and the SQLite header at the start
    // of the file shows a new database was written in their place.
    disk_test::writeFile(file, std::string(8192, 'x'));
    auto catalogue = Catalogue::open(file);
    ASSERT_TRUE(catalogue);
    catalogue->store({{"/x/a.mp4", {1, 2}, 3}});
    EXPECT_EQ(catalogue->lookup("/x/a.mp4", {1, 2}), 3);
    EXPECT_EQ(disk_test::readFile(file).substr(0, 15), "SQLite format 3");
}

TEST(CatalogueTest, BusyFileIsLeftAlone) {
    ScratchFolder folder;
    const auto file = folder.path() / "recordings.sqlite";
    // Another program's catalogue in the old journal mode, in the middle of a read.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // BEGIN followed by SELECT leaves a read transaction open, which holds a shared lock on the
    // file until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES (1); BEGIN; SELECT * FROM t;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Switching to WAL needs the file to itself: after the busy time-out, no catalogue this time.
    EXPECT_FALSE(Catalogue::open(file));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Still the other program's file, not deleted and made anew.
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    int rows = 0;
    // The callback gets count(*) as text in values[0] and writes the parsed number through the
    // context pointer.
    sqlite3_exec(
        other, "SELECT count(*) FROM t",
        [](void* count, int, char** values, char**) {
            *static_cast<int*>(count) = std::atoi(values[0]);
            return 0;
        },
        &rows, nullptr);
    // One row in t shows the locked file was neither deleted nor rebuilt.
    EXPECT_EQ(rows, 1);
    sqlite3_close(other);
}

TEST(CatalogueTest, UnusableCacheFolderMeansNoCatalogue) {
    ScratchFolder folder;
    disk_test::writeFile(folder.path() / "not-a-folder", "x");
    // Pointing the cache home at a regular file leaves openDefault nowhere to create its folder,
    // so it returns nothing.
    disk_test::CacheHome cache(folder.path() / "not-a-folder");
    EXPECT_FALSE(Catalogue::openDefault());
}

}  // namespace
}  // namespace kestrel::disk
