/*
 * Tests the kestrel shared utilities: path kinds and directory creation, bounded text copying that
 * keeps UTF-8 characters whole, file names and sizes, module folder lookup, shell-free
 * command-line splitting, child process launching, and writing embedded resources to disk. Most
 * cases are table-driven gtest suites whose case names become the test names. The filesystem tests
 * build a fresh TempFolder and resolve their relative paths inside it. CaptureStdout swaps the
 * process's stdout descriptor so that output printed by RunProcess children can be compared as
 * text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "temp_folder.h"
#include "utilities.h"
#include "wait_for.h"

namespace fs = std::filesystem;
using namespace kestrel;

namespace {

// A fresh folder per test, removed afterwards, with paths inside it as strings.
class TempFolder : public test::TempFolder {
public:
    TempFolder() : test::TempFolder("kestrel-shared") {
        // Throwing ends the test at once when the base class could not make the folder, instead of
        // resolving every later path against an unusable base.
        if (!Valid()) throw std::runtime_error("no temporary folder");
    }
    // Joins name under the folder, so "a/b/c/shot.jpg" becomes the folder path followed by
    // /a/b/c/shot.jpg; an empty name yields the folder path with a trailing separator.
    std::string operator/(std::string_view name) const { return (Path() / name).string(); }
    std::string str() const { return Path().string(); }
};

void WriteFile(const std::string& path, std::string_view bytes) {
    // The temporary stream is flushed and closed when the statement ends, so the bytes are on disk
    // before the next call; a failed write is not reported.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs action with this process's stdout going to a file (children inherit it) and returns what
// was written.
std::string CaptureStdout(const TempFolder& folder, const std::function<void()>& action) {
    const std::string capture = folder / "stdout.txt";
    // Flushing first sends text already buffered by stdio to the real stdout rather than into the
    // capture.
    std::fflush(stdout);
    // The saved duplicate is what lets descriptor 1 be restored afterwards.
    const int saved = dup(STDOUT_FILENO);
    // O_CLOEXEC marks only this temporary descriptor; the copy dup2 puts on descriptor 1 does not
    // carry the flag, so children started by action still write into the capture file.
    const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    action();
    // Pushes whatever the action printed through stdio in this process into the file before
    // descriptor 1 is switched back.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return ReadFile(capture);
}

}  // namespace

// ---- GetPathKind ----

struct PathKindCase {
    // Becomes the test's name through the instantiation's name generator, so it must be a unique
    // identifier of letters, digits and underscores.
    const char* name;
    std::string path;  // relative to the test folder unless absolute
    int kind;
};

class GetPathKindTest : public ::testing::TestWithParam<PathKindCase> {};

TEST_P(GetPathKindTest, ReportsWhatIsThere) {
    TempFolder folder;
    WriteFile(folder / "file", "x");
    fs::create_directory(folder / "folder");
    const std::string& path = GetParam().path;
    // Empty and absolute paths pass unchanged, so "" and "/" test the utility itself; every other
    // path, such as "file/x", is joined under the folder.
    const std::string full = path.empty() || path.front() == '/' ? path : folder / path;
    EXPECT_EQ(GetPathKind(full), GetParam().kind) << full;
}

// A trailing slash does not change the reported kind, so "file/" still counts as a file, while a
// path that goes through a file, "file/x", counts as missing.
INSTANTIATE_TEST_SUITE_P(Table, GetPathKindTest,
                         ::testing::Values(PathKindCase{"file", "file", kPathFile},
                                           PathKindCase{"folder", "folder", kPathFolder},
                                           PathKindCase{"folder_trailing_slash", "folder/", kPathFolder},
                                           PathKindCase{"file_trailing_slash", "file/", kPathFile},
                                           PathKindCase{"missing", "missing", kPathNone},
                                           PathKindCase{"missing_trailing_slash", "missing/", kPathNone},
                                           PathKindCase{"inside_a_file", "file/x", kPathNone},
                                           PathKindCase{"root", "/", kPathFolder},
                                           PathKindCase{"empty", "", kPathNone}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- MakePathDirectories ----

struct MakeDirsCase {
    const char* name;
    std::string path;  // relative to the test folder
    // The expected return value: 1 for success and 0 for failure.
    int result;
    std::vector<std::string> created;
    // Folder-relative paths that must not exist at all after the call.
    std::vector<std::string> absent;
};

class MakePathDirectoriesTest : public ::testing::TestWithParam<MakeDirsCase> {};

// Only components followed by a slash are expected to become directories, so "snap/day" makes snap
// but not day, and "a/b/c/shot.jpg" makes a/b/c without a shot.jpg entry.
TEST_P(MakePathDirectoriesTest, CreatesOnlyPartsBeforeASlash) {
    TempFolder folder;
    fs::create_directory(folder / "existing");
    WriteFile(folder / "blocker", "a file in the way");
    const MakeDirsCase& c = GetParam();
    EXPECT_EQ(MakePathDirectories(folder / c.path), c.result);
    for (const std::string& name : c.created) EXPECT_TRUE(fs::is_directory(folder / name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(folder / name)) << name;
}

// In file_in_the_way, blocker is a plain file, so making blocker/sub fails with 0; doubled_slash
// expects the empty component between the slashes to be passed over, giving x/y and 1.
INSTANTIATE_TEST_SUITE_P(
    Table, MakePathDirectoriesTest,
    ::testing::Values(MakeDirsCase{"last_part_not_created", "snap/day", 1, {"snap"}, {"snap/day"}},
                      MakeDirsCase{"trailing_slash_creates_last", "snap/day/", 1, {"snap", "snap/day"}, {}},
                      MakeDirsCase{"deep_file_path", "a/b/c/shot.jpg", 1, {"a/b/c"}, {"a/b/c/shot.jpg"}},
                      MakeDirsCase{"under_existing", "existing/new/", 1, {"existing/new"}, {}},
                      MakeDirsCase{"doubled_slash", "x//y/", 1, {"x/y"}, {}},
                      MakeDirsCase{"all_existing", "existing/", 1, {"existing"}, {}},
                      MakeDirsCase{"file_in_the_way", "blocker/sub/", 0, {}, {"blocker/sub"}}),
    [](const auto& info) { return std::string(info.param.name); });

// These paths resolve against the working directory, not a temporary folder; with no slash there
// is nothing to create, so both calls succeed and no entry appears.
TEST(MakePathDirectories, EmptyPathSucceedsAndCreatesNothing) {
    EXPECT_EQ(MakePathDirectories(""), 1);
    EXPECT_EQ(MakePathDirectories("no-slash-here"), 1);
    EXPECT_FALSE(fs::exists("no-slash-here"));
}

// ---- SafeCopyText ----

struct CopyCase {
    const char* name;
    std::string source;
    std::size_t size;
    std::string expected;
};

class SafeCopyTextTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SafeCopyTextTest, CopiesWithinTheBufferAndTerminates) {
    const CopyCase& c = GetParam();
    // Eight guard bytes of '#' lie beyond size, so any write past the allowed size shows up as a
    // changed guard byte.
    std::vector<char> buffer(c.size + 8, '#');
    // The return value must be the destination pointer itself.
    EXPECT_EQ(SafeCopyText(buffer.data(), c.source, c.size), buffer.data());
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    // Nothing is written past the buffer's size.
    for (std::size_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
}

// At most size - 1 bytes are copied before the terminator, so 70 'a' into 64 gives 63 'a' and size
// 1 leaves only the terminator; a multi-byte UTF-8 character that cannot fit whole is dropped
// entirely rather than cut.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeCopyTextTest,
    ::testing::Values(CopyCase{"seventy_into_64", std::string(70, 'a'), 64, std::string(63, 'a')},
                      CopyCase{"fits", "short", 64, "short"},
                      CopyCase{"exactly_size_minus_one", std::string(63, 'b'), 64, std::string(63, 'b')},
                      CopyCase{"exactly_size", std::string(64, 'c'), 64, std::string(63, 'c')},
                      CopyCase{"size_one", "abc", 1, ""},
                      // "ab" + U+4E2D (3 bytes): 4 bytes of room do not hold the whole character.
                      CopyCase{"cjk_not_split", "ab\xE4\xB8\xAD", 5, "ab"},
                      CopyCase{"cjk_fits", "ab\xE4\xB8\xAD", 6, "ab\xE4\xB8\xAD"},
                      CopyCase{"four_byte_not_split", "x\xF0\x9F\x98\x80y", 5, "x"},
                      CopyCase{"two_byte_boundary", "\xC3\xA9\xC3\xA9", 4, "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- FileNameOfPath, FileSize ----

struct NameCase {
    const char* name;
    std::string path;
    std::string expected;
};

class FileNameOfPathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameOfPathTest, TakesTextBehindLastSlash) {
    EXPECT_EQ(FileNameOfPath(GetParam().path), GetParam().expected);
}

// Only the text after the last '/' counts, so a path with no slash yields an empty string rather
// than the whole name, and a backslash is an ordinary character.
INSTANTIATE_TEST_SUITE_P(Table, FileNameOfPathTest,
                         ::testing::Values(NameCase{"full_path", "/rec/ch01/0830.mp4", "0830.mp4"},
                                           NameCase{"no_slash", "name.avi", ""},
                                           NameCase{"trailing_slash", "/rec/ch01/", ""},
                                           NameCase{"root_file", "/x", "x"},
                                           NameCase{"backslash_is_a_character", "a\\b.avi", ""},
                                           NameCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The byte count is expected for regular files, including 0 for an empty one, and -1 for an empty
// path, a missing file and a folder.
TEST(FileSize, SizeOrMinusOne) {
    TempFolder folder;
    WriteFile(folder / "empty", "");
    WriteFile(folder / "data", std::string(5000, 'z'));
    EXPECT_EQ(FileSize(""), -1);
    EXPECT_EQ(FileSize(folder / "missing"), -1);
    EXPECT_EQ(FileSize(folder.str()), -1);
    EXPECT_EQ(FileSize(folder / "empty"), 0);
    EXPECT_EQ(FileSize(folder / "data"), 5000);
}

// Opening a FIFO for reading waits for a writer: FileSize must refuse special files without waiting.
TEST(FileSize, RefusesSpecialFilesAtOnce) {
    TempFolder folder;
    const std::string fifo = folder / "pipe.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = folder / "socket.mp4";
    // Binding a Unix socket leaves a socket file at socketPath, a second kind of special file next
    // to the FIFO.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating NUL, so a long temporary folder path could
    // not be bound.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (const std::string& path : {fifo, socketPath, std::string("/dev/null")}) {
        // Each call runs on its own thread so a FileSize that blocks can be timed out instead of
        // hanging the whole test.
        auto size = std::async(std::launch::async, [path] { return FileSize(path); });
        if (size.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ADD_FAILURE() << "FileSize waits on " << path;
            close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // releases a reader stuck on the FIFO
        }
        // Every special file, /dev/null included, must give -1.
        EXPECT_EQ(size.get(), -1) << path;
    }
    close(listener);
}

// ---- ModuleFolder ----

TEST(ModuleFolder, ProgramFolderKeptWhateverTheArgument) {
    // The expected folder comes from this environment variable, and the test cannot run without
    // it.
    const char* testsDir = std::getenv("KESTREL_TESTS_DIR");
    ASSERT_NE(testsDir, nullptr);
    const std::string folder = ModuleFolder();
    // canonical resolves symlinks and relative parts on both sides, so equal folders reached by
    // different spellings still compare equal.
    EXPECT_EQ(fs::canonical(folder), fs::canonical(testsDir));
    EXPECT_NE(folder.back(), '/');
    // Computed once: another module's name does not change it.
    EXPECT_EQ(ModuleFolder("libc.so.6"), folder);
    EXPECT_EQ(ModuleFolder("no-such-module.so"), folder);
}

TEST(ModuleFolder, LoadedModulePathFindsSharedLibraries) {
    // A name matches the loaded file's exact name, its full path, or the part of its file name
    // before a '.', so "libc" and "libc.so" find libc.so.6 while "lib" does not; unknown names and
    // nullptr give an empty string.
    const std::string libc = LoadedModulePath("libc.so.6");
    ASSERT_FALSE(libc.empty());
    EXPECT_EQ(fs::path(libc).filename(), "libc.so.6");
    EXPECT_TRUE(fs::exists(libc));
    EXPECT_EQ(LoadedModulePath("libc"), libc);        // the name without its suffix
    EXPECT_EQ(LoadedModulePath(libc.c_str()), libc);  // the full path
    EXPECT_EQ(LoadedModulePath("libc.so"), libc);
    EXPECT_EQ(LoadedModulePath("lib"), "");  // a prefix without '.' is no match
    EXPECT_EQ(LoadedModulePath("no-such-module.so"), "");
    EXPECT_EQ(LoadedModulePath(nullptr), "");
}

// ---- SplitCommandLine ----

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> arguments;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

// Quotes group text and may open mid-word, a backslash before a quote escapes it, pairs of
// backslashes before a quote collapse to one each, backslashes elsewhere stay literal, and an
// unterminated quote runs to the end of the line.
TEST_P(SplitCommandLineTest, SplitsWithoutAShell) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"empty", "", {}}, SplitCase{"blanks_only", " \t ", {}},
        SplitCase{"blanks_and_tabs", "  a  b\tc ", {"a", "b", "c"}},
        SplitCase{"export_launch",
                  " /date \"20051201\" /lib \"/opt/rec/libppiRecordDisk.so\" /par \"/srv/dvr 1\"",
                  {"/date", "20051201", "/lib", "/opt/rec/libppiRecordDisk.so", "/par", "/srv/dvr 1"}},
        SplitCase{"quotes_inside_word", "a\"b c\"d", {"ab cd"}},
        SplitCase{"empty_quoted", "\"\" x", {"", "x"}}, SplitCase{"escaped_quote", "\"a\\\"b\"", {"a\"b"}},
        SplitCase{"even_backslashes_before_quote", "\"a\\\\\\\\\" b", {"a\\\\", "b"}},
        SplitCase{"backslashes_literal", "C:\\dir\\x.dll a\\\\b", {"C:\\dir\\x.dll", "a\\\\b"}},
        SplitCase{"unterminated_quote", "\"abc def", {"abc def"}},
        SplitCase{"shell_characters_are_text",
                  "a;b $HOME 'q r' `x` *|y",
                  {"a;b", "$HOME", "'q", "r'", "`x`", "*|y"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- RunProcess ----

TEST(RunProcess, WaitsForTheChildAndReportsItsStatus) {
    TempFolder folder;
    const std::string made = folder / "made by child";
    // With wait set, 1 means the child ran to completion; it does not mean the child succeeded.
    EXPECT_EQ(RunProcess("/usr/bin/touch", std::vector<std::string>{made}, true), 1);
    EXPECT_TRUE(fs::exists(made));  // the child has finished when the call returns

    // The optional pointer receives the raw wait status, so /bin/false still returns 1 while the
    // decoded exit status is 1.
    int status = -1;
    EXPECT_EQ(RunProcess("/bin/false", std::vector<std::string>{}, true, &status), 1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // An empty command line string runs the program with no arguments.
    EXPECT_EQ(RunProcess("/bin/true", std::string_view(""), true, &status), 1);
    EXPECT_EQ(status, 0);
}

TEST(RunProcess, CommandLineIsNeverInterpretedByAShell) {
    TempFolder folder;
    const std::string injected = folder / "injected";
    const std::string output = CaptureStdout(folder, [&] {
        // printf without '/' is searched in PATH.
        EXPECT_EQ(RunProcess("printf", "\"%s|\" \"a;b\" $HOME \"x;touch " + injected + "\" `id` >out", true),
                  1);
    });
    // printf reuses its format for each remaining argument, so every argument prints once followed
    // by '|', showing that ;, $HOME, backticks and > arrived as literal text.
    EXPECT_EQ(output, "a;b|$HOME|x;touch " + injected + "|`id`|>out|");
    EXPECT_FALSE(fs::exists(injected));
    // A shell would have run the embedded touch and created out in the working directory; neither
    // exists.
    EXPECT_FALSE(fs::exists("out"));
}

TEST(RunProcess, ChildInheritsOnlyStandardDescriptors) {
    TempFolder folder;
    // A descriptor opened without close-on-exec, as a library might leave one.
    // (Moved to 57 so that it cannot be mistaken for the descriptor ls opens itself.)
    const int opened = open((folder / "held-open").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(opened, 0);
    // dup2 never sets close-on-exec on the copy, so only RunProcess itself can keep descriptor 57
    // from reaching the child.
    ASSERT_EQ(dup2(opened, 57), 57);
    close(opened);
    const std::string listing =
        CaptureStdout(folder, [] { EXPECT_EQ(RunProcess("/bin/ls", "-1 /proc/self/fd", true), 1); });
    close(57);

    std::set<int> fds;
    std::istringstream lines(listing);
    // Each line ls -1 prints for /proc/self/fd is one descriptor number.
    for (std::string line; std::getline(lines, line);) fds.insert(std::stoi(line));
    EXPECT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << listing;
    EXPECT_FALSE(fds.count(57)) << listing;
    // Besides 0-2 only the descriptor ls opens itself to read the folder.
    EXPECT_LE(fds.size(), 4u) << listing;
}

TEST(RunProcess, FailsForMissingProgram) {
    // A missing absolute path, a name not found in PATH even when not waiting, an empty program
    // and a file without execute permission must all give 0.
    EXPECT_EQ(RunProcess("/nonexistent/kestrel-nothing", std::vector<std::string>{}, true), 0);
    EXPECT_EQ(RunProcess("kestrel-no-such-program", "a b", false), 0);
    EXPECT_EQ(RunProcess("", "x", true), 0);
    TempFolder folder;
    WriteFile(folder / "not-executable", "#!/bin/sh\n");
    EXPECT_EQ(RunProcess(folder / "not-executable", std::vector<std::string>{}, true), 0);
}

TEST(RunProcess, ChildStartedWithoutWaitIsReaped) {
    ASSERT_EQ(RunProcess("/bin/true", std::vector<std::string>{}, false), 1);
    // The child is listed here, zombie or not, until someone reaps it.
    const auto children = [] { return ReadFile("/proc/thread-self/children"); };
    // Polls every 10 ms for up to 10 s; the test never calls wait itself, so the list becomes
    // empty only if the child is reaped for it.
    test::WaitFor([&] { return children().empty(); }, std::chrono::seconds(10),
                  std::chrono::milliseconds(10));
    EXPECT_EQ(children(), "");
}

// ---- ResourceToFile ----

TEST(ResourceToFile, WritesTheResourceBytes) {
    TempFolder folder;
    const std::string target = folder / "payload.txt";
    // 1 means the resource was found and written.
    ASSERT_EQ(ResourceToFile(":/kestrel_test/payload.txt", target), 1);
    EXPECT_EQ(ReadFile(target), "Bytes of an embedded resource, written out by ResourceToFile.\n");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // umask can only be read by setting it, so the old mask is put straight back; the new file
    // must have 0666 filtered by that mask, for example 0644 under 022.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(ResourceToFile, MissingOrEmptyResourceOrUnwritableTargetLeavesNothing) {
    TempFolder folder;
    EXPECT_EQ(ResourceToFile(":/kestrel_test/absent.txt", folder / "a"), 0);
    EXPECT_EQ(ResourceToFile(":/kestrel_test/empty.txt", folder / "b"), 0);
    EXPECT_EQ(ResourceToFile(":/kestrel_test/payload.txt", folder / "no-folder/c"), 0);
    EXPECT_EQ(ResourceToFile(":/kestrel_test/payload.txt", folder / ""), 0);
    // Every failed call, including an empty resource and an empty target that names the folder
    // itself, must leave the folder empty, with no partial or temporary file.
    EXPECT_TRUE(fs::is_empty(folder.str()));
}

TEST(ResourceToFile, ReplacesTargetWithoutTouchingMappedOldFile) {
    TempFolder folder;
    const std::string target = folder / "TimeStrip.ocx";
    const std::string old(8192, 'o');
    WriteFile(target, old);
    // Mode 0755 differs from what the umask would give a new file, so the check after replacement
    // shows the mode was carried over.
    ASSERT_EQ(chmod(target.c_str(), 0755), 0);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    // A process using the old module has it mapped.
    const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, old.size(), PROT_READ, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);

    ASSERT_EQ(ResourceToFile(":/kestrel_test/payload.txt", target), 1);

    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    // A new inode together with the mapping's unchanged bytes shows the target was replaced by a
    // new file rather than rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0755u);  // a replaced module keeps its permissions
    EXPECT_EQ(std::string(static_cast<const char*>(mapped), old.size()), old);
    EXPECT_EQ(ReadFile(target), "Bytes of an embedded resource, written out by ResourceToFile.\n");
    munmap(mapped, old.size());

    // No temporary file is left beside the target.
    std::vector<std::string> names;
    // A temporary file left over from the replacement would appear here as an extra name.
    for (const auto& entry : fs::directory_iterator(folder.str())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"TimeStrip.ocx"});
}
