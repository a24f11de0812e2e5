/*
 * Translates the control's DISPID events into the wrapper's Qt signals, and copies the skin's
 * layout, images, colours and fonts into the timeline's properties. onEvent reads each event's
 * arguments defensively, so a short or mistyped argument list never reads past the array.
 * DressTimeStrip only sets properties; the caller still has to call UpdateUI before any of them
 * appear on screen.
 */
#include "time_strip_wrapper.h"

#include "skin_profile.h"

namespace kestrel {

void CTimeStrip::onEvent(int32_t dispid, const KctlValue* args, int32_t argCount) {
    // An argument the control did not send reads as 0, so a short event still emits its signal
    // instead of reading past args.
    const auto number = [&](int i) { return i < argCount ? args[i].i : 0; };
    switch (dispid) {
        case timestrip::OnTimeChanged:
            emit OnTimeChanged(number(0));
            break;
        case timestrip::OnBtnChecked:
            emit OnBtnChecked(number(0), number(1) != 0);
            break;
        case timestrip::OnScrub:
            emit OnScrub(number(0));
            break;
        case timestrip::OnTimeSecChanged:
            emit OnTimeSecChanged(number(0));
            break;
        // The painter has to arrive as a pointer with both scale factors; any other form is
        // dropped without a signal, so no handler gets a painter it cannot use.
        case timestrip::OnDrawItem:
            if (argCount >= 3 && args[0].type == KCTL_POINTER)
                emit OnDrawItem(static_cast<QPainter*>(args[0].p), args[1].d, args[2].d);
            break;
        default:
            break;
    }
}

// The button count is set last, after every other property.
void DressTimeStrip(CTimeStrip& t, int channelCount) {
    using namespace timestrip;
    // The skin gives each area as origin and size, while the control wants inclusive corners. For
    // example, _x = 10 and _cx = 100 give X1 = 10 and X2 = 109.
    const auto rect = [&](const char* prefix, Property x1, Property x2, Property y1, Property y2) {
        const QString p = QString::fromLatin1(prefix);
        const int x = ReadSkinInt(p + QStringLiteral("_x"));
        const int y = ReadSkinInt(p + QStringLiteral("_y"));
        t.SetNumber(x1, x);
        t.SetNumber(y1, y);
        t.SetNumber(x2, x + ReadSkinInt(p + QStringLiteral("_cx")) - 1);
        t.SetNumber(y2, y + ReadSkinInt(p + QStringLiteral("_cy")) - 1);
    };
    // Defaults come from the skin key catalogue.
    const auto text = [&](Property p, const char* key) {
        t.SetText(p, ReadSkinString(QString::fromLatin1(key)));
    };
    const auto number = [&](Property p, const char* key) {
        t.SetNumber(p, ReadSkinInt(QString::fromLatin1(key)));
    };
    rect("search_btn", BtnX1, BtnX2, BtnY1, BtnY2);
    rect("search_time", TimeX1, TimeX2, TimeY1, TimeY2);
    rect("search_main", MainX1, MainX2, MainY1, MainY2);
    rect("search_vbar", VertBarX1, VertBarX2, VertBarY1, VertBarY2);
    rect("search_hbar", HorzBarX1, HorzBarX2, HorzBarY1, HorzBarY2);
    text(ImageBack, "search_back");
    text(BtnImage, "search_btn_image");
    number(BtnTextColor, "search_btn_text_color");
    number(BtnFontHeight, "search_btn_font_height");
    number(BtnFontWeight, "search_btn_font_weight");
    text(BtnFontName, "search_btn_font_name");
    text(TimeImage, "search_time_back");
    number(TimeTextColor, "search_time_text_color");
    number(TimeFontHeight, "search_time_font_height");
    number(TimeFontWeight, "search_time_font_weight");
    text(TimeFontName, "search_time_font_name");
    number(MainClrBack, "search_main_back_color");
    number(MainClrSelect, "search_main_select_color");
    number(MainClrThumb, "search_main_thumb_color");
    number(MainClrTick, "search_main_tick_color");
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
