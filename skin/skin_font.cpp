/*
 * Turns a skin's font description into a QFont: a face, an absolute pixel height, a clamped weight
 * and an average character width reached through stretch, with "fixsys" and "System" mapped once
 * per process to fixed-pitch families.
 */
#include "skin_font.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace kestrel {

namespace {

bool IsSystemFace(const QString& face) {
    return face.compare(u"fixsys", Qt::CaseInsensitive) == 0 ||
           face.compare(u"System", Qt::CaseInsensitive) == 0;
}

void InstallSubstitutions() {
    static std::once_flag once;
    // call_once installs the substitutions a single time, even when fonts are made from several
    // threads.
    std::call_once(once, [] {
        const QStringList fixed = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")};
        for (const char* face : {"fixsys", "Fixsys", "System", "system"})
            QFont::insertSubstitutions(QString::fromLatin1(face), fixed);
    });
}

}  // namespace

QFont MakeSkinFont(const QString& face, int height, int width, int weight) {
    InstallSubstitutions();
    QFont font;
    if (!face.isEmpty()) font.setFamily(face);
    if (IsSystemFace(face)) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    // In 64 bits: a damaged skin's -2147483648 or 2147483647 neither overflows nor turns negative.
    if (height != 0)
        font.setPixelSize(static_cast<int>(std::min<int64_t>(std::abs(int64_t{height}), INT32_MAX)));
    // Weights above 1000 or below 1 are clamped, so any positive skin value stays within QFont's
    // range.
    if (weight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    if (width > 0) {
        const int natural = QFontMetrics(font).averageCharWidth();
        if (natural > 0)
            font.setStretch(static_cast<int>(std::clamp<int64_t>(int64_t{width} * 100 / natural, 1, 4000)));
    }
    return font;
}

}  // namespace kestrel
