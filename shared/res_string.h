// Texts of the user interface by string id, in English, Simplified Chinese and Traditional Chinese.
// The tables are Qt resources compiled into this library (shared/strings/*.tsv). The player and the
// export tool number their strings independently, so each language table has one section per program
// and every program selects its own section once at start.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

enum class Language { Eng = 1, Chs = 2, Cht = 3 };

enum class StringTable { Player = 1, ExportTool = 2 };

// The user-interface language: KESTREL_LANG (eng, chs or cht) when set to one of these, else the
// locale of messages (LC_ALL, LC_MESSAGES, LANG in this order): zh_CN and zh_SG give Simplified,
// zh_TW, zh_HK and zh_MO Traditional Chinese, anything else English.
Language CurrentLanguage();

// The language a locale name such as "zh_TW.UTF-8" selects.
Language LanguageOfLocale(const std::string& localeName);

// Selects the section of the tables that LoadResString(id) reads; the player's by default. Called once
// by the export tool at start.
void SelectStringTable(StringTable table);
StringTable SelectedStringTable();

// The text of string id in the selected table and the user-interface language (the English text when
// the language's table lacks the id); "" when the string does not exist.
std::string LoadResString(int id);
std::string LoadResString(int id, Language language);
std::string LoadResString(int id, Language language, StringTable table);

// Every id that a table holds, ascending.
std::vector<int> StringIds(Language language, StringTable table);

// Qt's own texts (standard buttons such as OK, Cancel, Yes, No; the texts of Qt's own dialogs) in
// `language`: installs a translator of Qt's catalogue (qtbase_zh_CN or qtbase_zh_TW from Qt's
// translations folder) in the application, replacing one installed before; English removes it. Call on
// the GUI thread once the application object exists, before the first window. False when the catalogue
// cannot be loaded (Qt's texts then stay English) or there is no application object.
bool InstallQtTranslations(Language language);

}  // namespace kestrel
