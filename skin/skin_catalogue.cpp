/*
 * Builds, on first use, a table of every skin key with its type and defaults, plus a
 * case-insensitive index into it. BuildCatalogue expands the patterned names (logos, read-outs,
 * volume steps, record pictures, buttons, timeline areas) through one local helper, which gives 0
 * and empty text to any default left out. SkinKeyCatalogue keeps the finished vector in a
 * function-local static. FindSkinKey keeps a hash of lower-cased names that points into that
 * vector. SkinButtonPrefixes is read while the table is built, so its order sets the order of the
 * button keys in the catalogue.
 */
#include "skin_catalogue.h"

#include <QHash>

namespace kestrel {

namespace {

// The default text colour of every read-out and the default back colour of the timeline's main
// area.
constexpr int32_t kWhite = 16777215;

std::vector<SkinKeyInfo> BuildCatalogue() {
    std::vector<SkinKeyInfo> keys;
    // Defaults left out are 0 and empty text, so most keys here read as 0 when a skin lacks them.
    // defText is taken as UTF-8.
    auto add = [&keys](const QString& name, SkinKeyType type, int32_t defInt = 0, const char* defText = "") {
        keys.push_back({name, type, defInt, QString::fromUtf8(defText)});
    };
    using T = SkinKeyType;

    // Window, mode and background.
    add("Flag", T::Integer);
    add("dlg_cx", T::Integer, 1024);
    add("dlg_cy", T::Integer, 768);
    add("dlg_back", T::Image);
    // i runs from 1 to 4 inclusive: logo1_img, logo1_x, logo1_y up to logo4_y, 12 keys.
    for (int i = 1; i <= 4; ++i) {
        add(QStringLiteral("logo%1_img").arg(i), T::Image);
        add(QStringLiteral("logo%1_x").arg(i), T::Integer);
        add(QStringLiteral("logo%1_y").arg(i), T::Integer);
    }
    add("play_back_color", T::Colour);
    add("play_back_image", T::Image);

    // The three read-outs, and the day, picture-time and frame read-outs (a skin without them shows none).
    for (const char* prefix :
         {"info_hour", "info_minute", "info_speed", "info_day", "info_time", "info_frame"}) {
        // Ten keys per prefix, for example info_speed_x through info_speed_back_color: 60 keys for
        // the six prefixes.
        const QString p = QString::fromLatin1(prefix);
        add(p + "_x", T::Integer);
        add(p + "_y", T::Integer);
        add(p + "_cx", T::Integer);
        add(p + "_cy", T::Integer);
        // The default face "fixsys" is one of the faces that MakeSkinFont replaces with a
        // fixed-pitch family.
        add(p + "_font_name", T::FontName, 0, "fixsys");
        add(p + "_font_height", T::Integer, 16);
        add(p + "_font_width", T::Integer, 20);
        add(p + "_font_weight", T::Integer, 900);
        add(p + "_text_color", T::Colour, kWhite);
        add(p + "_back_color", T::Colour, 0);
    }

    // Video frame.
    for (const char* k : {"play_area_x", "play_area_y", "play_area_cx", "play_area_cy"}) add(k, T::Integer);

    // Buttons.
    for (const char* prefix : SkinButtonPrefixes()) {
        // Three keys per prefix, for example btn_mute_x, btn_mute_y and btn_mute_image; the image
        // key holds the multi-state button reference, not a single picture.
        const QString p = QString::fromLatin1(prefix);
        add(p + "_x", T::Integer);
        add(p + "_y", T::Integer);
        add(p + "_image", T::ButtonImages);
    }

    // Panels.
    add("magic_x", T::Integer);
    add("magic_y", T::Integer);
    add("magic_back_image", T::Image);
    add("dlg_wndmode_x", T::Integer);
    add("dlg_wndmode_y", T::Integer);
    add("dlg_wndmode_image", T::Image);
    add("calendar_x", T::Integer);
    add("calendar_y", T::Integer);

    // Volume.
    add("volume_x", T::Integer);
    add("volume_y", T::Integer);
    add("volume_back", T::Image);
    add("volume_thumb", T::Image);
    add("volume_thumb_mask", T::Image);
    add("imgVolume_count", T::Integer);
    // Sixteen picture keys, imgVolume_0 through imgVolume_15. imgVolume_count is a separate
    // integer key and does not limit how many of these exist.
    for (int i = 0; i < 16; ++i) add(QStringLiteral("imgVolume_%1").arg(i), T::Image);
    add("imgVolume_x", T::Integer);
    add("imgVolume_y", T::Integer);

    // Timeline record pictures.
    for (int i = 0; i <= 5; ++i) add(QStringLiteral("record_type%1_image").arg(i), T::Image);

    // Calendar.
    add("calendar_back_image", T::Image);
    // The calendar's main area has only integer geometry keys, all defaulting to 0.
    for (const char* k : {"calendar_main_x", "calendar_main_y", "calendar_main_cx", "calendar_main_cy"})
        add(k, T::Integer);
    add("calendar_grid_color", T::Colour);
    add("calendar_grid_show", T::Boolean);
    add("calendar_week_font_width", T::Integer);
    add("calendar_week_font_height", T::Integer);
    add("calendar_week_font_weight", T::Integer);
    add("calendar_week_font_name", T::FontName);
    add("calendar_week_text_color", T::Colour);
    add("calendar_week_show", T::Boolean);
    add("calendar_day_font_width", T::Integer);
    add("calendar_day_font_height", T::Integer);
    add("calendar_day_font_weight", T::Integer);
    add("calendar_day_font_name", T::FontName);
    add("calendar_day_text_color", T::Colour);
    add("calendar_day_text_shadow", T::Boolean);
    add("calendar_day_disable_color", T::Colour);
    add("calendar_day_sel_text_color", T::Colour);
    add("calendar_day_sel_back_color", T::Colour);
    add("calendar_day_image", T::Image);
    add("calendar_day_sel_image", T::Image);
    add("calendar_day_disable_image", T::Image);
    add("calendar_today_image", T::Image);
    add("calendar_today_sel_image", T::Image);
    for (const char* k : {"calendar_title_x", "calendar_title_y", "calendar_title_cx", "calendar_title_cy"})
        add(k, T::Integer);
    add("calendar_title_text_color", T::Colour);
    add("calendar_title_font_width", T::Integer);
    add("calendar_title_font_height", T::Integer);
    add("calendar_title_font_weight", T::Integer);
    add("calendar_title_font_name", T::FontName);
    add("calendar_btn1_x", T::Integer);
    add("calendar_btn1_y", T::Integer);
    // Both calendar buttons take the multi-state ButtonImages form, like the main buttons.
    add("calendar_btn1_image", T::ButtonImages);
    add("calendar_btn2_x", T::Integer);
    add("calendar_btn2_y", T::Integer);
    add("calendar_btn2_image", T::ButtonImages);
    add("calendar_btn_repeat_time", T::Integer);

    // Timeline.
    for (const char* area :
         {"search", "search_btn", "search_time", "search_main", "search_vbar", "search_hbar"}) {
        // Four geometry keys for each of the six areas, for example search_vbar_cx: 24 keys.
        const QString p = QString::fromLatin1(area);
        for (const char* suffix : {"_x", "_y", "_cx", "_cy"}) add(p + suffix, T::Integer);
    }
    add("search_back", T::Image);
    add("search_btn_image", T::ButtonImages);
    add("search_btn_text_color", T::Colour);
    add("search_btn_font_height", T::Integer, 16);
    add("search_btn_font_weight", T::Integer, 900);
    add("search_btn_font_name", T::FontName, 0, "fixsys");
    add("search_time_back", T::Image);
    // Colour defaults are given as plain integers in the same 32-bit form that ParseSkinInt
    // returns.
    add("search_time_text_color", T::Colour, 16776960);
    add("search_time_font_height", T::Integer, 16);
    add("search_time_font_weight", T::Integer, 900);
    add("search_time_font_name", T::FontName, 0, "fixsys");
    add("search_main_back_color", T::Colour, kWhite);
    add("search_main_select_color", T::Colour, 16775910);
    add("search_main_thumb_color", T::Colour, 16711680);
    add("search_main_tick_color", T::Colour, 12632256);
    for (const char* bar : {"search_vbar", "search_hbar"}) {
        // Both bars get the same five keys, for example search_hbar_thumb_mask_image.
        const QString p = QString::fromLatin1(bar);
        add(p + "_back", T::Image);
        add(p + "_btn1_image", T::ButtonImages);
        add(p + "_btn2_image", T::ButtonImages);
        add(p + "_thumb_image", T::Image);
        add(p + "_thumb_mask_image", T::Image);
    }
    return keys;
}

}  // namespace

const std::vector<const char*>& SkinButtonPrefixes() {
    // A function-local static, built once; BuildCatalogue iterates it, so adding a prefix adds its
    // three keys to the catalogue.
    static const std::vector<const char*> prefixes = {
        "btn_hour_add",
        "btn_hour_dec",
        "btn_minute_add",
        "btn_minute_dec",
        "btn_speed_add",
        "btn_speed_dec",
        "btn_mini",
        "btn_p_first",
        "btn_p_skipback",
        "btn_p_frameback",
        "btn_p_play",
        "btn_p_stop",
        "btn_p_framefor",
        "btn_p_skipfor",
        "btn_p_last",
        "btn_chn_1",
        "btn_chn_4",
        "btn_chn_6",
        "btn_chn_9",
        "btn_chn_10",
        "btn_chn_13",
        "btn_chn_16",
        "btn_chn_24",
        "btn_exit",
        "btn_mute",
        "btn_print",
        "btn_backup",
        "btn_snapshot",
        "btn_onlyone",
        "btn_zoom",
        "btn_ext",
        "btn_calendar",
        "btn_magic",
        "btn_VolumeDec",
        "btn_VolumeAdd",
        "btn_smartsearch",
        "btn_ext_wndmode",
        "btn_ext_magic",
        "btn_ext_calendar",
        "magic_btn_brightdec",
        "magic_btn_brightadd",
        "magic_btn_contrdec",
        "magic_btn_contradd",
        "magic_btn_sharpdec",
        "magic_btn_sharpadd",
        "magic_btn_mirror",
        "magic_btn_circ",
        "magic_btn_default",
    };
    return prefixes;
}

const std::vector<SkinKeyInfo>& SkinKeyCatalogue() {
    // Initialised on the first call; the C++ rules for local statics make that initialisation
    // happen once even if several threads call at the same time.
    static const std::vector<SkinKeyInfo> keys = BuildCatalogue();
    return keys;
}

const SkinKeyInfo* FindSkinKey(QStringView key) {
    // Built once, on the first look-up. It stores pointers into the static catalogue vector, which
    // is never changed after it is built, so the pointers stay valid.
    static const QHash<QString, const SkinKeyInfo*> index = [] {
        QHash<QString, const SkinKeyInfo*> map;
        // Names are lower-cased. If two names lowered to the same text, insert would keep the
        // later entry.
        for (const SkinKeyInfo& info : SkinKeyCatalogue()) map.insert(info.name.toLower(), &info);
        return map;
    }();
    // The key is only lower-cased, not trimmed: "DLG_CX" finds the dlg_cx entry with default 1024,
    // but " dlg_cx" finds nothing and gives nullptr.
    return index.value(key.toString().toLower(), nullptr);
}

}  // namespace kestrel
