#include "skin_profile.h"

#include "res_string.h"
#include "skin_catalogue.h"

#include <QFile>

#include <mutex>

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

}  // namespace

std::optional<QString> SkinProfile::value(QStringView key) const {
    if (path_.isEmpty()) return std::nullopt;
    // A backslash in the path is a folder separator, so paths written for the Windows program work.
    QString path = path_;
    path.replace(u'\\', u'/');
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    const QStringView wanted = TrimBlanks(key);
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
        if (TrimBlanks(line.left(eq)).compare(wanted, Qt::CaseInsensitive) != 0) continue;
        QStringView v = TrimBlanks(line.mid(eq + 1));
        // One pair of matching quotes around the value is removed, as the profile reader of the
        // system the skins were first written for does.
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        return v.toString();
    }
    return std::nullopt;
}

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
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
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

int32_t ReadSkinInt(QStringView key, int32_t def) { return SkinProfile(SkinPath()).readInt(key, def); }

QString ReadSkinString(QStringView key, QStringView def) { return SkinProfile(SkinPath()).readString(key, def); }

}  // namespace kestrel
