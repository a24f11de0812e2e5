#include "skin_catalogue.h"

#include <QHash>

namespace kestrel {

namespace {

constexpr int32_t kWhite = 16777215;

std::vector<SkinKeyInfo> BuildCatalogue() {
    std::vector<SkinKeyInfo> keys;
    auto add = [&keys](const QString& name, SkinKeyType type, int32_t defInt = 0, const char* defText = "") {
        keys.push_back({name, type, defInt, QString::fromUtf8(defText)});
    };
    using T = SkinKeyType;

    // Window, mode and background.
    add("Flag", T::Integer);
    add("dlg_cx", T::Integer, 1024);
    add("dlg_cy", T::Integer, 768);
    add("dlg_back", T::Image);
    for (int i = 1; i <= 4; ++i) {
        add(QStringLiteral("logo%1_img").arg(i), T::Image);
        add(QStringLiteral("logo%1_x").arg(i), T::Integer);
        add(QStringLiteral("logo%1_y").arg(i), T::Integer);
    }
    add("play_back_color", T::Colour);
    add("play_back_image", T::Image);

    // The three read-outs.
    for (const char* prefix : {"info_hour", "info_minute", "info_speed"}) {
        const QString p = QString::fromLatin1(prefix);
        add(p + "_x", T::Integer);
        add(p + "_y", T::Integer);
        add(p + "_cx", T::Integer);
        add(p + "_cy", T::Integer);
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
    for (const SkinButtonInfo& b : SkinButtonCatalogue()) {
        const QString p = QString::fromLatin1(b.prefix);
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
    for (int i = 0; i < 16; ++i) add(QStringLiteral("imgVolume_%1").arg(i), T::Image);
    add("imgVolume_x", T::Integer);
    add("imgVolume_y", T::Integer);

    // Timeline record pictures.
    for (int i = 0; i <= 5; ++i) add(QStringLiteral("record_type%1_image").arg(i), T::Image);

    // Calendar.
    add("calendar_back_image", T::Image);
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
    add("calendar_btn1_image", T::ButtonImages);
    add("calendar_btn2_x", T::Integer);
    add("calendar_btn2_y", T::Integer);
    add("calendar_btn2_image", T::ButtonImages);
    add("calendar_btn_repeat_time", T::Integer);

    // Timeline.
    for (const char* area : {"search", "search_btn", "search_time", "search_main", "search_vbar", "search_hbar"}) {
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
    add("search_time_text_color", T::Colour, 16776960);
    add("search_time_font_height", T::Integer, 16);
    add("search_time_font_weight", T::Integer, 900);
    add("search_time_font_name", T::FontName, 0, "fixsys");
    add("search_main_back_color", T::Colour, kWhite);
    add("search_main_select_color", T::Colour, 16775910);
    add("search_main_thumb_color", T::Colour, 16711680);
    add("search_main_tick_color", T::Colour, 12632256);
    for (const char* bar : {"search_vbar", "search_hbar"}) {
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

const std::vector<SkinButtonInfo>& SkinButtonCatalogue() {
    using W = SkinWindow;
    using K = SkinButtonKind;
    using M = SkinModes;
    static const std::vector<SkinButtonInfo> buttons = {
        {"btn_hour_add", 1004, W::Main, K::AutoRepeat, M::Both},
        {"btn_hour_dec", 1005, W::Main, K::AutoRepeat, M::Both},
        {"btn_minute_add", 1006, W::Main, K::AutoRepeat, M::Both},
        {"btn_minute_dec", 1007, W::Main, K::AutoRepeat, M::Both},
        {"btn_speed_add", 1010, W::Main, K::Plain, M::Both},
        {"btn_speed_dec", 1009, W::Main, K::Plain, M::Both},
        {"btn_mini", 1063, W::Main, K::Plain, M::Both},
        {"btn_p_first", 1013, W::Main, K::Plain, M::Both},
        {"btn_p_skipback", 1014, W::Main, K::CheckStyle, M::Both},
        {"btn_p_frameback", 1015, W::Main, K::Plain, M::Both},
        {"btn_p_play", 1016, W::Main, K::CheckStyle, M::Both},
        {"btn_p_stop", 1017, W::Main, K::Plain, M::Both},
        {"btn_p_framefor", 1018, W::Main, K::Plain, M::Both},
        {"btn_p_skipfor", 1019, W::Main, K::CheckStyle, M::Both},
        {"btn_p_last", 1020, W::Main, K::Plain, M::Both},
        {"btn_chn_1", 1036, W::LayoutPanel, K::Plain, M::Both},
        {"btn_chn_4", 1027, W::LayoutPanel, K::Plain, M::Both},
        {"btn_chn_6", 1028, W::LayoutPanel, K::Plain, M::Both},
        {"btn_chn_9", 1029, W::LayoutPanel, K::Plain, M::Both},
        {"btn_chn_10", 1030, W::LayoutPanel, K::Plain, M::Both},
        {"btn_chn_13", 1031, W::LayoutPanel, K::Plain, M::Both},
        {"btn_chn_16", 1032, W::LayoutPanel, K::Plain, M::Both},
        {"btn_chn_24", 1035, W::LayoutPanel, K::Plain, M::Both},
        {"btn_exit", 1012, W::Main, K::Plain, M::Both},
        {"btn_mute", 1021, W::Main, K::CheckStyle, M::Both},
        {"btn_print", 1022, W::Main, K::Plain, M::Both},
        {"btn_backup", 1024, W::Main, K::Plain, M::Both},
        {"btn_snapshot", 1023, W::Main, K::Plain, M::Both},
        {"btn_onlyone", 1025, W::Main, K::CheckStyle, M::Both},
        {"btn_zoom", 1026, W::Main, K::Plain, M::Both},
        {"btn_ext", 1038, W::Main, K::Plain, M::Both},
        {"btn_calendar", 1050, W::Main, K::CheckStyle, M::ClassicOnly},
        {"btn_magic", 1051, W::Main, K::CheckStyle, M::ClassicOnly},
        {"btn_VolumeDec", 1059, W::Main, K::Plain, M::Both},
        {"btn_VolumeAdd", 1060, W::Main, K::Plain, M::Both},
        {"btn_smartsearch", 1064, W::Main, K::Plain, M::ExtendedOnly},
        {"btn_ext_wndmode", 1067, W::Main, K::Plain, M::ExtendedOnly},
        {"btn_ext_magic", 1066, W::Main, K::Plain, M::ExtendedOnly},
        {"btn_ext_calendar", 1065, W::Main, K::Plain, M::ExtendedOnly},
        {"magic_btn_brightdec", 1052, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_brightadd", 1053, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_contrdec", 1054, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_contradd", 1055, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_sharpdec", 1056, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_sharpadd", 1057, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_mirror", 1058, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_circ", 1059, W::AdjustPanel, K::Plain, M::Both},
        {"magic_btn_default", 1060, W::AdjustPanel, K::Plain, M::Both},
    };
    return buttons;
}

SkinWindow ButtonWindow(const SkinButtonInfo& button, int flag) {
    if (button.window == SkinWindow::LayoutPanel && flag != 1) return SkinWindow::Main;
    return button.window;
}

bool ButtonShownInMode(const SkinButtonInfo& button, int flag) {
    switch (button.modes) {
    case SkinModes::ClassicOnly: return flag != 1;
    case SkinModes::ExtendedOnly: return flag == 1;
    case SkinModes::Both: return true;
    }
    return true;
}

const std::vector<SkinKeyInfo>& SkinKeyCatalogue() {
    static const std::vector<SkinKeyInfo> keys = BuildCatalogue();
    return keys;
}

const SkinKeyInfo* FindSkinKey(QStringView key) {
    static const QHash<QString, const SkinKeyInfo*> index = [] {
        QHash<QString, const SkinKeyInfo*> map;
        for (const SkinKeyInfo& info : SkinKeyCatalogue()) map.insert(info.name.toLower(), &info);
        return map;
    }();
    return index.value(key.toString().toLower(), nullptr);
}

}  // namespace kestrel
