// Every key a skin may hold: its type and default, and the button prefixes with their controls.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace kestrel {

enum class SkinKeyType { None, Integer, Colour, Boolean, FontName, Image, ButtonImages };

struct SkinKeyInfo {
    QString name;  // as the catalogue spells it; look-ups ignore case
    SkinKeyType type = SkinKeyType::None;
    int32_t defaultInt = 0;
    QString defaultText;
};

// The 297 key names with the patterns expanded (logo 1..4, imgVolume_0..15, record_type0..5).
const std::vector<SkinKeyInfo>& SkinKeyCatalogue();
// The entry of a key (case-insensitive), or nullptr.
const SkinKeyInfo* FindSkinKey(QStringView key);

enum class SkinWindow { None, Main, AdjustPanel, LayoutPanel };
enum class SkinButtonKind { None, Plain, CheckStyle, AutoRepeat };
enum class SkinModes { Both, ClassicOnly, ExtendedOnly };

struct SkinButtonInfo {
    const char* prefix;  // keys prefix_x, prefix_y, prefix_image
    int controlId;
    SkinWindow window;  // the layout buttons live in the layout panel in extended mode
    SkinButtonKind kind;
    SkinModes modes;
};

// The 48 button prefixes in catalogue order.
const std::vector<SkinButtonInfo>& SkinButtonCatalogue();

// The window a button lives in for the skin mode (flag 1 = extended).
SkinWindow ButtonWindow(const SkinButtonInfo& button, int flag);
// Whether the dressing shows the button in that mode (before any picture is loaded).
bool ButtonShownInMode(const SkinButtonInfo& button, int flag);

}  // namespace kestrel
