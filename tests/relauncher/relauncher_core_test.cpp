// The relauncher's command line, its watch logic on a fake clock and window, and its process code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "relaunch_request.h"
#include "restart.h"
#include "temp_folder.h"
#include "wait_for.h"
#include "watch.h"

namespace kestrel::relauncher {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---- Command line ------------------------------------------------------------------------------------

struct FieldsCase {
    const char* name;
    std::string text;
    // The fields SplitCommandFields must return, in order.
    CommandFields fields;
};

class SplitCommandFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

// Only fields closed by a '|' count, and a '|' at position 0 is taken as text. A field over 255
// bytes comes back empty without stopping the walk, and at most six fields are returned, so
// "a|b|c|d|e|f|g|h|" gives a to f.
TEST_P(SplitCommandFieldsTest, Splits) { EXPECT_EQ(SplitCommandFields(GetParam().text), GetParam().fields); }

// k255 is the longest field kept whole; k256 is one byte over, so it comes back empty.
const std::string k255(255, 'a');
const std::string k256(256, 'b');

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandFieldsTest,
    ::testing::Values(FieldsCase{"all_closed",
                                 "1A2B|/usr/bin/kestrel| /lib \"x\"|",
                                 {"1A2B", "/usr/bin/kestrel", " /lib \"x\""}},
                      FieldsCase{"last_not_closed", "1A2B|/bin/prog|a b", {"1A2B", "/bin/prog"}},
                      FieldsCase{"field_of_255_kept", "1|" + k255 + "|p|", {"1", k255, "p"}},
                      FieldsCase{"field_of_256_empty_walk_goes_on", "1|" + k256 + "|p|", {"1", "", "p"}},
                      FieldsCase{"first_field_of_256_empty", k256 + "|prog|", {"", "prog"}},
                      FieldsCase{"separator_at_position_0_is_text", "|1|prog|", {"|1", "prog"}},
                      FieldsCase{"lone_separator", "|", {}},
                      FieldsCase{"empty_fields", "1||x|", {"1", "", "x"}},
                      FieldsCase{"six_fields_at_most", "a|b|c|d|e|f|g|h|", {"a", "b", "c", "d", "e", "f"}},
                      FieldsCase{"empty_text", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitCommandFields, LimitCountsBytesNotCharacters) {
    // 128 two-byte characters are 256 bytes: too long, though only 128 characters.
    std::string wide;
    for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(SplitCommandFields("1|" + wide + "|p|")[1], "");
    // Dropping one 2-byte sequence leaves 254 bytes, which is kept whole.
    EXPECT_EQ(SplitCommandFields("1|" + wide.substr(2) + "|p|")[1], wide.substr(2));
}

struct WindowIdCase {
    const char* name;
    const char* text;
    std::optional<std::uint32_t> id;
};

class ParseWindowIdTest : public ::testing::TestWithParam<WindowIdCase> {};

// Hexadecimal in either case, with an optional 0x and blanks around it, is accepted. Zero, an
// empty text, a bare prefix, more than 32 bits, trailing characters and a sign all give nullopt.
TEST_P(ParseWindowIdTest, Reads) { EXPECT_EQ(ParseWindowId(GetParam().text), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(Table, ParseWindowIdTest,
                         ::testing::Values(WindowIdCase{"upper", "1A00003", 0x1A00003},
                                           WindowIdCase{"lower_with_prefix", "0x1a00003", 0x1A00003},
                                           WindowIdCase{"blanks_around", "  3E00001 ", 0x3E00001},
                                           WindowIdCase{"largest", "FFFFFFFF", 0xFFFFFFFF},
                                           WindowIdCase{"zero", "0", std::nullopt},
                                           WindowIdCase{"empty", "", std::nullopt},
                                           WindowIdCase{"prefix_only", "0x", std::nullopt},
                                           WindowIdCase{"over_32_bits", "100000000", std::nullopt},
                                           WindowIdCase{"trailing_garbage", "12zz", std::nullopt},
                                           WindowIdCase{"negative", "-1", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseRelaunchRequest, TakesTheFirstThreeFields) {
    // Field 1 is the window id, field 2 the program and field 3 the parameters, with the leading
    // blank kept; any fourth field is ignored.
    const auto request = ParseRelaunchRequest("1A2B|/usr/bin/kestrel| /lib \"x\"|extra|");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->window, 0x1A2Bu);
    EXPECT_EQ(request->program, "/usr/bin/kestrel");
    EXPECT_EQ(request->parameters, " /lib \"x\"");
}

TEST(ParseRelaunchRequest, RefusesWithoutWindowOrProgram) {
    // A request needs a nonzero hexadecimal window and a non-empty program in a closed field; an
    // over-long program comes back empty from the splitter and is refused for that reason.
    EXPECT_FALSE(ParseRelaunchRequest("0|/bin/prog|a|"));
    EXPECT_FALSE(ParseRelaunchRequest("1A2B||a|"));
    EXPECT_FALSE(ParseRelaunchRequest("1A2B|/bin/prog"));  // the program field is not closed
    EXPECT_FALSE(ParseRelaunchRequest("1A2B|" + k256 + "|"));
    EXPECT_FALSE(ParseRelaunchRequest("nothex|/bin/prog|"));
    EXPECT_FALSE(ParseRelaunchRequest(""));
}

struct ParametersCase {
    const char* name;
    const char* text;
    std::vector<std::string> args;
};

class SplitParametersTest : public ::testing::TestWithParam<ParametersCase> {};

// SplitParameters splits words much as a shell does, with no expansion. Double quotes honour
// backslash escapes, single quotes keep everything as written, and a backslash before a blank
// joins the words. A backslash before an ordinary character stays in the text, which keeps Windows
// paths intact, and an unclosed quote runs to the end of the text.
TEST_P(SplitParametersTest, Splits) { EXPECT_EQ(SplitParameters(GetParam().text), GetParam().args); }

INSTANTIATE_TEST_SUITE_P(
    Table, SplitParametersTest,
    ::testing::Values(
        ParametersCase{"empty", "", {}}, ParametersCase{"blanks_only", " \t ", {}},
        ParametersCase{"leading_blank_is_no_argument", " a b", {"a", "b"}},
        ParametersCase{"player_options",
                       " /lib \"/opt/my dvr/libppi.so\" /par \"host=1 user=a\"",
                       {"/lib", "/opt/my dvr/libppi.so", "/par", "host=1 user=a"}},
        ParametersCase{"quotes_join_with_text", "a\"b c\"d", {"ab cd"}},
        ParametersCase{"single_quotes_keep_everything", "'a \\\" b'", {"a \\\" b"}},
        ParametersCase{"empty_quoted_argument", "a \"\" ''", {"a", "", ""}},
        ParametersCase{"escaped_quote_in_double_quotes", "\"say \\\"hi\\\"\"", {"say \"hi\""}},
        ParametersCase{"escaped_blank", "a\\ b c", {"a b", "c"}},
        ParametersCase{"windows_path_backslashes_kept", "C:\\rec\\cam1 D:\\x", {"C:\\rec\\cam1", "D:\\x"}},
        ParametersCase{"unclosed_quote_runs_to_end", "a \"b c", {"a", "b c"}},
        ParametersCase{"no_shell_expansion", "$HOME `id` ; rm *", {"$HOME", "`id`", ";", "rm", "*"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Watch logic on a fake clock ---------------------------------------------------------------------

class FakeClock final : public Clock {
public:
    // Time moves only when now is written; FakeWindow::wait is what advances it.
    explicit FakeClock(std::uint32_t start) : now(start) {}
    std::uint32_t nowMs() override { return now; }
    std::uint32_t now;
};

// A window that answers each ping after answerDelayMs as long as the ping was sent before hangAtMs, and
// disappears at goneAtMs. Times are relative to the clock's start.
class FakeWindow final : public WatchedWindow {
public:
    // start_ records the clock at construction, so every time the window keeps is relative to it.
    FakeWindow(FakeClock& clock, bool pingable, std::uint32_t answerDelayMs, std::uint32_t hangAtMs,
               std::uint32_t goneAtMs)
        : clock_(clock),
          start_(clock.now),
          pingable_(pingable),
          answerDelayMs_(answerDelayMs),
          hangAtMs_(hangAtMs),
          goneAtMs_(goneAtMs) {}

    bool answersPing() const override { return pingable_; }
    // Records the send time; a ping sent before hangAtMs schedules an answer answerDelayMs later,
    // and later pings never get one.
    void sendPing() override {
        pings.push_back(elapsed());
        if (elapsed() < hangAtMs_) pendingAnswers_.push_back(elapsed() + answerDelayMs_);
    }
    // Only records when the check happened; disappearance is reported by wait.
    void checkExists() override { existenceChecks.push_back(elapsed()); }
    // Jumps the clock to the earliest of the timeout, goneAtMs and any pending answer, and reports
    // gone once goneAtMs is reached. It drops every answer due by then and sets answered only when
    // one was dropped. For example, after a ping at 0 with a delay of 5, wait(3000) moves to 5 and
    // reports answered.
    DisplayNews wait(std::uint32_t timeoutMs) override {
        waits.push_back(timeoutMs);
        const std::uint32_t until = elapsed() + timeoutMs;
        std::uint32_t next = std::min(until, goneAtMs_);
        for (std::uint32_t at : pendingAnswers_) next = std::min(next, at);
        clock_.now = start_ + next;
        DisplayNews news;
        news.gone = next >= goneAtMs_;
        std::erase_if(pendingAnswers_,
                      [&](std::uint32_t at) { return at <= next && (news.answered = true); });
        return news;
    }

    // Unsigned subtraction keeps elapsed right across a wrap. In clock_wraps the start is
    // 0xFFFFF000, so 4096 ms later now reads 0 and elapsed is still 4096.
    std::uint32_t elapsed() const { return clock_.now - start_; }

    std::vector<std::uint32_t> pings;
    std::vector<std::uint32_t> existenceChecks;
    std::vector<std::uint32_t> waits;

private:
    FakeClock& clock_;
    std::uint32_t start_;
    bool pingable_;
    std::uint32_t answerDelayMs_;
    std::uint32_t hangAtMs_;
    std::uint32_t goneAtMs_;
    std::vector<std::uint32_t> pendingAnswers_;
};

// Far beyond the end time of any row, so an answer cutoff or a disappearance at kNever never
// happens within a test.
constexpr std::uint32_t kNever = 0xF0000000;

struct WatchCase {
    const char* name;
    std::uint32_t startMs;
    bool pingable;
    std::uint32_t answerDelayMs;
    std::uint32_t hangAtMs;
    std::uint32_t goneAtMs;
    WatchResult result;
    // Relative to the clock's start, like every FakeWindow time.
    std::uint32_t endMs;  // when the watch decides, relative to the start
};

class WatchWindowTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchWindowTest, DecidesAtTheRightTime) {
    const WatchCase& c = GetParam();
    FakeClock clock(c.startMs);
    FakeWindow window(clock, c.pingable, c.answerDelayMs, c.hangAtMs, c.goneAtMs);
    EXPECT_EQ(WatchWindow(window, clock), c.result);
    EXPECT_EQ(window.elapsed(), c.endMs);
    // No timeout handed to wait may exceed 3000 ms.
    for (std::uint32_t w : window.waits) EXPECT_LE(w, 3000u);
}

// The rows pin down the rule: NotAnswering comes 10 s after the latest answer, or after the start
// when none came, so never_answers ends at 10000. An answer arriving 9.9 s after its ping is still
// in time.
INSTANTIATE_TEST_SUITE_P(
    Table, WatchWindowTest,
    ::testing::Values(
        // Answers in 5 ms; closes after 20 s.
        WatchCase{"healthy_then_closed", 1000, true, 5, kNever, 20000, WatchResult::WindowGone, 20000},
        // Answers the pings of 0 and 3000 ms (last answer at 3005), then hangs: 10 s after that answer.
        WatchCase{"hangs_after_answers", 1000, true, 5, 4000, kNever, WatchResult::NotAnswering, 13005},
        WatchCase{"never_answers", 1000, true, 5, 0, kNever, WatchResult::NotAnswering, 10000},
        // Answers 9.9 s late every time: slow, not hung.
        WatchCase{"slow_but_alive", 1000, true, 9900, kNever, 40000, WatchResult::WindowGone, 40000},
        WatchCase{"gone_before_timeout", 1000, true, 5, 0, 7000, WatchResult::WindowGone, 7000},
        // Without the ping protocol only disappearance ends the watch, however long it takes.
        WatchCase{"no_ping_only_existence", 1000, false, 0, 0, 600000, WatchResult::WindowGone, 600000},
        // The millisecond counter wraps during the watch.
        WatchCase{"clock_wraps", 0xFFFFF000, true, 5, 4000, kNever, WatchResult::NotAnswering, 13005}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchWindow, PingsAtOnceThenEveryThreeSeconds) {
    FakeClock clock(500);
    FakeWindow window(clock, true, 5, kNever, 10000);
    WatchWindow(window, clock);
    // Pings go out at once and then every 3000 ms until the window goes at 10000, giving 0, 3000,
    // 6000 and 9000; a pingable window is never checked for existence.
    EXPECT_THAT(window.pings, ElementsAre(0, 3000, 6000, 9000));
    EXPECT_THAT(window.existenceChecks, IsEmpty());
}

TEST(WatchWindow, ChecksExistenceInsteadOfPinging) {
    FakeClock clock(500);
    FakeWindow window(clock, false, 0, 0, 7000);
    WatchWindow(window, clock);
    EXPECT_THAT(window.pings, IsEmpty());
    // The same 3-second cadence drives existence checks instead; the window goes at 7000, so the
    // checks fall at 0, 3000 and 6000.
    EXPECT_THAT(window.existenceChecks, ElementsAre(0, 3000, 6000));
}

// ---- Processes ---------------------------------------------------------------------------------------

struct MayEndCase {
    const char* name;
    std::int64_t pid;
    std::optional<uid_t> owner;
    bool root;
    bool allowed;
};

class MayEndProcessTest : public ::testing::TestWithParam<MayEndCase> {};

TEST_P(MayEndProcessTest, Decides) {
    const MayEndCase& c = GetParam();
    // The process's own pid is 500 and its uid 1000. Ending is allowed only for a pid above 1 that
    // is not our own, owned by our user or when we are root. An unknown owner is refused for a
    // non-root caller.
    EXPECT_EQ(MayEndProcess(c.pid, c.owner, /*self=*/500, /*selfUid=*/1000, c.root), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(Table, MayEndProcessTest,
                         ::testing::Values(MayEndCase{"same_user", 4321, 1000, false, true},
                                           MayEndCase{"other_user", 4321, 1001, false, false},
                                           MayEndCase{"other_user_as_root", 4321, 1001, true, true},
                                           MayEndCase{"owner_unknown", 4321, std::nullopt, false, false},
                                           MayEndCase{"init", 1, 1000, true, false},
                                           MayEndCase{"zero_is_the_process_group", 0, 1000, true, false},
                                           MayEndCase{"negative_is_a_group", -4321, 1000, true, false},
                                           MayEndCase{"itself", 500, 1000, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string ReadWhenComplete(const std::filesystem::path& file) {
    // Waits until the file exists; the writer renames its finished temporary file into place, so
    // once the name appears its content is complete.
    test::WaitFor([&] { return std::filesystem::exists(file); }, std::chrono::seconds(5),
                  std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StartDetached, PassesTheArgumentsAsTheyAre) {
    test::TempFolder folder("relauncher-test");
    const std::filesystem::path report = folder.Path() / "report";
    // With sh -c, "sh" becomes $0 and the report path $1, which is shifted off, and each remaining
    // argument is printed in brackets; a blank inside, an empty argument and a literal $HOME
    // arriving unchanged show that nothing was split or expanded.
    const std::string script =
        "out=$1; shift; for a; do echo \"[$a]\"; done > \"$out.tmp\"; mv \"$out.tmp\" \"$out\"";
    std::string error;
    const auto pid =
        StartDetached("/bin/sh", {"-c", script, "sh", report.string(), "a b", "", "$HOME"}, error);
    ASSERT_TRUE(pid) << error;
    int status = 0;
    // waitpid can reap the program, so it is a direct child of the test.
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_EQ(ReadWhenComplete(report), "[a b]\n[]\n[$HOME]\n");
}

TEST(StartDetached, RunsInItsOwnSessionWithOnlyNullStandardStreams) {
    // A descriptor of ours without close-on-exec: the program must not get it.
    const int leaked = dup(1);
    // Descriptors 0-2 are taken, so dup yields 3 or higher, a descriptor beyond the standard
    // streams.
    ASSERT_GE(leaked, 3);
    std::string error;
    const auto pid = StartDetached("/bin/sleep", {"30"}, error);
    // Closed only after the start, so it was open in this process while the program was being
    // started.
    close(leaked);
    ASSERT_TRUE(pid) << error;
    const std::filesystem::path fds = "/proc/" + std::to_string(*pid) + "/fd";
    // The listing is only meaningful once the program sleeps: while it starts it opens and closes its
    // locale files, so a listing taken then may hold a descriptor of its own. One handed over by the
    // spawn never goes away.
    const auto listing = [&] {
        std::vector<std::string> open;
        for (const auto& entry : std::filesystem::directory_iterator(fds))
            open.push_back(entry.path().filename().string());
        std::sort(open.begin(), open.end());
        return open;
    };
    // The state letter follows the parenthesised command name in /proc/<pid>/stat; 'S' is an
    // interruptible wait, which for sleep means its timer (reading files runs or waits as 'R' or 'D').
    const auto sleeping = [&] {
        std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The last ") " ends the command name even when that name itself contains a parenthesis.
        const auto close = text.rfind(") ");
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
    };
    const std::vector<std::string> standard{"0", "1", "2"};
    // Waits until the process runs sleep, is in its timer wait and shows only descriptors 0-2; a
    // descriptor handed over by the start would keep this from ever becoming true.
    test::WaitFor(
        [&] {
            return std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe").filename() ==
                       "sleep" &&
                   sleeping() && listing() == standard;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(10));
    EXPECT_THAT(listing(), ElementsAre("0", "1", "2"));
    for (const std::string& fd : standard)
        EXPECT_EQ(std::filesystem::read_symlink(fds / fd), "/dev/null") << fd;
    // getsid equal to the pid means the program leads a session of its own.
    EXPECT_EQ(getsid(*pid), *pid) << "the program leads a session of its own";
    // Killed and reaped so no sleeping program outlives the test.
    kill(*pid, SIGKILL);
    int status = 0;
    waitpid(*pid, &status, 0);
}

TEST(StartDetached, ReportsAMissingProgram) {
    std::string error;
    // A missing program gives an empty result and a non-empty error text.
    EXPECT_FALSE(StartDetached("/nonexistent/program", {}, error));
    EXPECT_FALSE(error.empty());
}

TEST(EndProcess, KillsAProcessOfOurUserAndWaitsForItsEnd) {
    std::string error;
    const auto pid = StartDetached("/bin/sleep", {"60"}, error);
    ASSERT_TRUE(pid) << error;
    // waitpid still collects the status afterwards, so EndProcess leaves the reaping to the
    // parent; the status shows the end came from SIGKILL.
    EXPECT_EQ(EndProcess(*pid, 5000), EndOutcome::Ended);
    int status = 0;
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(EndProcess, KillsAStoppedProcess) {
    std::string error;
    const auto pid = StartDetached("/bin/sleep", {"60"}, error);
    ASSERT_TRUE(pid) << error;
    // A stopped process cannot act on most signals, yet SIGKILL ends it.
    kill(*pid, SIGSTOP);
    EXPECT_EQ(EndProcess(*pid, 5000), EndOutcome::Ended);
    int status = 0;
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(EndProcess, NeverEndsInitItselfOrAGroup) {
    // Refused before any signal: init, the test itself, and 0 and -1, which kill would take as
    // groups. The last value's low 32 bits equal our pid, and it must not be cut down to it.
    EXPECT_EQ(EndProcess(1, 100), EndOutcome::NotAllowed);
    EXPECT_EQ(EndProcess(getpid(), 100), EndOutcome::NotAllowed);
    EXPECT_EQ(EndProcess(0, 100), EndOutcome::NotAllowed);
    EXPECT_EQ(EndProcess(-1, 100), EndOutcome::NotAllowed);
    EXPECT_EQ(EndProcess(0x100000000LL + getpid(), 100), EndOutcome::NotAllowed);
}

TEST(EndProcess, AProcessAlreadyGoneCountsAsEnded) {
    std::string error;
    // The program has already been reaped, so its pid no longer names a process, and EndProcess
    // counts that as Ended.
    const auto pid = StartDetached("/bin/true", {}, error);
    ASSERT_TRUE(pid) << error;
    int status = 0;
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_EQ(EndProcess(*pid, 100), EndOutcome::Ended);
}

}  // namespace
}  // namespace kestrel::relauncher
