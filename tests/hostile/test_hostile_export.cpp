// The export tool over the hostile record source, one row per misbehaviour: the search (in the test's
// process, every listed file taken to exist) lists exactly the sane recordings and the channel list
// only channels the player would keep, each within a bound; the whole program's --batch ends within a
// bound with one clear line and its exit code, never a crash or a hang.
#include <gtest/gtest.h>
#include <limits.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "batch_export.h"
#include "child_process.h"
#include "decoder_environment.h"
#include "export_evidence.h"
#include "export_search.h"
#include "ppi_table.h"
#include "record_rules.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "watchdog.h"

namespace {

using namespace kestrel::export_tool;
using namespace std::chrono_literals;
using kestrel::test::RunProgram;
using kestrel::test::Stream;

constexpr auto kCallBound = 10s;
const char* const kEverything = "channels,dates,paths,mask,flood,bigframes,hugepicture,readfail,range";

struct Case {
    const char* name;
    const char* misbehaviours;
};

const Case kCases[] = {{"wellBehaved", ""}, {"channels", "channels"}, {"dates", "dates"},
                       {"paths", "paths"},  {"flood", "flood"},       {"everything", kEverything}};

class HostileSearch : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(Table().Load(HOSTILE_PLUGIN), 1); }
    static void TearDownTestSuite() { Table().Unload(); }
    static kestrel::PpiTable& Table() {
        static kestrel::PpiTable table;
        return table;
    }
    kestrel::test::Watchdog watchdog_;
};

TEST_P(HostileSearch, ListsOnlyTheSaneRecordings) {
    kestrel::test::ScopedEnv env("KESTREL_HOSTILE", std::string(GetParam().misbehaviours));
    ASSERT_NE(Table().Open("hostile"), 0);

    std::vector<kestrel::evidence::Channel> channels;
    watchdog_.Guard("channels", kCallBound, [&] { channels = SourceChannels(Table()); });
    std::set<int> numbers;
    for (const auto& channel : channels) {
        numbers.insert(channel.number);
        EXPECT_LE(channel.name.size(), kestrel::kDisplayTextMax);
    }
    EXPECT_EQ(numbers.size(), channels.size());  // no duplicates
    EXPECT_LE(channels.size(), kestrel::kChannelMax);
    EXPECT_EQ(numbers.count(0), 0u);
    for (int sane : {1, 2, 3}) EXPECT_EQ(numbers.count(sane), 1u) << sane;

    SearchRequest request;
    request.day = {2026, 11, 16};
    request.overlapping = true;
    for (int number : numbers) request.channels.push_back(number);
    SearchSource source;
    source.enumDayRecord = [](std::int32_t channel, const Day& day, PpiDayRecordCallback callback,
                              void* context) {
        return Table().EnumDayRecord(channel, static_cast<std::uint16_t>(day.year),
                                     static_cast<std::uint16_t>(day.month),
                                     static_cast<std::uint16_t>(day.day), callback, context);
    };
    // Every file exists, but for a path no file system takes.
    source.fileSize = [](const std::string& path) -> std::int64_t {
        return path.size() < PATH_MAX ? 1 << 20 : -1;
    };
    SearchResult found;
    watchdog_.Guard("search", kCallBound, [&] { found = SearchRecordings(request, source); });

    std::set<std::tuple<int, int, std::string>> listed;  // channel, second of day, path
    for (const ExportItem& item : found.items)
        listed.insert({item.channel, static_cast<int>(item.start % 86400), item.path});
    std::set<std::tuple<int, int, std::string>> sane;
    for (int channel : {1, 2, 3})
        for (int minute : {0, 2})
            sane.insert({channel, 8 * 3600 + minute * 60,
                         "good/" + std::to_string(channel) + "/080" + std::to_string(minute)});
    EXPECT_EQ(listed, sane);
    EXPECT_EQ(found.items.size(), sane.size());
    EXPECT_FALSE(found.full);
}

INSTANTIATE_TEST_SUITE_P(Misbehaviours, HostileSearch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole program: the hostile source's paths name no files, so the sane end is "no recording
// found"; a channel the source lists only past the kept ones is a usage error naming the kept ones.
TEST(HostileBatch, EndsWithOneClearLine) {
    struct Row {
        const char* misbehaviours;
        const char* channel;
        int exitCode;
        const char* said;
    };
    const Row rows[] = {{"", "all", kBatchNothingFound, "no recording found"},
                        {kEverything, "all", kBatchNothingFound, "no recording found"},
                        {kEverything, "2", kBatchNothingFound, "no recording found"},
                        {kEverything, "5000", kBatchUsage, "has no channel 5000 (its channels: 1 2 3 100 "}};
    kestrel::test::TempFolder out("kestrel-hostile-out");
    ASSERT_TRUE(out.Valid());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.misbehaviours) + " / " + row.channel);
        const auto started = std::chrono::steady_clock::now();
        const auto result = RunProgram(
            {(kestrel::test::BinDir() / "clipexport").string(), "--batch", "/lib", HOSTILE_PLUGIN, "/par",
             "hostile", "--channel", row.channel, "--day", "2026-11-16", "--out", out.Path().string()},
            kestrel::test::ChildOptions()
                .Unset("DISPLAY")
                .Unset("WAYLAND_DISPLAY")
                .Env({std::string("KESTREL_HOSTILE=") + row.misbehaviours})
                .Out(Stream::Capture)
                .Err(Stream::Capture),
            std::chrono::seconds(60));
        ASSERT_TRUE(result.status.has_value()) << "no end within the bound";
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_NE(result.err.find(row.said), std::string::npos) << result.err;
        EXPECT_LT(std::count(result.err.begin(), result.err.end(), '\n'), 10) << result.err;  // said once
    }
}

}  // namespace
