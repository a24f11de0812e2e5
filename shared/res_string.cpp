/*
 * Loads the program's interface texts from three tab-separated tables built into the program
 * (English, Simplified and Traditional Chinese) into one map keyed by table, language and id,
 * parsed once on first use. The language comes from KESTREL_LANG or the locale variables, and the
 * table from a process-wide selection. A lookup falls back to English, then to an empty string.
 * Qt's own texts get a separate translator that is swapped on each install.
 */
#include "res_string.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>

// The resource file lives in this static library; referencing its initialiser from here keeps it
// linked into every program that loads strings.
static void InitStringResources() { Q_INIT_RESOURCE(kestrel_strings); }

namespace kestrel {
namespace {

using Key = std::tuple<StringTable, Language, int>;
using Texts = std::map<Key, std::string>;

// Atomic, so any thread may select or read the table without a lock; Player until
// SelectStringTable is called.
std::atomic<StringTable> selectedTable{StringTable::Player};

// The translator of Qt's own texts; owned by the application object (GUI thread only).
QPointer<QTranslator> qtTranslator;

// Undoes the escapes of the table files: \n, \t and \\. Any other backslash stays as it is.
std::string Unescape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character has no partner and is kept as is, e.g. "a\" stays
        // "a\", while "a\nb" becomes a real line break.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                result += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// Lines: "# comment", "[kestrel]" or "[clipexport]" to start a section, "id<TAB>text".
void ParseTable(const QByteArray& bytes, Language language, Texts& texts) {
    const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    StringTable table = StringTable::Player;
    bool inSection = false;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        // Past the last line, start becomes content.size() + 1 and the loop ends.
        start = end + 1;
        // Accepts files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line == "[kestrel]" || line == "[clipexport]") {
            table = line == "[kestrel]" ? StringTable::Player : StringTable::ExportTool;
            inSection = true;
            continue;
        }
        const std::size_t tab = line.find('\t');
        // Lines before the first section header, lines without a tab and lines with an empty id
        // are ignored.
        if (!inSection || tab == std::string_view::npos || tab == 0) continue;
        int id = 0;
        bool digits = true;
        for (char c : line.substr(0, tab)) {
            // Checking the bound before multiplying keeps id * 10 + 9 within int; an id with a
            // non-digit such as "12a" drops the whole line.
            if (!std::isdigit(static_cast<unsigned char>(c)) || id > 1'000'000) {
                digits = false;
                break;
            }
            id = id * 10 + (c - '0');
        }
        // A repeated id in the same section and language overwrites the earlier text.
        if (digits) texts[{table, language, id}] = Unescape(line.substr(tab + 1));
    }
}

const Texts& AllTexts() {
    // The lambda runs only once, on the first call from any thread. A resource that fails to open
    // adds nothing, so its lookups fall back to English.
    static const Texts texts = [] {
        InitStringResources();
        Texts loaded;
        const std::pair<Language, const char*> files[] = {{Language::Eng, ":/kestrel/strings/eng.tsv"},
                                                          {Language::Chs, ":/kestrel/strings/chs.tsv"},
                                                          {Language::Cht, ":/kestrel/strings/cht.tsv"}};
        for (const auto& [language, name] : files) {
            QFile file(QString::fromLatin1(name));
            if (file.open(QIODevice::ReadOnly)) ParseTable(file.readAll(), language, loaded);
        }
        return loaded;
    }();
    return texts;
}

std::string Lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace

Language LanguageOfLocale(const std::string& localeName) {
    // "zh_TW.UTF-8@variant" → "zh_tw"; "zh-TW" is accepted as well.
    std::string name = Lower(localeName.substr(0, localeName.find_first_of(".@")));
    std::replace(name.begin(), name.end(), '-', '_');
    if (name == "zh_cn" || name == "zh_sg") return Language::Chs;
    if (name == "zh_tw" || name == "zh_hk" || name == "zh_mo") return Language::Cht;
    return Language::Eng;
}

Language CurrentLanguage() {
    // An unrecognised KESTREL_LANG value is ignored, and the locale variables decide.
    if (const char* forced = std::getenv("KESTREL_LANG")) {
        const std::string value = Lower(forced);
        if (value == "eng") return Language::Eng;
        if (value == "chs") return Language::Chs;
        if (value == "cht") return Language::Cht;
    }
    // The first non-empty variable wins, in the order LC_ALL, LC_MESSAGES, LANG; an empty one is
    // skipped.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return LanguageOfLocale(value);
    }
    return Language::Eng;
}

void SelectStringTable(StringTable table) { selectedTable.store(table); }

StringTable SelectedStringTable() { return selectedTable.load(); }

std::string LoadResString(int id) { return LoadResString(id, CurrentLanguage(), SelectedStringTable()); }

std::string LoadResString(int id, Language language) {
    return LoadResString(id, language, SelectedStringTable());
}

std::string LoadResString(int id, Language language, StringTable table) {
    const Texts& texts = AllTexts();
    auto found = texts.find({table, language, id});
    // A string missing from a translation falls back to the English table, as the program's own
    // resources back up a language's resources.
    if (found == texts.end() && language != Language::Eng) found = texts.find({table, Language::Eng, id});
    return found == texts.end() ? std::string() : found->second;
}

std::vector<int> StringIds(Language language, StringTable table) {
    std::vector<int> ids;
    // The map orders keys by table, then language, then id, so the ids come out in ascending
    // order.
    for (const auto& [key, text] : AllTexts())
        if (std::get<0>(key) == table && std::get<1>(key) == language) ids.push_back(std::get<2>(key));
    return ids;
}

bool InstallQtTranslations(Language language) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return false;
    // The previous translator is removed before the new load, so a failed load leaves Qt with no
    // translator of its own texts.
    if (qtTranslator) {
        QCoreApplication::removeTranslator(qtTranslator);
        qtTranslator->deleteLater();
        qtTranslator = nullptr;
    }
    // English needs no catalogue: Qt's built-in texts are already English.
    if (language == Language::Eng) return true;
    auto translator = std::make_unique<QTranslator>();
    const QString catalogue =
        language == Language::Chs ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qtbase_zh_TW");
    if (!translator->load(catalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    // Parenting to the application makes it the owner; the QPointer becomes null if the
    // application deletes it.
    translator->setParent(application);
    qtTranslator = translator.release();
    return true;
}

}  // namespace kestrel
