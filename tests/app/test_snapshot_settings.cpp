// The snapshot settings record: its 792-byte layout, reading outside bytes safely, defaults, the file
// path, saving and the one-level folder creation.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "snapshot_settings.h"

namespace {

namespace fs = std::filesystem;
using kestrel::SnapshotSettings;

// A missing file gives an empty vector.
std::vector<unsigned char> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads little-endian whatever the host's byte order.
std::uint32_t U32At(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return qFromLittleEndian<std::uint32_t>(bytes.data() + offset);
}

// The folder text sits at 0..259, NUL-terminated; five 32-bit fields follow at 260, 264, 268, 272
// and 276; and bytes 280..791 stay zero.
TEST(SnapshotSettingsLayout, FieldsSitAtTheirOffsetsLittleEndian) {
    SnapshotSettings settings;
    ASSERT_TRUE(settings.SetFolder("/home/u/Pictures/VUVUzar"));
    settings.mode = 1;
    settings.optionAEnabled = 0;
    settings.optionAFrames = 0x123;
    settings.optionBEnabled = 1;
    settings.optionBFrames = 999;
    const auto array = settings.ToBytes();
    const std::vector<unsigned char> bytes(array.begin(), array.end());

    ASSERT_EQ(bytes.size(), 792u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "/home/u/Pictures/VUVUzar");
    EXPECT_EQ(bytes[259], 0);
    // 0x123 is stored as 0x23, 0x01.
    EXPECT_EQ(bytes[268], 0x23);  // least significant byte first
    EXPECT_EQ(bytes[269], 0x01);
    EXPECT_EQ(U32At(bytes, 260), 1u);
    EXPECT_EQ(U32At(bytes, 264), 0u);
    EXPECT_EQ(U32At(bytes, 268), 0x123u);
    EXPECT_EQ(U32At(bytes, 272), 1u);
    EXPECT_EQ(U32At(bytes, 276), 999u);
    EXPECT_TRUE(std::all_of(bytes.begin() + 280, bytes.end(), [](unsigned char b) { return b == 0; }));
    // The bytes read back into settings equal to the ones written.
    EXPECT_EQ(SnapshotSettings::FromBytes(bytes.data(), bytes.size()), settings);
}

TEST(SnapshotSettingsLayout, FolderThatDoesNotFitIsRefusedNotCut) {
    SnapshotSettings settings;
    ASSERT_TRUE(settings.SetFolder("/kept"));
    // The folder field holds 260 bytes, so 259 characters plus the terminator is the longest
    // folder accepted.
    std::string longest(260, 'a');  // with its terminator 261 bytes: too long
    longest[0] = '/';
    EXPECT_FALSE(settings.SetFolder(longest));
    EXPECT_EQ(settings.Folder(), "/kept");
    longest.pop_back();
    EXPECT_TRUE(settings.SetFolder(longest));
}

// Outside bytes: a record read from a file that anyone may have written.
struct ReadCase {
    const char* name;
    std::vector<unsigned char> bytes;
    std::string folder;
    std::uint32_t mode, aEnabled, aFrames, bEnabled, bFrames;
};

// Copies at most 260 folder bytes, leaving no terminator when it is that long, then resizes to
// `size`, cutting the record or padding it with zeros.
std::vector<unsigned char> Record(const std::string& folder, std::uint32_t mode, std::uint32_t aEnabled,
                                  std::uint32_t aFrames, std::uint32_t bEnabled, std::uint32_t bFrames,
                                  std::size_t size = 792) {
    std::vector<unsigned char> bytes(792, 0);
    std::copy(folder.begin(),
              folder.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(folder.size(), 260)),
              bytes.begin());
    qToLittleEndian(mode, bytes.data() + 260);
    qToLittleEndian(aEnabled, bytes.data() + 264);
    qToLittleEndian(aFrames, bytes.data() + 268);
    qToLittleEndian(bEnabled, bytes.data() + 272);
    qToLittleEndian(bFrames, bytes.data() + 276);
    bytes.resize(size);
    return bytes;
}

class SnapshotSettingsRead : public ::testing::TestWithParam<ReadCase> {};

// Each case gives raw bytes and the values expected after FromBytes. The 262-byte record keeps the
// folder and two bytes of mode, which still read as 1; every later field takes its default (flags
// 0, frames 1).
TEST_P(SnapshotSettingsRead, ClampsToRanges) {
    const ReadCase& c = GetParam();
    const SnapshotSettings s = SnapshotSettings::FromBytes(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(s.Folder(), c.folder);
    // Whatever the input, the folder array ends with a terminator after reading.
    EXPECT_EQ(s.folder.back(), '\0');
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.optionAEnabled, c.aEnabled);
    EXPECT_EQ(s.optionAFrames, c.aFrames);
    EXPECT_EQ(s.optionBEnabled, c.bEnabled);
    EXPECT_EQ(s.optionBFrames, c.bFrames);
}

const std::string kCutUtf8 = std::string(258, 'a') + "\xC3\xA9";  // 260 bytes, "é" across the end

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotSettingsRead,
    ::testing::
        Values(
            ReadCase{"valid", Record("/p/snap", 1, 1, 30, 0, 999), "/p/snap", 1, 1, 30, 0, 999},
            ReadCase{"zero_frames_read_as_one", Record("/p", 0, 0, 0, 0, 0), "/p", 0, 0, 1, 0, 1},
            ReadCase{"large_frames_read_as_999", Record("/p", 0, 1, 1500, 1, 0xFFFFFFFF), "/p", 0, 1, 999, 1,
                     999},
            ReadCase{"any_nonzero_mode_and_flags_read_as_one", Record("/p", 7, 0x80000000, 5, 2, 5), "/p", 1,
                     1, 5, 1, 5},
            ReadCase{"unterminated_folder_is_cut_to_259_bytes",
                     Record(std::string(260, 'x'), 0, 1, 30, 0, 30), std::string(259, 'x'), 0, 1, 30, 0, 30},
            ReadCase{"unterminated_folder_is_cut_at_a_character", Record(kCutUtf8, 0, 1, 30, 0, 30),
                     std::string(258, 'a'), 0, 1, 30, 0, 30},
            ReadCase{"short_file_fills_only_its_bytes", Record("/p", 1, 1, 30, 1, 30, 262), "/p", 1, 0, 1, 0,
                     1},
            ReadCase{"empty_file", {}, "", 0, 0, 1, 0, 1},
            ReadCase{
                "longer_file_reads_792_bytes",
                [] {
                    // Bytes past 792 are 0xFF, which the reader must ignore.
                    auto bytes = Record("/p", 0, 1, 40, 1, 50);
                    bytes.resize(2000, 0xFF);
                    return bytes;
                }(),
                "/p", 0, 1, 40, 1, 50}),
    [](const auto& info) { return std::string(info.param.name); });

class SnapshotSettingsFiles : public ::testing::Test {
protected:
    // HOME and XDG_CONFIG_HOME point into a temporary folder, so every path and folder the tests
    // create stays inside it; ScopedEnv puts both back in TearDown.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        root_ = home_.path().toStdString();
        env_.Set("HOME", root_.string());
        env_.Set("XDG_CONFIG_HOME", (root_ / "config").string());
    }
    void TearDown() override { env_.Restore(); }

    QTemporaryDir home_;
    fs::path root_;
    kestrel::test::ScopedEnv env_;
};

TEST_F(SnapshotSettingsFiles, PathAndDefaultFolderFollowTheUserFolders) {
    // The settings file lives under XDG_CONFIG_HOME, and the default snapshot folder lives under
    // HOME.
    EXPECT_EQ(kestrel::SnapshotSettingsPath(), (root_ / "config/kestrel/sysconfig/playsnap.conf").string());
    EXPECT_EQ(kestrel::DefaultSnapshotFolder(), (root_ / "Pictures/VUVUzar").string());
    const SnapshotSettings defaults = kestrel::DefaultSnapshotSettings();
    EXPECT_EQ(defaults.Folder(), (root_ / "Pictures/VUVUzar").string());
    EXPECT_EQ(defaults.mode, 0u);
    EXPECT_EQ(defaults.optionAEnabled, 1u);
    EXPECT_EQ(defaults.optionAFrames, 30u);
    EXPECT_EQ(defaults.optionBEnabled, 0u);
    EXPECT_EQ(defaults.optionBFrames, 30u);
}

// With no file yet, loading returns the defaults, writes their exact 792 bytes and creates the
// default folder together with its parent "Pictures".
TEST_F(SnapshotSettingsFiles, FirstStartWritesDefaultsAndCreatesTheFolder) {
    const std::string path = kestrel::SnapshotSettingsPath();
    ASSERT_FALSE(fs::exists(root_ / "Pictures"));
    const SnapshotSettings loaded = kestrel::LoadSnapshotSettings(path);
    EXPECT_EQ(loaded, kestrel::DefaultSnapshotSettings());
    EXPECT_TRUE(fs::is_directory(root_ / "Pictures/VUVUzar"));
    const auto defaults = kestrel::DefaultSnapshotSettings().ToBytes();
    EXPECT_EQ(ReadFile(path), std::vector<unsigned char>(defaults.begin(), defaults.end()));
}

TEST_F(SnapshotSettingsFiles, SavedSettingsLoadBackWithoutLeftovers) {
    const fs::path path = root_ / "config/kestrel/sysconfig/playsnap.conf";
    SnapshotSettings settings;
    ASSERT_TRUE(settings.SetFolder("/srv/snaps/\xE6\x91\x84\xE5\x83\x8F"));  // UTF-8 folder name
    settings.mode = 1;
    settings.optionBEnabled = 1;
    settings.optionBFrames = 12;
    ASSERT_TRUE(kestrel::SaveSnapshotSettings(settings, path.string()));
    // Saving over an existing file must still leave exactly one entry in the folder.
    ASSERT_TRUE(kestrel::SaveSnapshotSettings(settings, path.string()));  // over an existing file
    EXPECT_EQ(fs::file_size(path), 792u);
    EXPECT_EQ(kestrel::LoadSnapshotSettings(path.string()), settings);
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file stays beside the settings";
}

// An empty folder field reads as the default folder, while the other fields are taken as stored.
TEST_F(SnapshotSettingsFiles, EmptyFolderFieldReadsAsTheDefaultFolder) {
    const fs::path path = root_ / "playsnap.conf";
    WriteFile(path, Record("", 1, 1, 20, 0, 30));
    const SnapshotSettings loaded = kestrel::LoadSnapshotSettings(path.string());
    EXPECT_EQ(loaded.Folder(), kestrel::DefaultSnapshotFolder());
    EXPECT_EQ(loaded.mode, 1u);
    EXPECT_EQ(loaded.optionAFrames, 20u);
    EXPECT_EQ(ReadFile(path), Record("", 1, 1, 20, 0, 30)) << "reading never rewrites an existing file";
}

TEST_F(SnapshotSettingsFiles, UnwritableLocationStillGivesSettings) {
    // A plain file where a directory is needed makes saving fail and loading fall back to the
    // defaults.
    WriteFile(root_ / "blocker", {1});  // a file where a folder would have to be
    const fs::path path = root_ / "blocker/sysconfig/playsnap.conf";
    EXPECT_FALSE(kestrel::SaveSnapshotSettings(SnapshotSettings{}, path.string()));
    EXPECT_EQ(kestrel::LoadSnapshotSettings(path.string()), kestrel::DefaultSnapshotSettings());
}

// Creation makes only the last folder level: with "missing" absent, nothing is created, and
// calling again on an existing folder leaves it in place.
TEST_F(SnapshotSettingsFiles, SnapshotFolderIsCreatedOneLevelOnly) {
    SnapshotSettings settings;
    ASSERT_TRUE(settings.SetFolder((root_ / "missing/snaps").string()));
    kestrel::CreateSnapshotFolder(settings);
    EXPECT_FALSE(fs::exists(root_ / "missing"));

    ASSERT_TRUE(settings.SetFolder((root_ / "snaps").string()));
    kestrel::CreateSnapshotFolder(settings);
    EXPECT_TRUE(fs::is_directory(root_ / "snaps"));
    kestrel::CreateSnapshotFolder(settings);  // an existing folder is fine
    EXPECT_TRUE(fs::is_directory(root_ / "snaps"));
}

}  // namespace
