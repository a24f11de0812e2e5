// The skin file reader: keys, defaults, value forms, the 4093-character cut, reads of a changing file,
// the parsed keys kept between reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "scoped_env.h"
#include "skin_catalogue.h"
#include "skin_profile.h"

namespace kestrel {
namespace {

// Truncates any earlier content. The ASSERT_TRUE on open only returns from this helper, so a
// failed open is reported but the calling test keeps running.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One row of the integer table. The file text is written before the read, unless it is null. The
// key and def go to readInt, and expected is what that read must return.
struct IntCase {
    const char* name;
    const char* file;  // nullptr: no file at all
    const char* key;
    int32_t def;
    int32_t expected;
};

class ReadSkinIntTest : public ::testing::TestWithParam<IntCase> {};

// Each case gets a fresh temporary folder, so no file from another case is seen. With a null file
// nothing is written, and the path does not exist.
TEST_P(ReadSkinIntTest, ReadsTheValueOrTheDefault) {
    const IntCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("player_eng.skin");
    if (c.file) WriteFile(path, c.file);
    EXPECT_EQ(SkinProfile(path).readInt(QString::fromLatin1(c.key), c.def), c.expected);
}

// Rules the rows pin down. Section and key names match regardless of case and surrounding blanks,
// and CRLF endings work. A sign is allowed, and digits are read up to the first non-digit, so 42px
// gives 42. A value with no digits gives 0, while an empty value gives the default. A 0x prefix
// reads hex. 4294967295 wraps to -1 in 32 bits. The first of duplicate keys wins, and a leading
// UTF-8 byte-order mark is skipped.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadSkinIntTest,
    ::testing::Values(
        IntCase{"plain", "[UI]\ndlg_cx=800\n", "dlg_cx", 1024, 800},
        IntCase{"missing_key", "[UI]\ndlg_cy=600\n", "dlg_cx", 1024, 1024},
        IntCase{"missing_file", nullptr, "dlg_cx", 1024, 1024},
        IntCase{"key_in_other_section", "[Other]\ndlg_cx=800\n[UI]\n", "dlg_cx", 1024, 1024},
        IntCase{"upper_case_key", "[UI]\nBTN_EXIT_X=10\n", "btn_exit_x", 0, 10},
        IntCase{"section_case_and_blanks", "[ ui ]\r\n  btn_exit_x  =  12  \r\n", "btn_exit_x", 0, 12},
        IntCase{"negative", "[UI]\nlogo1_x=-15\n", "logo1_x", 0, -15},
        IntCase{"plus_sign", "[UI]\nlogo1_x=+15\n", "logo1_x", 0, 15},
        IntCase{"trailing_text", "[UI]\nlogo1_x=42px\n", "logo1_x", 7, 42},
        IntCase{"no_digits", "[UI]\nlogo1_x=abc\n", "logo1_x", 7, 0},
        IntCase{"empty_value", "[UI]\nlogo1_x=\n", "logo1_x", 7, 7},
        IntCase{"hexadecimal", "[UI]\nplay_back_color=0x00FF00\n", "play_back_color", 0, 0xFF00},
        IntCase{"quoted", "[UI]\ndlg_cx=\"640\"\n", "dlg_cx", 0, 640},
        IntCase{"wraps_to_32_bits", "[UI]\nplay_back_color=4294967295\n", "play_back_color", 0, -1},
        IntCase{"first_of_duplicates", "[UI]\ndlg_cx=1\ndlg_cx=2\n", "dlg_cx", 0, 1},
        IntCase{"utf8_bom", "\xEF\xBB\xBF[UI]\ndlg_cx=900\n", "dlg_cx", 0, 900}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    const char* file;
    const char* key;
    const char* def;
    const char* expected;
};

class ReadSkinStringTest : public ::testing::TestWithParam<TextCase> {};

// Unlike the integer cases, every text case writes a file. Key, default and expected value are all
// converted from UTF-8.
TEST_P(ReadSkinStringTest, ReadsTheValueOrTheDefault) {
    const TextCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("s.skin");
    WriteFile(path, c.file);
    EXPECT_EQ(SkinProfile(path).readString(QString::fromUtf8(c.key), QString::fromUtf8(c.def)),
              QString::fromUtf8(c.expected));
}

// Values are trimmed at both ends unless wrapped in a matching pair of double or single quotes.
// The quotes are then dropped and the inner blanks kept, while a lone opening quote stays. An
// empty value returns empty, not the default. Only the first '=' splits key from value, so x=a=b
// gives a=b.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadSkinStringTest,
    ::testing::Values(TextCase{"reference", "[UI]\ndlg_back=#File|.\\skin.player\\back.bmp|\n", "dlg_back",
                               "", "#File|.\\skin.player\\back.bmp|"},
                      TextCase{"trimmed", "[UI]\ndlg_back =   #ID|130|  \n", "dlg_back", "", "#ID|130|"},
                      TextCase{"double_quotes", "[UI]\nx=\"  a b  \"\n", "x", "", "  a b  "},
                      TextCase{"single_quotes", "[UI]\nx='ab'\n", "x", "", "ab"},
                      TextCase{"one_quote_kept", "[UI]\nx=\"ab\n", "x", "", "\"ab"},
                      TextCase{"missing_gives_default", "[UI]\n", "info_hour_font_name", "fixsys", "fixsys"},
                      TextCase{"empty_value_is_empty", "[UI]\nx=\n", "x", "dflt", ""},
                      TextCase{"equals_in_value", "[UI]\nx=a=b\n", "x", "", "a=b"},
                      TextCase{"utf8", "[UI]\nsearch_btn_font_name=文泉驿微米黑\n", "search_btn_font_name",
                               "", "文泉驿微米黑"}),
    [](const auto& info) { return std::string(info.param.name); });

// x holds 5000 single-byte characters. y holds 5000 copies of a character that takes three UTF-8
// bytes, 15000 bytes in all. Both come back as 4093 characters, so the cut counts characters, not
// bytes.
TEST(SkinProfile, LongValueIsCutTo4093Characters) {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.skin");
    WriteFile(path,
              "[UI]\nx=" + QByteArray(5000, 'a') + "\ny=" + QString(5000, QChar(0x65E5)).toUtf8() + "\n");
    EXPECT_EQ(SkinProfile(path).readString(u"x", u""), QString(4093, u'a'));
    // Multi-byte text is cut at a character boundary, never inside a character.
    EXPECT_EQ(SkinProfile(path).readString(u"y", u""), QString(4093, QChar(0x65E5)));
    // A character outside the basic plane counts once and is never split.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    // The clef is one code point but two UTF-16 units, so the input is 6 units long. Cutting to 3
    // characters keeps "ab" plus one whole clef, 4 units.
    EXPECT_EQ(CutToCharacters(QString("ab") + clef + clef, 3), QString("ab") + clef);
}

// The profile is built before the file exists, so construction does not fix what later reads
// return.
TEST(SkinProfile, EveryReadSeesTheFileAsItIsNow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.skin");
    const SkinProfile profile(path);
    // 704 and 352 have the same length, so both versions of the file have the same size.
    WriteFile(path, "[UI]\nplay_area_cx=704\n");
    EXPECT_EQ(profile.readInt(u"play_area_cx", 0), 704);
    // Same size, and on a coarse clock the same modification time: a file written this shortly before
    // it was parsed is parsed again at the next read.
    WriteFile(path, "[UI]\nplay_area_cx=352\n");
    EXPECT_EQ(profile.readInt(u"play_area_cx", 0), 352);
    // After removal the read falls back to the passed default 9, rather than the last value
    // parsed.
    QFile::remove(path);
    EXPECT_EQ(profile.readInt(u"play_area_cx", 9), 9);
}

// Sets the file's modification time to a moment seconds + nanoseconds after the epoch.
void SetModified(const QString& path, time_t seconds, long nanoseconds) {
    // The first entry is the access time; UTIME_OMIT leaves it unchanged. The second sets the
    // modification time to the given seconds and nanoseconds. Flags 0 follows a symbolic link.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A moment an hour ago: a file stamped then is old enough for its stamp to be trusted.
time_t AnHourAgo() { return time(nullptr) - 3600; }

// The file is stamped an hour back so its time can be trusted. The 200 reads go through a
// SkinProfile and through the global ReadSkinInt and ReadSkinString on the same path. The parse
// counter must rise by exactly one, so all of them share a single parse.
TEST(SkinCache, RepeatedReadsParseTheFileOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.skin");
    WriteFile(path, "[UI]\ndlg_cx=800\nbtn_exit_x=12\nsearch_back=#ID|130|\n");
    SetModified(path, AnHourAgo(), 0);
    const uint64_t before = SkinFileParseCount();
    SetSkinPath(path);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(SkinProfile(path).readInt(u"dlg_cx"), 800);
        // The upper-case key still finds btn_exit_x, which was written in lower case.
        EXPECT_EQ(ReadSkinInt(u"BTN_EXIT_X"), 12);
        EXPECT_EQ(ReadSkinString(u"search_back"), QStringLiteral("#ID|130|"));
        EXPECT_EQ(ReadSkinInt(u"dlg_cy"), 768);  // missing: the catalogue's default
    }
    EXPECT_EQ(SkinFileParseCount(), before + 1);
    // Clears the global skin path so later tests do not read this temporary file.
    SetSkinPath(QString());
}

// One edit scenario. The file is read once, then replaced or rewritten, and must be parsed exactly
// once more.
struct EditCase {
    const char* name;
    const char* edited;  // the file's content after the edit
    long nanoseconds;    // the edited file's modification time: the first one plus this
    bool replaced;       // written to another file and renamed over the skin
    int32_t expected;
};

class SkinCacheEditTest : public ::testing::TestWithParam<EditCase> {};

// The first read happens at stamp plus 500 ns. The counter is taken after it, so the final check
// counts only the re-parse caused by the edit. The second read after the edit must reuse that
// parse.
TEST_P(SkinCacheEditTest, AnEditAfterTheFirstReadIsSeen) {
    const EditCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("s.skin");
    const time_t stamp = AnHourAgo();
    WriteFile(path, "[UI]\nplay_area_cx=704\n");
    SetModified(path, stamp, 500);
    EXPECT_EQ(SkinProfile(path).readInt(u"play_area_cx"), 704);
    const uint64_t afterFirst = SkinFileParseCount();

    // When replaced, the new content goes to a second file and is renamed over the skin. Path then
    // names a different file even when size and time match the first.
    const QString target = c.replaced ? dir.filePath("new.skin") : path;
    WriteFile(target, c.edited);
    // For example, nanoseconds -400 stamps the edit at stamp plus 100 ns, earlier than the first
    // version.
    SetModified(target, stamp, 500 + c.nanoseconds);
    if (c.replaced) {
        ASSERT_EQ(::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    }
    EXPECT_EQ(SkinProfile(path).readInt(u"play_area_cx"), c.expected);
    EXPECT_EQ(SkinProfile(path).readInt(u"play_area_cx"), c.expected);
    EXPECT_EQ(SkinFileParseCount(), afterFirst + 1);
}

// Rows cover a change of size only, one nanosecond later, an older time, and a same-size,
// same-time file renamed into place. Each must be seen.
INSTANTIATE_TEST_SUITE_P(
    Edits, SkinCacheEditTest,
    ::testing::Values(EditCase{"longer_same_time", "[UI]\nplay_area_cx=1408\n", 0, false, 1408},
                      EditCase{"same_size_one_nanosecond_later", "[UI]\nplay_area_cx=352\n", 1, false, 352},
                      EditCase{"same_size_older_time", "[UI]\nplay_area_cx=352\n", -400, false, 352},
                      EditCase{"same_size_same_time_other_file", "[UI]\nplay_area_cx=352\n", 0, true, 352}),
    [](const auto& info) { return std::string(info.param.name); });

// Four readers loop on their own SkinProfile while the writer swaps in complete versions by
// rename. Any value other than 100 or 2000 is counted as wrong.
TEST(SkinCache, ReadersOnSeveralThreadsSeeWholeVersions) {
    QTemporaryDir dir;
    const QString path = dir.filePath("s.skin");
    const QString next = dir.filePath("next.skin");
    WriteFile(path, "[UI]\ndlg_cx=100\n");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            const SkinProfile profile(path);
            while (!stop.load()) {
                const int32_t v = profile.readInt(u"dlg_cx");
                if (v != 100 && v != 2000) ++wrong;
            }
        });
    }
    // Each version is complete before it takes the skin's name, so a reader sees one or the other.
    for (int i = 0; i < 200; ++i) {
        // Even i writes 2000 and odd i writes 100. The last pass, i = 199, leaves 100, which the
        // final read checks.
        WriteFile(next, i % 2 ? "[UI]\ndlg_cx=100\n" : "[UI]\ndlg_cx=2000\n");
        ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    }
    // Readers are stopped and joined before wrong is read, so every count is in.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(SkinProfile(path).readInt(u"dlg_cx"), 100);
}

// The Windows-style relative path must resolve against the current folder. That folder is
// process-wide state, changed here and put back at the end.
TEST(SkinProfile, BackslashPathsResolveAsFolders) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("skin.player");
    WriteFile(dir.filePath("skin.player/player_eng.skin"), "[UI]\ndlg_cx=777\n");
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    SetSkinPath(QStringLiteral(".\\skin.player\\player_eng.skin"));
    EXPECT_EQ(ReadSkinInt(u"dlg_cx"), 777);
    // A key left out of the file falls back to the catalogue default, which for dlg_back is empty.
    EXPECT_EQ(ReadSkinString(u"dlg_back"), QString());  // missing: the catalogue's empty default
    QDir::setCurrent(saved);
}

// With no file, readInt and readString without a default return the catalogue's own defaults. The
// upper-case key is found too, and a name outside the catalogue gives 0.
TEST(SkinCatalogue, DefaultsOfTheCatalogue) {
    QTemporaryDir dir;
    const SkinProfile empty(dir.filePath("missing.skin"));
    EXPECT_EQ(empty.readInt(u"dlg_cx"), 1024);
    EXPECT_EQ(empty.readInt(u"dlg_cy"), 768);
    EXPECT_EQ(empty.readInt(u"info_hour_text_color"), 16777215);
    EXPECT_EQ(empty.readInt(u"info_hour_back_color"), 0);
    EXPECT_EQ(empty.readInt(u"info_speed_font_weight"), 900);
    EXPECT_EQ(empty.readInt(u"search_time_text_color"), 16776960);
    EXPECT_EQ(empty.readInt(u"SEARCH_MAIN_SELECT_COLOR"), 16775910);
    EXPECT_EQ(empty.readString(u"search_btn_font_name"), QStringLiteral("fixsys"));
    EXPECT_EQ(empty.readInt(u"imgVolume_count"), 0);
    EXPECT_EQ(empty.readString(u"btn_exit_image"), QString());
    EXPECT_EQ(empty.readInt(u"not_a_key"), 0);
}

TEST(SkinCatalogue, HoldsEveryKeyOnce) {
    // 297 names, five of them patterns: logo%d_img/_x/_y (1..4), imgVolume_%d (0..15), record_type%d_image
    // (0..5); and the ten keys of each of the day, picture-time and frame read-outs.
    const auto& keys = SkinKeyCatalogue();
    // 297 - 5 = 292 fixed names, plus 12 logo keys, 16 volume pictures, 6 record types and 30
    // read-out keys, 356 in all.
    EXPECT_EQ(keys.size(), 297u - 5u + 3u * 4u + 16u + 6u + 3u * 10u);
    QSet<QString> names;
    // Names are lower-cased into a set. Equal sizes mean no two catalogue names differ only by
    // case.
    for (const SkinKeyInfo& k : keys) names.insert(k.name.toLower());
    EXPECT_EQ(static_cast<size_t>(names.size()), keys.size());
    EXPECT_EQ(SkinButtonPrefixes().size(), 48u);
    // Lookup ignores case: the upper-case name is found, and the lower-case one reports the
    // ButtonImages type.
    ASSERT_NE(FindSkinKey(u"BTN_VOLUMEADD_IMAGE"), nullptr);
    EXPECT_EQ(FindSkinKey(u"btn_volumeadd_image")->type, SkinKeyType::ButtonImages);
}

TEST(SkinPath, FollowsTheLanguage) {
    // ScopedEnv sets KESTREL_LANG for this test only.
    test::ScopedEnv env;
    for (const char* lang : {"eng", "chs", "cht"}) {
        env.Set("KESTREL_LANG", lang);
        QString path = SkinPathForLanguage();
        // Backslashes become slashes first, so either separator in the built path passes.
        path.replace(u'\\', u'/');
        EXPECT_EQ(path, QStringLiteral("./skin.player/player_%1.skin").arg(lang)) << lang;
    }
}

}  // namespace
}  // namespace kestrel
