#include "skin_profile.h"

#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

#include "res_string.h"
#include "skin_catalogue.h"

namespace kestrel {

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v'; }

QStringView TrimBlanks(QStringView s) {
    while (!s.isEmpty() && IsBlank(s.front())) s = s.mid(1);
    while (!s.isEmpty() && IsBlank(s.back())) s.chop(1);
    return s;
}

// The value of one digit in base 10 or 16, or -1.
int DigitValue(QChar c, uint32_t base) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// The keys of section "UI" of one file: case-folded name -> value without its quotes.
using SkinKeys = QHash<QString, QString>;

// Case-insensitive names compare equal when each character folds to the same one, as
// QString::compare(..., Qt::CaseInsensitive) decides (simple folding, one character at a time).
QString FoldName(QStringView name) {
    QString folded;
    folded.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t u = name[i].unicode();
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        folded.append(QChar::fromUcs4(QChar::toCaseFolded(u)));
    }
    return folded;
}

SkinKeys ParseSkinText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    SkinKeys keys;
    bool inSection = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = TrimBlanks(line);
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QStringView name = TrimBlanks(close < 0 ? line.mid(1) : line.mid(1, close - 1));
            inSection = name.compare(u"UI", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        const QString name = FoldName(TrimBlanks(line.left(eq)));
        if (keys.contains(name)) continue;  // the first of duplicate keys counts
        QStringView v = TrimBlanks(line.mid(eq + 1));
        // One pair of matching quotes around the value is removed.
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        keys.insert(name, v.toString());
    }
    return keys;
}

// What identifies one version of a file without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds since the epoch
    int64_t changed = 0;   // nanoseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp StampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// A file's time stamps come from a clock that advances in ticks (a few milliseconds for the kernel's
// clock, one or two seconds on some file systems), so a second write within the tick of the first can
// leave size and times unchanged. A parse made less than this after the file's modification time is
// therefore not trusted, and the next read parses again.
constexpr int64_t kStampUncertainty = 3'000'000'000;

struct ParsedSkin {
    FileStamp stamp;
    int64_t parsedAt = 0;                  // wall clock before the file was read, nanoseconds
    std::shared_ptr<const SkinKeys> keys;  // null: the file could not be read
};

std::mutex g_cacheMutex;
QHash<QString, ParsedSkin> g_cache;  // by path as given, with backslashes turned into slashes
std::atomic<uint64_t> g_parseCount{0};

// The keys the file holds now, or null when it is missing or unreadable.
std::shared_ptr<const SkinKeys> CurrentKeys(const QString& givenPath) {
    // A backslash in the path is a folder separator, so paths written with them work.
    QString path = givenPath;
    path.replace(u'\\', u'/');
    const QByteArray native = QFile::encodeName(path);

    std::lock_guard lock(g_cacheMutex);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        g_cache.remove(path);
        return nullptr;
    }
    const auto cached = g_cache.constFind(path);
    if (cached != g_cache.cend() && cached->stamp == StampOf(st) &&
        cached->stamp.modified < cached->parsedAt - kStampUncertainty)
        return cached->keys;

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    ParsedSkin parsed;
    parsed.parsedAt = Nanoseconds(now);
    parsed.stamp = StampOf(st);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // The stamp of the file actually opened (it may have been replaced since the stat above).
        if (::fstat(file.handle(), &st) == 0) parsed.stamp = StampOf(st);
        parsed.keys = std::make_shared<const SkinKeys>(ParseSkinText(file.readAll()));
        g_parseCount.fetch_add(1, std::memory_order_relaxed);
    }
    std::shared_ptr<const SkinKeys> keys = parsed.keys;
    g_cache.insert(path, std::move(parsed));
    return keys;
}

}  // namespace

std::optional<QString> SkinProfile::value(QStringView key) const {
    if (path_.isEmpty()) return std::nullopt;
    const std::shared_ptr<const SkinKeys> keys = CurrentKeys(path_);
    if (!keys) return std::nullopt;
    const auto found = keys->constFind(FoldName(TrimBlanks(key)));
    if (found == keys->cend()) return std::nullopt;
    return *found;
}

uint64_t SkinFileParseCount() { return g_parseCount.load(std::memory_order_relaxed); }

int32_t ParseSkinInt(QStringView text, int32_t def) {
    QStringView s = TrimBlanks(text);
    if (s.isEmpty()) return def;
    bool negative = false;
    if (s.front() == u'-' || s.front() == u'+') {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    uint32_t base = 10;
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    uint32_t value = 0;  // wraps modulo 2^32 like the 32-bit reader it replaces
    for (QChar c : s) {
        const int digit = DigitValue(c, base);
        if (digit < 0) break;
        value = value * base + static_cast<uint32_t>(digit);
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

QString CutToCharacters(const QString& text, int max) {
    qsizetype units = 0;
    int characters = 0;
    while (units < text.size() && characters < max) {
        units +=
            (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate())
                ? 2
                : 1;
        ++characters;
    }
    return units >= text.size() ? text : text.left(units);
}

int32_t SkinProfile::readInt(QStringView key, int32_t def) const {
    const std::optional<QString> v = value(key);
    return v ? ParseSkinInt(*v, def) : def;
}

QString SkinProfile::readString(QStringView key, QStringView def) const {
    const std::optional<QString> v = value(key);
    return CutToCharacters(v ? *v : def.toString(), kSkinTextMax);
}

int32_t SkinProfile::readInt(QStringView key) const {
    const SkinKeyInfo* info = FindSkinKey(key);
    return readInt(key, info ? info->defaultInt : 0);
}

QString SkinProfile::readString(QStringView key) const {
    const SkinKeyInfo* info = FindSkinKey(key);
    return readString(key, info ? QStringView(info->defaultText) : QStringView());
}

QString SkinPathForLanguage() {
    const QString path = QString::fromStdString(LoadResString(3));
    return path.isEmpty() ? QStringLiteral("./skin.player/player_eng.skin") : path;
}

namespace {
std::mutex g_pathMutex;
QString g_skinPath;
}  // namespace

void SetSkinPath(const QString& path) {
    std::lock_guard lock(g_pathMutex);
    g_skinPath = path;
}

QString SkinPath() {
    std::lock_guard lock(g_pathMutex);
    return g_skinPath;
}

int32_t ReadSkinInt(QStringView key) { return SkinProfile(SkinPath()).readInt(key); }

QString ReadSkinString(QStringView key) { return SkinProfile(SkinPath()).readString(key); }

int32_t ReadSkinExtent(QStringView key, int32_t max) {
    return std::clamp(ReadSkinInt(key), 0, std::max(0, max));
}

int32_t SkinWindowWidth() { return ReadSkinExtent(u"dlg_cx", kSkinWindowSideMax); }
int32_t SkinWindowHeight() { return ReadSkinExtent(u"dlg_cy", kSkinWindowSideMax); }
int32_t SkinPlayAreaWidth() { return ReadSkinExtent(u"play_area_cx", SkinWindowWidth()); }
int32_t SkinPlayAreaHeight() { return ReadSkinExtent(u"play_area_cy", SkinWindowHeight()); }

}  // namespace kestrel
