// Every key a skin may hold: its type and default, and the prefixes of the skinned buttons.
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

// The 297 key names with the patterns expanded (logo 1..4, imgVolume_0..15, record_type0..5), and the
// keys of the day, picture-time and frame read-outs (info_day, info_time, info_frame).
const std::vector<SkinKeyInfo>& SkinKeyCatalogue();
// The entry of a key (case-insensitive), or nullptr.
const SkinKeyInfo* FindSkinKey(QStringView key);

// The 48 button prefixes in catalogue order; each has the keys prefix_x, prefix_y and prefix_image.
const std::vector<const char*>& SkinButtonPrefixes();

}  // namespace kestrel
