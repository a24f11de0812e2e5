// The skin file reader: section "UI" of a profile (INI) text file, parsed once and read again when the
// file changes.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace kestrel {

// Longest text value handed out; longer values are cut at a character boundary.
inline constexpr int kSkinTextMax = 4093;

// Reads keys of section "UI" of one skin file. The parsed keys of each path are kept process-wide and
// shared by every reader; a read checks the file's stamp (size, modification and change time in
// nanoseconds, device and inode) and parses the file again only when it differs, or when the file was
// written too shortly before the last parse for its stamp to tell a later write apart. So each read
// returns what the file holds at that moment without reopening an unchanged file. Thread-safe.
class SkinProfile {
public:
    SkinProfile() = default;
    explicit SkinProfile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    void setPath(QString path) { path_ = std::move(path); }

    // The value of the key (case-insensitive), trimmed and without one pair of surrounding quotes; none
    // when the file, the section or the key is missing.
    std::optional<QString> value(QStringView key) const;

    // Integer: optional sign and leading decimal digits ("0x" prefix: hexadecimal), trailing text
    // ignored, no digits read as 0, wrapped to 32 bits; a missing key or an empty value gives def.
    int32_t readInt(QStringView key, int32_t def) const;
    // Text: the value (also an empty one) or def, cut to kSkinTextMax characters.
    QString readString(QStringView key, QStringView def) const;

    // The same with the defaults of the key catalogue (0 or the empty text for unknown keys).
    int32_t readInt(QStringView key) const;
    QString readString(QStringView key) const;

    // The same for keys and defaults held in QStrings or written as plain string literals.
    int32_t readInt(const QString& key, int32_t def) const { return readInt(QStringView(key), def); }
    QString readString(const QString& key, const QString& def) const {
        return readString(QStringView(key), QStringView(def));
    }
    int32_t readInt(const QString& key) const { return readInt(QStringView(key)); }
    QString readString(const QString& key) const { return readString(QStringView(key)); }

private:
    QString path_;
};

// Parses an integer value by the rules of SkinProfile::readInt (no value: def).
int32_t ParseSkinInt(QStringView text, int32_t def);
// Cuts a text to at most max characters (code points), never inside a surrogate pair.
QString CutToCharacters(const QString& text, int max);

// The skin file path of the user-interface language (string 3 of its string table), relative to the
// program folder: ".\skin.player\player_eng.skin", "player_chs.skin" or "player_cht.skin".
QString SkinPathForLanguage();

// Process-wide skin: the path is set once when the main window starts dressing itself.
void SetSkinPath(const QString& path);
QString SkinPath();
// Largest main window a skin may ask for, on each side (its backing store then takes 256 MiB).
inline constexpr int32_t kSkinWindowSideMax = 8192;
// A width or height key read like ReadSkinInt and held to 0 .. max, so that a damaged skin's huge or
// negative number never sizes a window or a picture surface past what fits in memory.
int32_t ReadSkinExtent(QStringView key, int32_t max);
// The main window's size (dlg_cx, dlg_cy) and the play area's (play_area_cx, play_area_cy), each held to
// kSkinWindowSideMax and the play area to the window.
int32_t SkinWindowWidth();
int32_t SkinWindowHeight();
int32_t SkinPlayAreaWidth();
int32_t SkinPlayAreaHeight();

// With the default of the key catalogue (0 or the empty text for a key it does not hold); call sites
// never state their own default.
int32_t ReadSkinInt(QStringView key);
QString ReadSkinString(QStringView key);

// How many times a skin file has been opened and parsed since the program started (all paths).
uint64_t SkinFileParseCount();

}  // namespace kestrel
