/*
 * Tests the string tables read through LoadResString and the language choice made by
 * CurrentLanguage. The expected id lists are compared against StringIds for each table and
 * language, and each listed text must be non-empty. Chinese translations must keep the English
 * printf directives and line-break counts, and use only their own script. A set of known texts is
 * checked word for word. The language cases show the order of lookup: KESTREL_LANG first, then
 * LC_ALL, LC_MESSAGES and LANG. ScopedEnv sets or unsets each variable for one test only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "res_string.h"
#include "scoped_env.h"

using namespace kestrel;

namespace {

using test::ScopedEnv;

// Builds the Player ids in ascending order, because the whole vector is compared with EXPECT_EQ
// against StringIds, so both the order and any gaps count.
std::vector<int> PlayerIds() {
    std::vector<int> ids{1};
    // Id 2 is left out on purpose: UnknownIdGivesEmptyText expects it to load as empty text, and
    // 50 likewise sits past this range.
    for (int id = 3; id <= 49; ++id) ids.push_back(id);
    // Tooltips of the panel and search buttons, and speed + at its bound.
    for (int id = 60; id <= 65; ++id) ids.push_back(id);
    ids.push_back(70);                // the progress title of a snapshot series
    ids.insert(ids.end(), {90, 91});  // the smart search's caption and wait text
    // The key help, the read-outs and what the keys of the daily work do.
    for (int id = 100; id <= 116; ++id)
        if (id != 108) ids.push_back(id);
    ids.insert(ids.end(), {120, 121});  // a pane with no recording, and Play with nothing to play
    // The timeline's record types, its colour legend and a bar's hover text.
    for (int id = 130; id <= 137; ++id) ids.push_back(id);
    ids.insert(ids.end(), {143, 148});  // the dialogs' titles, numbered as their dialogs
    // The evidence sheet's title, progress, messages and labels.
    for (int id = 150; id <= 159; ++id) ids.push_back(id);
    return ids;
}

// The ExportTool ids, with gaps such as 5, which UnknownIdGivesEmptyText expects to be empty.
const std::vector<int> kExportToolIds{1,  2,  3,  4,  10, 11, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30, 31,
                                      32, 33, 34, 35, 40, 41, 42, 43, 44, 60, 61, 62, 70, 71, 72, 73};
// Every id in both tables must exist in each of these three languages.
constexpr Language kLanguages[] = {Language::Eng, Language::Chs, Language::Cht};

// The printf directives of a text, in order, so that every translation formats the same arguments.
std::string Directives(const std::string& text) {
    // Takes each '%' together with only the one character after it, so "only %d will be shown"
    // gives "%d". A '%' as the last character is not taken, because the loop stops while i + 1 <
    // size.
    std::string result;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%') result += text.substr(i, 2);
    return result;
}

// Plain substring search, so each multi-byte UTF-8 character is matched as its byte sequence.
bool ContainsAny(const std::string& text, std::initializer_list<const char*> characters) {
    return std::any_of(characters.begin(), characters.end(),
                       [&](const char* c) { return text.find(c) != std::string::npos; });
}

}  // namespace

// Each of the two tables is checked in each of the three languages, giving six id-list
// comparisons.
TEST(StringTables, EveryIdInAllThreeLanguages) {
    for (const auto& [table, ids] :
         {std::pair{StringTable::Player, PlayerIds()}, std::pair{StringTable::ExportTool, kExportToolIds}}) {
        for (Language language : kLanguages) {
            // The enums are printed as integers so a failure names the table and language.
            EXPECT_EQ(StringIds(language, table), ids)
                << "table " << int(table) << " language " << int(language);
            for (int id : ids) EXPECT_FALSE(LoadResString(id, language, table).empty()) << id;
        }
    }
}

// English is the reference. For id 16 of ExportTool, both Chinese texts must hold exactly one "%d"
// and no line break, like "only %d will be shown on page !".
TEST(StringTables, TranslationsKeepDirectivesAndLineBreaks) {
    for (const auto& [table, ids] :
         {std::pair{StringTable::Player, PlayerIds()}, std::pair{StringTable::ExportTool, kExportToolIds}}) {
        for (int id : ids) {
            const std::string english = LoadResString(id, Language::Eng, table);
            for (Language language : {Language::Chs, Language::Cht}) {
                const std::string text = LoadResString(id, language, table);
                EXPECT_EQ(Directives(text), Directives(english)) << id;
                // The '\n' counts must match so that a translation keeps the blank line in texts
                // such as id 18.
                EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                          std::count(english.begin(), english.end(), '\n'))
                    << id;
            }
        }
    }
}

// Each Chinese table is checked against the characters that belong only to the other script.
TEST(StringTables, ChineseTablesUseTheirOwnScript) {
    // Characters that exist in only one of the two scripts; a slip of the converter shows up here.
    for (StringTable table : {StringTable::Player, StringTable::ExportTool}) {
        // This walks the ids the table itself reports, not PlayerIds or kExportToolIds, so an
        // extra id is checked too.
        for (int id : StringIds(Language::Chs, table))
            EXPECT_FALSE(ContainsAny(LoadResString(id, Language::Chs, table),
                                     {"錄", "檔", "圖", "聲", "設", "對", "擇", "單", "畫", "鍵", "資",
                                      "時", "無", "結", "請", "選", "鎖", "類", "該", "進", "後"}))
                << "chs " << id;
        for (int id : StringIds(Language::Cht, table))
            EXPECT_FALSE(ContainsAny(LoadResString(id, Language::Cht, table),
                                     {"录", "档", "图", "声", "设", "对", "择", "单", "画", "键", "资",
                                      "时", "无", "结", "请", "选", "锁", "类", "该", "进", "后"}))
                << "cht " << id;
    }
}

// The name becomes the test-name suffix through the lambda in INSTANTIATE_TEST_SUITE_P.
struct TextCase {
    const char* name;
    StringTable table;
    int id;
    Language language;
    std::string text;
};

class StringTextTest : public ::testing::TestWithParam<TextCase> {};

// The comparison is exact, so spacing, punctuation and backslashes must match as well.
TEST_P(StringTextTest, HoldsTheSystemsText) {
    const TextCase& c = GetParam();
    EXPECT_EQ(LoadResString(c.id, c.language, c.table), c.text);
}

// Ids 39 and 40 share the English "Bright", while the Chinese texts tell them apart as 亮度+ and
// 亮度-.
INSTANTIATE_TEST_SUITE_P(
    Table, StringTextTest,
    ::testing::Values(
        TextCase{"title", StringTable::Player, 1, Language::Eng, "Playback"},
        TextCase{"skin_eng", StringTable::Player, 3, Language::Eng, ".\\skin.player\\player_eng.skin"},
        TextCase{"skin_chs", StringTable::Player, 3, Language::Chs, ".\\skin.player\\player_chs.skin"},
        TextCase{"skin_cht", StringTable::Player, 3, Language::Cht, ".\\skin.player\\player_cht.skin"},
        TextCase{"login_invalid", StringTable::Player, 4, Language::Eng,
                 "The invalid Username and Password ! Please repeat them again."},
        TextCase{"tooltip_layout", StringTable::Player, 14, Language::Eng, "25 Channel"},
        TextCase{"snapshot_title", StringTable::Player, 36, Language::Eng, "Choose folder for SnapShot"},
        TextCase{"bright_plus_eng", StringTable::Player, 39, Language::Eng, "Bright"},
        TextCase{"bright_minus_eng", StringTable::Player, 40, Language::Eng, "Bright"},
        TextCase{"bright_plus_chs", StringTable::Player, 39, Language::Chs, "亮度+"},
        TextCase{"bright_minus_cht", StringTable::Player, 40, Language::Cht, "亮度-"},
        TextCase{"search_area", StringTable::Player, 48, Language::Eng,
                 "The search area is not valid. Click \"Yes\" to search the whole picture.\n\nDrag with the "
                 "right mouse button to select a search area."},
        TextCase{"search_wait", StringTable::Player, 91, Language::Eng, "Search running, please wait..."},
        TextCase{"stop_search", StringTable::Player, 49, Language::Eng, "Stop Search ?"},
        TextCase{"column_date", StringTable::ExportTool, 1, Language::Eng, "Date Time"},
        TextCase{"all_channels", StringTable::ExportTool, 10, Language::Eng, "------- ALL CHANNELS -------"},
        TextCase{"too_many", StringTable::ExportTool, 16, Language::Eng,
                 "Too many results, only %d will be shown on page !"},
        TextCase{"no_space", StringTable::ExportTool, 18, Language::Eng,
                 "The selected disk does not have enough space!\n\nDo you want to choose another folder?"},
        TextCase{"type_unknown", StringTable::ExportTool, 23, Language::Eng, "Unknown"},
        TextCase{"type_motion", StringTable::ExportTool, 24, Language::Eng, "Motion"}),
    [](const auto& info) { return std::string(info.param.name); });

// Odd ids from 39 to 44 step up and even ids step down; for example 39 must end in '+' and 40 in
// '-'.
TEST(StringTables, ChineseStepTooltipsCarryTheirDirection) {
    for (Language language : {Language::Chs, Language::Cht})
        for (int id = 39; id <= 44; ++id) {
            const std::string text = LoadResString(id, language, StringTable::Player);
            EXPECT_EQ(text.back(), id % 2 == 1 ? '+' : '-') << id;
        }
}

// None of these ids is in the Player list; -1 and 9999 also cover a negative id and one far out of
// range.
TEST(LoadResString, UnknownIdGivesEmptyText) {
    for (int id : {0, 2, 50, 9999, -1})
        EXPECT_EQ(LoadResString(id, Language::Eng, StringTable::Player), "") << id;
    EXPECT_EQ(LoadResString(5, Language::Eng, StringTable::ExportTool), "");
}

// With KESTREL_LANG set to cht, the one-argument LoadResString uses the current language and the
// selected table.
TEST(LoadResString, SelectedTableAndLanguageOverride) {
    ScopedEnv lang("KESTREL_LANG", "cht");
    EXPECT_EQ(CurrentLanguage(), Language::Cht);
    EXPECT_EQ(LoadResString(1), LoadResString(1, Language::Cht, StringTable::Player));

    // Changing the table changes what the short calls read, while an explicit language argument
    // still wins, as id 4 in English shows.
    SelectStringTable(StringTable::ExportTool);
    EXPECT_EQ(LoadResString(4, Language::Eng), "Channel");
    EXPECT_EQ(LoadResString(1), LoadResString(1, Language::Cht, StringTable::ExportTool));
    // Puts back the Player table so this test's selection does not carry over into the other
    // tests.
    SelectStringTable(StringTable::Player);
    EXPECT_EQ(LoadResString(1, Language::Eng), "Playback");
}

// An empty optional leaves the variable unset; an empty string sets it to empty, as in
// empty_lc_all_skipped.
struct LanguageCase {
    const char* name;
    std::optional<std::string> kestrelLang;
    std::optional<std::string> lcAll;
    std::optional<std::string> lcMessages;
    std::optional<std::string> lang;
    Language expected;
};

class CurrentLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

// All four variables are set or unset in every case, so the outer environment cannot change the
// result.
TEST_P(CurrentLanguageTest, FromOverrideThenLocale) {
    const LanguageCase& c = GetParam();
    ScopedEnv kestrelLang("KESTREL_LANG", c.kestrelLang);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    ScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(CurrentLanguage(), c.expected);
}

// Stands for an unset variable in the cases below.
const std::optional<std::string> kUnset;

// Traces: lc_all_wins takes zh_TW from LC_ALL over zh_CN and en_US, giving Cht; an empty LC_ALL
// falls through to zh_CN in LC_MESSAGES; bare "zh" has no region and gives Eng; "fr" in
// KESTREL_LANG is ignored, so LANG zh_SG gives Chs.
INSTANTIATE_TEST_SUITE_P(
    Table, CurrentLanguageTest,
    ::testing::Values(
        LanguageCase{"nothing_set", kUnset, kUnset, kUnset, kUnset, Language::Eng},
        LanguageCase{"mainland", kUnset, kUnset, kUnset, "zh_CN.UTF-8", Language::Chs},
        LanguageCase{"singapore", kUnset, kUnset, kUnset, "zh_SG", Language::Chs},
        LanguageCase{"taiwan", kUnset, kUnset, kUnset, "zh_TW.UTF-8", Language::Cht},
        LanguageCase{"hong_kong", kUnset, kUnset, kUnset, "zh_HK.UTF-8", Language::Cht},
        LanguageCase{"macau", kUnset, kUnset, kUnset, "zh_MO", Language::Cht},
        LanguageCase{"german", kUnset, kUnset, kUnset, "de_DE.UTF-8", Language::Eng},
        LanguageCase{"bare_zh", kUnset, kUnset, kUnset, "zh", Language::Eng},
        LanguageCase{"lc_all_wins", kUnset, "zh_TW.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8", Language::Cht},
        LanguageCase{"empty_lc_all_skipped", kUnset, "", "zh_CN.UTF-8", "en_US.UTF-8", Language::Chs},
        LanguageCase{"messages_before_lang", kUnset, kUnset, "zh_HK", "zh_CN", Language::Cht},
        LanguageCase{"override_eng", "eng", "zh_TW.UTF-8", kUnset, kUnset, Language::Eng},
        LanguageCase{"override_chs", "chs", kUnset, kUnset, "zh_TW", Language::Chs},
        LanguageCase{"override_upper_case", "CHT", kUnset, kUnset, kUnset, Language::Cht},
        LanguageCase{"override_unknown_ignored", "fr", kUnset, kUnset, "zh_SG.GB2312", Language::Chs}),
    [](const auto& info) { return std::string(info.param.name); });
