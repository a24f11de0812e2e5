/*
 * Tests PpiTable, which loads a record-source plug-in library, binds its PPI_ entry points and
 * releases it again, and PpiRecordReader, which works on recordings through a bound table. The
 * test plug-ins append every call to the file named by KESTREL_TEST_PLUGIN_LOG, so a test can see
 * which entry points ran even after the library is gone. IsMapped asks the dynamic loader whether
 * a library is still resident. Every Loader test starts with a fresh log and ends by unloading the
 * table. SiblingFolder copies a plug-in and the libraries it links against into a temporary
 * folder, to test how dependencies beside the plug-in are found.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ppi_table.h"
#include "record_reader.h"
#include "scoped_env.h"

namespace kestrel {
namespace {

// KESTREL_TEST_PLUGIN_DIR must be set; kind "full", for example, gives <dir>/libtestppi_full.so.
std::string PluginPath(const std::string& kind) {
    return std::string(std::getenv("KESTREL_TEST_PLUGIN_DIR")) + "/libtestppi_" + kind + ".so";
}

// RTLD_NOLOAD never loads anything and only returns a handle for a library already mapped; the
// reference that handle adds is dropped again at once, so the check leaves the mapping as it found
// it.
bool IsMapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// Every test gets a fresh call log that the test plug-ins append to.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the log name keeps separate test processes from sharing one file;
        // removing any old file first means Log() begins empty.
        logPath_ = (std::filesystem::temp_directory_path() /
                    ("kestrel-ppi-log-" + std::to_string(::getpid()) + ".txt"))
                       .string();
        std::filesystem::remove(logPath_);
        env_.Set("KESTREL_TEST_PLUGIN_LOG", logPath_);
    }
    void TearDown() override {
        // Unload runs while the log variable is still set, so anything the plug-in does on close
        // still lands in this test's file; the file is then removed.
        table_.Unload();
        env_.Restore();
        std::filesystem::remove(logPath_);
    }
    // Reads the whole log; when no call has created the file yet, nothing is copied and the result
    // is an empty string.
    std::string Log() const {
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Removing the file is enough to clear it, because the plug-ins reopen the file in append mode
    // and create it again on their next call.
    void ClearLog() { std::filesystem::remove(logPath_); }

    PpiTable table_;
    std::string logPath_;
    test::ScopedEnv env_;
};

TEST_F(Loader, BindsACompletePlugin) {
    // The full plug-in's PPI_Open returns 0 only for "fail" or null, and its PPI_GetMonthRecord
    // always returns bit 16, so these values are the plug-in's own answers passed through the
    // table unchanged.
    ASSERT_EQ(table_.Load(PluginPath("full").c_str()), 1);
    EXPECT_TRUE(table_.IsBound());
    EXPECT_EQ(table_.Open("archive"), 1);
    EXPECT_EQ(table_.Open("fail"), 0);
    EXPECT_EQ(table_.GetMonthRecord(2026, 12, 31), 1u << 16);
    EXPECT_TRUE(IsMapped(PluginPath("full")));
}

TEST_F(Loader, RefusesAPluginLackingAnEntryPointAndReleasesIt) {
    // The missing variant lacks PPI_FileGetRange, so Load fails and the library is unmapped; its
    // PPI_Close, which it does export, is still called once before the release, as the log line
    // shows.
    EXPECT_EQ(table_.Load(PluginPath("missing").c_str()), 0);
    EXPECT_FALSE(table_.IsBound());
    EXPECT_FALSE(IsMapped(PluginPath("missing")));
    EXPECT_EQ(Log(), "missing PPI_Close\n");  // its own PPI_Close was found, so it was called
}

// Load closes and releases whatever is bound before it tries the new path, so the log shows the
// full plug-in's PPI_Close ahead of the failing one's; loading a path that does not exist
// afterwards also leaves nothing bound.
TEST_F(Loader, LoadingASecondPluginClosesAndReleasesTheFirstEvenWhenTheSecondFails) {
    ASSERT_EQ(table_.Load(PluginPath("full").c_str()), 1);
    ClearLog();
    EXPECT_EQ(table_.Load(PluginPath("missing").c_str()), 0);
    EXPECT_EQ(Log(), "full PPI_Close\nmissing PPI_Close\n");
    EXPECT_FALSE(IsMapped(PluginPath("full")));
    EXPECT_FALSE(table_.IsBound());

    EXPECT_EQ(table_.Load("/nonexistent/libnothing.so"), 0);
    EXPECT_FALSE(table_.IsBound());
}

TEST_F(Loader, EmptyPathKeepsTheBoundPlugin) {
    ASSERT_EQ(table_.Load(PluginPath("full").c_str()), 1);
    // An empty or null path is refused with 0, and the plug-in bound before stays bound.
    EXPECT_EQ(table_.Load(""), 0);
    EXPECT_EQ(table_.Load(nullptr), 0);
    EXPECT_TRUE(table_.IsBound());
}

TEST_F(Loader, ReaderAfterUnloadReturnsFalseAndCallsNothing) {
    ASSERT_EQ(table_.Load(PluginPath("full").c_str()), 1);
    PpiRecordReader reader(table_);
    reader.SetChannelNumber(1);
    ASSERT_TRUE(reader.Open("/recordings/a.mp4"));
    EXPECT_EQ(reader.CurrentPath(), "/recordings/a.mp4");
    // The log is cleared after Unload to drop its PPI_Close line, so the final Log() check sees
    // only calls made once nothing was bound.
    table_.Unload();
    ClearLog();

    FrameHeader header{};
    uint32_t length = 0, first = 0, last = 0;
    char buffer[64];
    // With no plug-in bound, every reader call returns false and reaches no entry point, which the
    // empty log at the end proves.
    EXPECT_FALSE(reader.Open("/recordings/b.mp4"));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.ReadFrame(buffer, sizeof buffer, &length));
    EXPECT_FALSE(reader.PeekFrame(&header));
    EXPECT_FALSE(reader.SeekToTime(2026, 12, 16, 8, 0, 0));
    EXPECT_FALSE(reader.SeekMode2());
    EXPECT_FALSE(reader.SeekMode3());
    EXPECT_FALSE(reader.SeekNextKey());
    EXPECT_FALSE(reader.SeekPrevKey());
    EXPECT_FALSE(reader.SeekFirst());
    EXPECT_FALSE(reader.SeekLast());
    EXPECT_FALSE(reader.GetRange(&first, &last));
    // Close still forgets the remembered path even though no plug-in is bound.
    reader.Close();
    EXPECT_EQ(reader.CurrentPath(), "");
    // The table itself answers 0 when unbound, before any callback could be used.
    EXPECT_EQ(table_.EnumChannel(nullptr, nullptr), 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(Loader, ReaderKeepsItsPathWhenAnOpenFails) {
    ASSERT_EQ(table_.Load(PluginPath("full").c_str()), 1);
    PpiRecordReader reader(table_);
    ASSERT_TRUE(reader.Open("/recordings/a.mp4"));
    // A 300-byte path is refused, and the reader keeps the earlier path rather than storing a
    // cut-down one.
    EXPECT_FALSE(reader.Open(std::string(300, 'x').c_str()));  // does not fit the path field
    EXPECT_EQ(reader.CurrentPath(), "/recordings/a.mp4");
}

TEST_F(Loader, LoginPluginAnswersInSequence) {
    // The login variant answers -1, -2, 1 and then 0 for every later call; the table hands each
    // answer through in order.
    ASSERT_EQ(table_.Load(PluginPath("login").c_str()), 1);
    EXPECT_NE(table_.IsNeedLogin(), 0);
    EXPECT_EQ(table_.Login("u", "p"), -1);
    EXPECT_EQ(table_.Login("u", "p"), -2);
    EXPECT_EQ(table_.Login("u", "p"), 1);
    EXPECT_EQ(table_.Login("u", "p"), 0);
}

// The sibling plug-in and its two libraries, copied into a fresh folder without the ones left out.
class SiblingFolder {
public:
    // mkdtemp fills in the XXXXXX in place and creates the folder, so pattern becomes the folder's
    // path. Every name in leftOut is skipped, which lets a test build a folder that lacks one
    // dependency.
    explicit SiblingFolder(const std::vector<std::string>& leftOut = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-sibling-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        // KESTREL_TEST_SIBLING_DIR must name the folder holding the three built libraries.
        const std::filesystem::path built = std::getenv("KESTREL_TEST_SIBLING_DIR");
        for (const char* name : {"libtestppi_sibling.so", "libtestsib_outer.so", "libtestsib_inner.so"})
            if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
                std::filesystem::copy_file(built / name, path_ / name);
    }
    ~SiblingFolder() { std::filesystem::remove_all(path_); }
    // folder / name gives the full path of a file in the folder as a string, ready for c_str().
    std::string operator/(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The sibling plug-in's PPI_Open answers through the outer and inner libraries, which carry no run
// path, so Open returning 1 shows the loader found them beside the plug-in; after Unload none of
// the three is mapped.
TEST_F(Loader, LoadsAPluginWithTheLibrariesBesideIt) {
    const SiblingFolder folder;
    ASSERT_EQ(table_.Load((folder / "libtestppi_sibling.so").c_str()), 1);
    EXPECT_EQ(table_.Open("archive"), 1);  // answered through both libraries
    EXPECT_TRUE(IsMapped(folder / "libtestsib_inner.so"));
    table_.Unload();
    EXPECT_FALSE(IsMapped(folder / "libtestppi_sibling.so"));
    EXPECT_FALSE(IsMapped(folder / "libtestsib_outer.so"));
    EXPECT_FALSE(IsMapped(folder / "libtestsib_inner.so"));
}

// A refused library is released and its cause kept for the host to print; the loader prints nothing.
TEST_F(Loader, RefusalNamesItsCause) {
    // Two folders, each lacking one dependency, together with the missing-entry plug-in and a
    // nonexistent file, give four different causes of refusal.
    const SiblingFolder withoutInner({"libtestsib_inner.so"});
    const SiblingFolder withoutOuter({"libtestsib_outer.so"});
    const struct {
        std::string path;
        std::string cause;
    } cases[] = {
        {withoutInner / "libtestppi_sibling.so", "libtestsib_inner.so: cannot open shared object file"},
        {withoutOuter / "libtestppi_sibling.so", "libtestsib_outer.so: cannot open shared object file"},
        {PluginPath("missing"), "it has no entry point PPI_FileGetRange"},
        {"/nonexistent/libnothing.so", "No such file or directory"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Each refusal must write nothing to stderr and leave nothing bound, and LastError must
        // contain the expected cause: the dynamic loader's message, or the name of the absent
        // entry point.
        EXPECT_EQ(table_.Load(c.path.c_str()), 0) << c.path;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(table_.IsBound());
        EXPECT_NE(table_.LastError().find(c.cause), std::string::npos) << table_.LastError();
    }
    // Nothing of a failed load stays mapped, not even the outer library that was present in that
    // folder.
    EXPECT_FALSE(IsMapped(withoutInner / "libtestsib_outer.so"));  // released with the failed load
    ASSERT_EQ(table_.Load(PluginPath("full").c_str()), 1);
    // A successful Load resets LastError to an empty string.
    EXPECT_EQ(table_.LastError(), "");
}

TEST(PluginLibraryName, MapsBareNames) {
    // A bare name or a .dll name becomes lib<name>.so, and a name already in that form comes back
    // unchanged.
    EXPECT_EQ(PluginLibraryName("ppiRecordDisk.dll"), "libppiRecordDisk.so");
    EXPECT_EQ(PluginLibraryName("ppiRecordDisk"), "libppiRecordDisk.so");
    EXPECT_EQ(PluginLibraryName("libppiRecordDisk.so"), "libppiRecordDisk.so");
}

}  // namespace
}  // namespace kestrel
