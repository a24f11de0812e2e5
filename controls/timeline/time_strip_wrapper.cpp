#include "time_strip_wrapper.h"

#include "skin_profile.h"

namespace kestrel {

void CTimeStrip::onEvent(int32_t dispid, const KctlValue* args, int32_t argCount) {
    const auto number = [&](int i) { return i < argCount ? args[i].i : 0; };
    switch (dispid) {
        case timestrip::OnTimeChanged:
            emit OnTimeChanged(number(0));
            break;
        case timestrip::OnBtnChecked:
            emit OnBtnChecked(number(0), number(1) != 0);
            break;
        case timestrip::OnDrawItem:
            if (argCount >= 3 && args[0].type == KCTL_POINTER)
                emit OnDrawItem(static_cast<QPainter*>(args[0].p), args[1].d, args[2].d);
            break;
        default:
            break;
    }
}

void DressTimeStrip(CTimeStrip& t, int channelCount) {
    using namespace timestrip;
    const auto rect = [&](const char* prefix, Property x1, Property x2, Property y1, Property y2) {
        const QString p = QString::fromLatin1(prefix);
        const int x = ReadSkinInt(p + QStringLiteral("_x"), 0);
        const int y = ReadSkinInt(p + QStringLiteral("_y"), 0);
        t.SetNumber(x1, x);
        t.SetNumber(y1, y);
        t.SetNumber(x2, x + ReadSkinInt(p + QStringLiteral("_cx"), 0) - 1);
        t.SetNumber(y2, y + ReadSkinInt(p + QStringLiteral("_cy"), 0) - 1);
    };
    const auto text = [&](Property p, const char* key, const char* def = "") {
        t.SetText(p, ReadSkinString(QString::fromLatin1(key), QString::fromLatin1(def)));
    };
    const auto number = [&](Property p, const char* key, int def) {
        t.SetNumber(p, ReadSkinInt(QString::fromLatin1(key), def));
    };
    rect("search_btn", BtnX1, BtnX2, BtnY1, BtnY2);
    rect("search_time", TimeX1, TimeX2, TimeY1, TimeY2);
    rect("search_main", MainX1, MainX2, MainY1, MainY2);
    rect("search_vbar", VertBarX1, VertBarX2, VertBarY1, VertBarY2);
    rect("search_hbar", HorzBarX1, HorzBarX2, HorzBarY1, HorzBarY2);
    text(ImageBack, "search_back");
    text(BtnImage, "search_btn_image");
    number(BtnTextColor, "search_btn_text_color", 0);
    number(BtnFontHeight, "search_btn_font_height", 16);
    number(BtnFontWeight, "search_btn_font_weight", 900);
    text(BtnFontName, "search_btn_font_name", "fixsys");
    text(TimeImage, "search_time_back");
    number(TimeTextColor, "search_time_text_color", 0xFFFF00);
    number(TimeFontHeight, "search_time_font_height", 16);
    number(TimeFontWeight, "search_time_font_weight", 900);
    text(TimeFontName, "search_time_font_name", "fixsys");
    number(MainClrBack, "search_main_back_color", 0xFFFFFF);
    number(MainClrSelect, "search_main_select_color", 0xFFFAE6);
    number(MainClrThumb, "search_main_thumb_color", 0xFF0000);
    number(MainClrTick, "search_main_tick_color", 0xC0C0C0);
    text(VertBarImageBack, "search_vbar_back");
    text(VertBarImageBtn1, "search_vbar_btn1_image");
    text(VertBarImageBtn2, "search_vbar_btn2_image");
    text(VertBarImageThumb, "search_vbar_thumb_image");
    text(VertBarImageThumbMask, "search_vbar_thumb_mask_image");
    text(HorzBarImageBack, "search_hbar_back");
    text(HorzBarImageBtn1, "search_hbar_btn1_image");
    text(HorzBarImageBtn2, "search_hbar_btn2_image");
    text(HorzBarImageThumb, "search_hbar_thumb_image");
    text(HorzBarImageThumbMask, "search_hbar_thumb_mask_image");
    t.SetNumber(BtnCount, channelCount);
}

}  // namespace kestrel
