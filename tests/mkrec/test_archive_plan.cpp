// kestrel-mkrec's command line and the list of files it plans: names, lengths, gaps, record types,
// days and the midnight rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_plan.h"

namespace {

using mkrec::ArchiveOptions;
using mkrec::ParseResult;

// parseArguments takes argc and argv as main gets them, so the program name goes in front as
// argv[0]; args is a copy, so the caller's list is untouched.
ParseResult parse(std::vector<const char*> args, ArchiveOptions& options, std::string& error) {
    args.insert(args.begin(), "kestrel-mkrec");
    return mkrec::parseArguments(static_cast<int>(args.size()), args.data(), options, error);
}

// Each planned file becomes "path seconds" so a whole plan compares as one vector; a parse error
// fails the test with its message but still plans from whatever options holds.
std::vector<std::string> plannedPaths(std::vector<const char*> args) {
    ArchiveOptions options;
    std::string error;
    EXPECT_EQ(parse(args, options, error), ParseResult::Ok) << error;
    std::vector<std::string> paths;
    for (const mkrec::RecordingFile& file : mkrec::planArchive(options))
        paths.push_back(file.relativePath + " " + std::to_string(file.durationSeconds));
    return paths;
}

TEST(ArchivePlan, FilesFollowLengthGapAndTypes) {
    // The 60 s window takes a 25 s file at 08:15:00, skips the 5 s gap, takes one at 08:15:30, and
    // a third would start at the window's end, so none follows; types go S then M, A is never
    // reached, and CH02 restarts at S. Below, 50 s of 20 s files ends with one cut to 10 s, and
    // without --container the files are .mp4.
    EXPECT_EQ(plannedPaths({"--out", "o", "--channels", "2", "--from", "08:15:00", "--to", "08:16:00",
                            "--file-seconds", "25", "--gap-seconds", "5", "--types", "S,M,A", "--container",
                            "avi"}),
              (std::vector<std::string>{
                  "CH01/20261216/CH01_20261216_081500_S.avi 25",
                  "CH01/20261216/CH01_20261216_081530_M.avi 25",
                  "CH02/20261216/CH02_20261216_081500_S.avi 25",
                  "CH02/20261216/CH02_20261216_081530_M.avi 25",
              }));
    // Without --types there is no letter; the last file of a window ends at --to.
    EXPECT_EQ(plannedPaths({"--out", "o", "--channels", "1", "--from", "10:00:00", "--to", "10:00:50",
                            "--file-seconds", "20", "--day", "2027-01-05"}),
              (std::vector<std::string>{
                  "CH01/20270105/CH01_20270105_100000.mp4 20",
                  "CH01/20270105/CH01_20270105_100020.mp4 20",
                  "CH01/20270105/CH01_20270105_100040.mp4 10",
              }));
}

// 23:59:50 to 00:00:10 is a 20 s window: the first 15 s file runs past midnight, the next begins
// at 00:00:05 and takes the 5 s left and the next type, A.
TEST(ArchivePlan, WindowEndingAtOrBeforeItsBeginRunsIntoTheNextDay) {
    // A file that begins before midnight and ends after it stays in the folder of its begin day; a file
    // that begins after midnight belongs to the next day, also across a year's end.
    EXPECT_EQ(plannedPaths({"--out", "o", "--channels", "1", "--day", "2026-12-31", "--from", "23:59:50",
                            "--to", "00:00:10", "--file-seconds", "15", "--types", "D,A"}),
              (std::vector<std::string>{
                  "CH01/20261231/CH01_20261231_235950_D.mp4 15",
                  "CH01/20270101/CH01_20270101_000005_A.mp4 5",
              }));
}

// --days 3 counts on from the one --day through a leap day; with one file a day, each day's file
// takes the first type, M, again.
TEST(ArchivePlan, DaysAreListedOrCounted) {
    EXPECT_EQ(plannedPaths({"--out", "o", "--channels", "1", "--day", "2028-02-28", "--days", "3", "--from",
                            "12:00:00", "--to", "12:00:05", "--file-seconds", "5", "--types", "M,S"}),
              (std::vector<std::string>{
                  "CH01/20280228/CH01_20280228_120000_M.mp4 5",
                  "CH01/20280229/CH01_20280229_120000_M.mp4 5",
                  "CH01/20280301/CH01_20280301_120000_M.mp4 5",
              }));
    // Repeated --day values are planned in the order given, not sorted; the 5 s window gives one 5
    // s file.
    EXPECT_EQ(plannedPaths({"--out", "o", "--channels", "1", "--day", "2026-12-20", "--day", "2026-12-18",
                            "--from", "12:00:00", "--to", "12:00:05", "--container", "mkv"}),
              (std::vector<std::string>{
                  "CH01/20261220/CH01_20261220_120000.mkv 5",
                  "CH01/20261218/CH01_20261218_120000.mkv 5",
              }));
}

TEST(ArchivePlan, MotionTimeBeforeFromMeansTheNextDayOnlyAcrossMidnight) {
    ArchiveOptions options;
    std::string error;
    ASSERT_EQ(parse({"--out", "o", "--from", "23:00:00", "--to", "01:00:00", "--motion", "00:30:00"}, options,
                    error),
              ParseResult::Ok);
    // This window crosses midnight, so 00:30, before --from, lies on the next day: 86400 + 1800;
    // 23:30 is not before --from and stays on the first day.
    EXPECT_EQ(mkrec::motionWindowSecond(options), 86400 + 1800);
    ASSERT_EQ(parse({"--out", "o", "--from", "23:00:00", "--to", "01:00:00", "--motion", "23:30:00"}, options,
                    error),
              ParseResult::Ok);
    EXPECT_EQ(mkrec::motionWindowSecond(options), 23 * 3600 + 1800);
    ASSERT_EQ(parse({"--out", "o", "--from", "08:00:00", "--to", "09:00:00", "--motion", "07:00:00"}, options,
                    error),
              ParseResult::Ok);
    // 08:00 to 09:00 does not cross midnight, so 07:00 stays on the same day; options is reused,
    // and the next parse without --motion leaves no motion second.
    EXPECT_EQ(mkrec::motionWindowSecond(options), 7 * 3600);
    ASSERT_EQ(parse({"--out", "o"}, options, error), ParseResult::Ok);
    EXPECT_FALSE(mkrec::motionWindowSecond(options).has_value());
}

struct BadArguments {
    std::vector<const char*> args;
    // Text the error message must contain, mostly the option at fault.
    const char* errorMentions;
};

class ArchiveArgumentsRefused : public testing::TestWithParam<BadArguments> {};

TEST_P(ArchiveArgumentsRefused, WithAMessage) {
    ArchiveOptions options;
    std::string error;
    EXPECT_EQ(parse(GetParam().args, options, error), ParseResult::Error);
    EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
}

// Refused: no --out, an unknown option, a missing value, 64 or non-numeric channels, an impossible
// day or one-digit month, --days beside several --day, hour 24, equal --from and --to (empty,
// unlike an end before the begin, which wraps), zero file seconds, a negative gap, two refused
// sizes, fps 33 or fractional, unknown codec or container, MJPEG in ts, bad or empty type letters,
// and a value given to a flag.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveArgumentsRefused,
    testing::Values(BadArguments{{"--channels", "2"}, "--out"},
                    BadArguments{{"--out", "o", "--bogus"}, "--bogus"},
                    BadArguments{{"--out", "o", "--channels"}, "needs a value"},
                    BadArguments{{"--out", "o", "--channels", "64"}, "--channels"},
                    BadArguments{{"--out", "o", "--channels", "2x"}, "--channels"},
                    BadArguments{{"--out", "o", "--day", "2026-02-30"}, "--day"},
                    BadArguments{{"--out", "o", "--day", "2026-1-05"}, "--day"},
                    BadArguments{{"--out", "o", "--day", "2026-12-01", "--day", "2026-12-03", "--days", "2"},
                                 "--days"},
                    BadArguments{{"--out", "o", "--from", "24:00:00"}, "--from"},
                    BadArguments{{"--out", "o", "--from", "08:00:00", "--to", "08:00:00"}, "empty"},
                    BadArguments{{"--out", "o", "--file-seconds", "0"}, "--file-seconds"},
                    BadArguments{{"--out", "o", "--gap-seconds", "-1"}, "--gap-seconds"},
                    BadArguments{{"--out", "o", "--size", "161x120"}, "--size"},
                    BadArguments{{"--out", "o", "--size", "16x16"}, "--size"},
                    BadArguments{{"--out", "o", "--fps", "33"}, "--fps"},
                    BadArguments{{"--out", "o", "--fps", "12.5"}, "--fps"},
                    BadArguments{{"--out", "o", "--codec", "vp9"}, "--codec"},
                    BadArguments{{"--out", "o", "--container", "mov"}, "--container"},
                    BadArguments{{"--out", "o", "--codec", "mjpeg", "--container", "ts"}, "MJPEG"},
                    BadArguments{{"--out", "o", "--types", "S,X"}, "--types"},
                    BadArguments{{"--out", "o", "--types", "S,,M"}, "--types"},
                    BadArguments{{"--out", "o", "--audio=yes"}, "no value"}));

// Day 0 is 1970-01-01; each date must survive the trip to a day count and back, and addDays shows
// 2100 has no February 29 while 2024 has.
TEST(CivilDates, RoundTripAcrossLeapYearsAndCenturies) {
    for (const mkrec::CivilDate date : {mkrec::CivilDate{1970, 1, 1}, mkrec::CivilDate{2000, 2, 29},
                                        mkrec::CivilDate{2100, 3, 1}, mkrec::CivilDate{2026, 12, 31}})
        EXPECT_EQ(mkrec::civilFromDays(mkrec::daysFromCivil(date)), date);
    EXPECT_EQ(mkrec::daysFromCivil({1970, 1, 1}), 0);
    EXPECT_EQ(mkrec::addDays({2100, 2, 28}, 1), (mkrec::CivilDate{2100, 3, 1}));
    EXPECT_EQ(mkrec::addDays({2024, 2, 28}, 1), (mkrec::CivilDate{2024, 2, 29}));
}

}  // namespace
