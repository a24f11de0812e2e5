// kestrel-skingen: draws every picture of the shipped skins and writes player_eng.skin,
// player_chs.skin and player_cht.skin into OUT/skin.player.
//
//   kestrel-skingen --out DIR [--mode extended|classic]
//
// One look for all three languages: dark neutral surfaces, one orange accent, anti-aliased vector
// icons. Every picture that sits on a surface is drawn over the exact pixels of that surface, so a
// 1-bit mask leaves no halo around a round button.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>
#include <map>

#include "icons.h"
#include "kestrel_version.h"
#include "skin_catalogue.h"

using namespace kestrel;
using namespace kestrel::skingen;

namespace {

// Palette.
const QColor kBackTop("#17191d"), kBackBottom("#101215");
const QColor kPanel("#1b1e23"), kPanelBorder("#2a2f36"), kInset("#0c0e11");
const QColor kText("#e7e9ec"), kTextDim("#8b929c"), kTextFaint("#5b626c");
const QColor kAccent("#f28c28"), kAccentHi("#ffa548"), kAccentLo("#d2701a");
const QColor kButton("#262a31"), kButtonBorder("#363c45"), kButtonHover("#313741"),
    kButtonHoverBorder("#4b535f");
const QColor kDisabledFill("#1c1f24"), kDisabledBorder("#262a30"), kDisabledIcon("#434950");
const QColor kIcon("#c9ced6");
const QColor kTitleBar("#1a1d22");

// Packs red into the low byte, then green, then blue, and drops alpha; kAccent (242, 140, 40)
// gives 242 + 140 * 256 + 40 * 65536 = 2657522.
int ColorRef(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// One language: the code used in folder and file names, the font family for its captions, and its
// captions by key.
struct Language {
    QString code;
    QString face;
    QHash<QString, QString> text;
};

// Each caption list must hold one entry per key, in the order of keys, because index i of keys is
// paired with index i of every list.
QList<Language> Languages() {
    const QString latin = QStringLiteral("DejaVu Sans");
    const QString cjk = QStringLiteral("WenQuanYi Micro Hei");
    const QStringList keys = {"product", "time",     "speed",      "channels", "calendar",
                              "picture", "adjust",   "brightness", "contrast", "sharpness",
                              "mirror",  "negative", "default",    "layout",   "novideo"};
    const QStringList eng = {"DVR PLAYBACK", "PLAYBACK TIME", "SPEED",      "CHANNELS", "Calendar",
                             "Picture",      "PICTURE",       "Brightness", "Contrast", "Sharpness",
                             "Mirror",       "Negative",      "Default",    "LAYOUT",   "NO VIDEO"};
    const QStringList chs = {"录像回放", "回放时间", "速度", "通道", "日历", "画面",     "画面调节", "亮度",
                             "对比度",   "锐度",     "镜像", "负片", "默认", "画面布局", "无视频"};
    const QStringList cht = {"錄影回放", "回放時間", "速度", "通道", "日曆", "畫面",     "畫面調整", "亮度",
                             "對比度",   "銳利度",   "鏡像", "負片", "預設", "畫面佈局", "無視訊"};
    // English uses the Latin face; both Chinese variants share the CJK face.
    QList<Language> langs = {{"eng", latin, {}}, {"chs", cjk, {}}, {"cht", cjk, {}}};
    const QStringList* texts[] = {&eng, &chs, &cht};
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < keys.size(); ++i) langs[l].text.insert(keys[i], texts[l]->at(i));
    return langs;
}

// Weight takes a CSS-like number (400 normal, 600 semibold, 700 bold); letter spacing is absolute
// pixels and is only set when not zero.
QFont Font(const QString& face, int pixels, int weight = 400, double spacing = 0) {
    QFont f(face);
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// RGB32 has no alpha, so every picture written from a Canvas is opaque.
QImage Canvas(QSize size, const QColor& fill = Qt::black) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// The half-pixel inset puts a 1-pixel border on pixel centres so it is drawn crisp rather than
// smeared over two rows.
void Panel(QPainter& p, const QRectF& r, const QColor& fill = kPanel, double radius = 10) {
    p.setPen(QPen(kPanelBorder, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// at is the top-left of the text; adding the ascent turns it into the baseline QPainter::drawText
// expects.
void Label(QPainter& p, const QPointF& at, const QString& text, const QFont& font, const QColor& colour) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(at + QPointF(0, QFontMetricsF(font).ascent()), text);
}

// Flat buttons get no outline and no mask; their fill, when a state has one, is drawn as a rounded
// rectangle.
enum class Shape { Circle, Rounded, Flat };
enum class Style { Standard, Primary, Toggle, Title, TitleClose, Quiet };

// One button's look; iconScale is the icon's side as a fraction of the shorter of width and
// height.
struct ButtonSpec {
    QSize size;
    Shape shape = Shape::Rounded;
    Style style = Style::Standard;
    Icon icon;
    Icon pressedIcon;  // check-style buttons may show another icon while checked
    double iconScale = 0.5;
    QString label;
    QFont font;
};

struct StateLook {
    QColor fill, border, icon, text;
};

// Colours for one style in one state; states follow the order of the pictures SkinWriter::button
// writes (_n, _h, _p, _d), and any state past 2 gets the disabled look.
StateLook Look(Style style, int state) {
    const QColor none(0, 0, 0, 0);
    switch (style) {
        case Style::Primary:
            switch (state) {
                case 0:
                    return {kAccent, kAccentHi.darker(105), Qt::white, Qt::white};
                case 1:
                    return {kAccentHi, QColor("#ffc080"), Qt::white, Qt::white};
                case 2:
                    return {kAccentLo, kAccentLo.darker(110), QColor("#fff1e2"), Qt::white};
                default:
                    return {kDisabledFill, kDisabledBorder, kDisabledIcon, kDisabledIcon};
            }
        case Style::Title:
        case Style::TitleClose:
            switch (state) {
                case 0:
                    return {none, none, kTextDim, kTextDim};
                case 1:
                    return {style == Style::TitleClose ? QColor("#e5484d") : kButtonHover, none, Qt::white,
                            Qt::white};
                case 2:
                    return {style == Style::TitleClose ? QColor("#b93237") : kButton, none, Qt::white,
                            Qt::white};
                default:
                    return {none, none, kDisabledIcon, kDisabledIcon};
            }
        case Style::Quiet:
            switch (state) {
                case 0:
                    return {none, none, kIcon, kTextDim};
                case 1:
                    return {kButtonHover, none, Qt::white, kText};
                case 2:
                    return {QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 60), none, kAccentHi,
                            kAccentHi};
                default:
                    return {none, none, kDisabledIcon, kDisabledIcon};
            }
        case Style::Toggle:
            // A toggle only differs from a standard button while pressed (a dark fill with an
            // accent border); every other state falls through to Standard.
            if (state == 2) return {QColor("#3a2a1b"), kAccent, kAccentHi, kAccentHi};
            [[fallthrough]];
        case Style::Standard:
            switch (state) {
                case 0:
                    return {kButton, kButtonBorder, kIcon, kText};
                case 1:
                    return {kButtonHover, kButtonHoverBorder, Qt::white, Qt::white};
                case 2:
                    return {kAccent, kAccentHi, Qt::white, Qt::white};
                default:
                    return {kDisabledFill, kDisabledBorder, kDisabledIcon, kDisabledIcon};
            }
    }
    // Reached only for a Style value outside the enum.
    return {};
}

// The corner radius grows with height but stops at 8: a 22-pixel button gets 22 / 4 + 2 = 7.5, a
// 36-pixel one 8.
QPainterPath ShapePath(Shape shape, const QRectF& r) {
    QPainterPath path;
    if (shape == Shape::Circle)
        path.addEllipse(r);
    else
        path.addRoundedRect(r, std::min(8.0, r.height() / 4 + 2), std::min(8.0, r.height() / 4 + 2));
    return path;
}

// The four state pictures in the order Look numbers them, plus a mask where white marks the key
// colour outside the shape.
struct ButtonPictures {
    QImage states[4];
    QImage mask;  // null: rectangular
};

// Draws the four states of a button over under (the exact pixels beneath it).
ButtonPictures DrawButton(const QImage& under, const ButtonSpec& spec) {
    // Half-pixel inset so a 1-pixel border lands on whole pixels inside the picture.
    ButtonPictures out;
    const QRectF body = QRectF(QPointF(0, 0), QSizeF(spec.size)).adjusted(0.5, 0.5, -0.5, -0.5);
    for (int state = 0; state < 4; ++state) {
        // under must be at least spec.size; each state starts from a fresh copy so anti-aliased
        // edges blend with the real background.
        QImage img = under.copy(QRect(QPoint(0, 0), spec.size));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const StateLook look = Look(spec.style, state);
        // Flat buttons draw nothing in states whose fill is fully transparent, leaving just the
        // icon on the surface.
        if (spec.shape != Shape::Flat || look.fill.alpha() > 0) {
            p.setPen(look.border.alpha() > 0 ? QPen(look.border, 1) : Qt::NoPen);
            p.setBrush(look.fill);
            p.drawPath(ShapePath(spec.shape == Shape::Flat ? Shape::Rounded : spec.shape, body));
        }
        // The pressed icon, when given, only replaces the icon in state 2; the other states keep
        // the normal one.
        const Icon& icon = (state == 2 && spec.pressedIcon) ? spec.pressedIcon : spec.icon;
        // Example: a 114 x 36 button with scale 0.5 gets an 18-pixel icon.
        const double side = std::min(spec.size.width(), spec.size.height()) * spec.iconScale;
        if (spec.label.isEmpty()) {
            if (icon)
                icon(p, QRectF((spec.size.width() - side) / 2, (spec.size.height() - side) / 2, side, side),
                     look.icon);
        } else {
            const QFontMetricsF fm(spec.font);
            const double textWidth = fm.horizontalAdvance(spec.label);
            // Icon and label are centred as one group with 6 pixels between them; a 40-pixel label
            // on that 114-wide button gives total 64 and starts at x = 25.
            const double total = (icon ? side + 6 : 0) + textWidth;
            double x = (spec.size.width() - total) / 2;
            if (icon) {
                icon(p, QRectF(x, (spec.size.height() - side) / 2, side, side), look.icon);
                x += side + 6;
            }
            p.setFont(spec.font);
            p.setPen(look.text);
            // Centres the text's line height vertically, then adds the ascent to reach the
            // baseline.
            p.drawText(QPointF(x, (spec.size.height() - fm.height()) / 2 + fm.ascent()), spec.label);
        }
        // QImage shares data on copy, and the painter on img is still open here; it ends when the
        // loop body's scope closes.
        out.states[state] = img;
    }
    if (spec.shape != Shape::Flat) {
        // Key colour white; the body black, aliased, so each pixel is in or out by its centre.
        out.mask = Canvas(spec.size, Qt::white);
        QPainter p(&out.mask);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(ShapePath(spec.shape, QRectF(QPointF(0, 0), QSizeF(spec.size))));
    }
    return out;
}

// Collects key=value pairs and saves pictures for one language and mode, then writes them as a
// .skin file in catalogue order.
class SkinWriter {
public:
    SkinWriter(QString root, Language lang, int flag)
        : root_(std::move(root)), lang_(std::move(lang)), flag_(flag) {
        // Creates OUT/skin.player/<code>/ up front so every later save has a folder to write into.
        QDir(root_).mkpath("skin.player/" + lang_.code);
    }

    bool extended() const { return flag_ == 1; }
    // Returns an empty string for a key with no caption.
    QString t(const char* key) const { return lang_.text.value(QString::fromLatin1(key)); }
    // For Chinese the spacing argument is ignored and the pixel size grows by one.
    QFont font(int pixels, int weight = 400, double spacing = 0) const {
        // Chinese captions read better a pixel larger and without the tracking of the Latin capitals.
        return lang_.code == "eng" ? Font(lang_.face, pixels, weight, spacing)
                                   : Font(lang_.face, pixels + 1, weight);
    }

    // A failed save only sets failed_; the relative path is returned anyway, so the key still gets
    // written and write() reports the failure at the end.
    QString save(const QString& name, const QImage& img) {
        const QString rel = "skin.player/" + lang_.code + "/" + name + ".png";
        if (!img.save(root_ + "/" + rel, "PNG")) failed_ = true;
        return rel;
    }
    // Picture references have the form #File|path|.
    QString image(const QString& name, const QImage& img) { return "#File|" + save(name, img) + "|"; }
    // Button reference: #File|normal|hover|pressed|disabled|mask|, with an empty mask slot for
    // rectangular buttons.
    QString button(const QString& name, const ButtonPictures& pics) {
        QString ref = "#File|";
        static const char* suffix[] = {"n", "h", "p", "d"};
        for (int i = 0; i < 4; ++i) ref += save(name + "_" + suffix[i], pics.states[i]) + "|";
        ref += (pics.mask.isNull() ? QString() : save(name + "_m", pics.mask)) + "|";
        return ref;
    }

    // Keys are stored lower-case, so writes that differ only by case overwrite each other, and a
    // later set of the same key wins.
    void set(const QString& key, const QString& value) { values_[key.toLower()] = value; }
    void set(const QString& key, int value) { set(key, QString::number(value)); }
    void setPos(const QString& prefix, QPoint at) {
        set(prefix + "_x", at.x());
        set(prefix + "_y", at.y());
    }
    // Writes prefix_x, prefix_y, prefix_cx and prefix_cy.
    void setRect(const QString& prefix, const QRect& r) {
        setPos(prefix, r.topLeft());
        set(prefix + "_cx", r.width());
        set(prefix + "_cy", r.height());
    }

    // Places a button: draws it over under (cropped at at) and sets prefix_x, _y and _image.
    void placeButton(const QString& prefix, const QImage& surface, QPoint at, const ButtonSpec& spec) {
        // at is used both for the crop and for the position written, so the button's position is
        // in the surface's coordinates; the caller passes the image that sits there.
        setPos(prefix, at);
        set(prefix + "_image", button(prefix, DrawButton(surface.copy(QRect(at, spec.size)), spec)));
    }

    // Every catalogue key must have been set; if any is missing nothing is written and false is
    // returned. Keys set but absent from the catalogue are dropped, and names are written in the
    // catalogue's case.
    bool write() {
        QStringList missing;
        QString text =
            QStringLiteral("; Kestrel player skin (%1, %2 mode). Generated by kestrel-skingen.\n[UI]\n")
                .arg(lang_.code, extended() ? "extended" : "classic");
        for (const SkinKeyInfo& key : SkinKeyCatalogue()) {
            const auto it = values_.find(key.name.toLower());
            if (it == values_.end()) {
                missing << key.name;
                continue;
            }
            text += key.name + "=" + it->second + "\n";
        }
        if (!missing.isEmpty()) {
            std::fprintf(stderr, "skingen: keys not set: %s\n", qPrintable(missing.join(' ')));
            return false;
        }
        QFile file(root_ + "/skin.player/player_" + lang_.code + ".skin");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(text.toUtf8());
        // The file is written even after a failed picture save; the result then still comes back
        // false.
        return !failed_;
    }

private:
    // Output root; pictures go under root_/skin.player/<code>/, the .skin file into
    // root_/skin.player/.
    QString root_;
    Language lang_;
    // 1 is the extended mode, 0 the classic one.
    int flag_ = 1;
    // Lower-cased key to value; lookups in write() lower-case the catalogue name to match.
    std::map<QString, QString> values_;
    bool failed_ = false;
};

// Main-window geometry shared by both modes.
constexpr QRect kPlayArea(16, 56, 744, 456);
// The right-hand column starts 16 pixels right of the play area (16 + 744 = 760) and ends at 1008,
// mirroring the left margin in the 1024-wide window.
constexpr int kColumnX = 776, kColumnW = 232;
// The clock and speed panels are stacked with 8-pixel gaps: 56 + 112 + 8 = 176, 176 + 56 + 8 = 240
// where the side panel starts.
constexpr QRect kClockPanel(kColumnX, 56, kColumnW, 112);
constexpr QRect kSpeedPanel(kColumnX, 176, kColumnW, 56);
constexpr QRect kControlBar(16, 520, 744, 48);
constexpr QRect kVolumePanel(kColumnX, 520, kColumnW, 48);
// The timeline spans both columns, 16 to 1008, below the control bar (520 + 48 + 12 = 580).
constexpr QRect kTimeline(16, 580, 992, 176);
constexpr QPoint kSidePanel(kColumnX, 240);
// The classic mode's row for the calendar and picture toggles, ending at 512 like the play area.
constexpr QRect kToggleRow(kColumnX, 476, kColumnW, 36);

// Extended: 240 + 272 = 512, the play area's bottom; classic: 240 + 228 = 468, leaving 8 pixels
// above the toggle row at 476.
int SidePanelHeight(bool extended) { return extended ? 272 : 228; }

// The main window background with its panels; labels come as logos.
QImage DrawBackground(const SkinWriter& w) {
    // The window is a fixed 1024 x 768 picture, the size written as dlg_cx and dlg_cy.
    QImage img = Canvas(QSize(1024, 768));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 768);
    g.setColorAt(0, kBackTop);
    g.setColorAt(1, kBackBottom);
    p.fillRect(img.rect(), g);
    // Title bar.
    p.fillRect(QRect(0, 0, 1024, 44), kTitleBar);
    p.fillRect(QRect(0, 44, 1024, 1), QColor("#24282e"));
    // A 2-pixel accent line along the top of the title bar, drawn after the bar so it stays
    // visible.
    p.fillRect(QRect(0, 0, 1024, 2), kAccent);

    // The video frame is 4 pixels larger than the play area on every side, so its border sits
    // outside the panes.
    Panel(p, QRectF(kPlayArea).adjusted(-4, -4, 4, 4), QColor("#0b0c0e"), 8);
    Panel(p, kClockPanel);
    Panel(p, kSpeedPanel);
    Panel(p, QRect(kSidePanel, QSize(kColumnW, SidePanelHeight(w.extended()))));
    if (!w.extended()) Panel(p, kToggleRow, kPanel, 10);
    Panel(p, kControlBar);
    Panel(p, kVolumePanel);
    Panel(p, QRectF(kTimeline).adjusted(-4, -4, 4, 4), kPanel, 10);

    // Clock: one inset holding the hour and minute read-outs and the colon between them.
    p.setPen(Qt::NoPen);
    p.setBrush(kInset);
    // The inset spans 790 to 994; the colon dots at x 892 sit between the hour read-out (801 to
    // 859) and the minute read-out starting at 899.
    p.drawRoundedRect(QRectF(790, 84, 204, 54), 7, 7);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(892, 104), 2.6, 2.6);
    p.drawEllipse(QPointF(892, 118), 2.6, 2.6);
    // Speed read-out inset.
    p.setBrush(kInset);
    // Holds info_speed (886 to 954), between the minus button ending at 878 and the plus starting
    // at 962.
    p.drawRoundedRect(QRectF(882, 187, 76, 34), 6, 6);
    // The picture time's inset in the extended side panel (the calendar pop-up covers it while open).
    if (w.extended()) p.drawRoundedRect(QRectF(790, 290, 204, 56), 7, 7);
    // Dividers between the groups of the control bar.
    p.fillRect(QRect(336, 530, 1, 28), kPanelBorder);
    p.fillRect(QRect(554, 530, 1, 28), kPanelBorder);
    return img;
}

// Produces one language's pictures and key set for the given mode; returns false if any key is
// missing or any file failed.
bool Generate(const QString& out, const Language& lang, int flag) {
    SkinWriter w(out, lang, flag);
    const bool ext = w.extended();
    const QString face = lang.face;
    w.set("Flag", flag);
    w.set("dlg_cx", 1024);
    w.set("dlg_cy", 768);
    const QImage back = DrawBackground(w);
    // The two modes write different picture names, so both can sit in the same language folder.
    w.set("dlg_back", w.image(ext ? "back_ext" : "back_classic", back));

    // Logos: brand, clock caption, speed caption, product line. Each drawn over its own background.
    auto logo = [&](int n, QPoint at, QSize size, const std::function<void(QPainter&)>& draw) {
        // Each logo starts from the background under it, so its anti-aliased text blends into the
        // real pixels.
        QImage img = back.copy(QRect(at, size));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        // Writes logoN_img and logoN_x, logoN_y for logos 1 to 4.
        w.set(QStringLiteral("logo%1_img").arg(n), w.image(QStringLiteral("logo%1").arg(n), img));
        w.setPos(QStringLiteral("logo%1").arg(n), at);
    };
    logo(1, QPoint(16, 9), QSize(220, 28), [&](QPainter& p) {
        // A kestrel's wing: two swept blades.
        QPainterPath wing;
        wing.moveTo(2, 20);
        wing.cubicTo(8, 8, 16, 4, 26, 3);
        wing.cubicTo(20, 8, 16, 12, 14, 20);
        wing.closeSubpath();
        QPainterPath tail;
        tail.moveTo(12, 24);
        tail.cubicTo(16, 16, 22, 13, 30, 12);
        tail.cubicTo(25, 16, 22, 19, 21, 24);
        tail.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPath(wing);
        p.setBrush(kAccentHi);
        p.drawPath(tail);
        // The brand text uses the Latin face in every language.
        Label(p, QPointF(38, 4), "KESTREL", Font("DejaVu Sans", 17, 700, 2.5), kText);
    });
    logo(2, QPoint(790, 64), QSize(204, 16),
         [&](QPainter& p) { Label(p, QPointF(0, 1), w.t("time"), w.font(11, 600, 1.2), kTextDim); });
    logo(3, QPoint(790, 196), QSize(58, 16),
         [&](QPainter& p) { Label(p, QPointF(0, 1), w.t("speed"), w.font(11, 600, 1.2), kTextDim); });
    {
        const QFont f = w.font(11, 600, 1.6);
        // Measures the caption so its right edge ends at x 924, 16 pixels left of the minimise
        // button at 940.
        const int width = int(QFontMetricsF(f).horizontalAdvance(w.t("product"))) + 4;
        logo(4, QPoint(924 - width, 15), QSize(width, 16),
             [&](QPainter& p) { Label(p, QPointF(0, 1), w.t("product"), f, kTextFaint); });
    }

    // Video panes.
    w.set("play_back_color", ColorRef(QColor("#0b0c0e")));
    {
        // The picture shown in a pane with no video; the 36-pixel camera at x 142 is centred in
        // the 320 width (142 + 18 = 160).
        QImage idle = Canvas(QSize(320, 180), QColor("#0e1013"));
        QPainter p(&idle);
        p.setRenderHint(QPainter::Antialiasing);
        CameraIcon()(p, QRectF(142, 58, 36, 36), QColor("#2c3138"));
        const QFont f = w.font(11, 600, 1.5);
        p.setFont(f);
        p.setPen(QColor("#343a42"));
        p.drawText(QRectF(0, 100, 320, 20), Qt::AlignCenter, w.t("novideo"));
        p.end();
        w.set("play_back_image", w.image("pane_idle", idle));
    }
    w.setRect("play_area", kPlayArea);

    // Read-outs: hour and minute in the clock inset, the speed in its own.
    const int inset = ColorRef(kInset);
    // A text field drawn by the player: its rectangle, a bold monospace font of the given height
    // and width, and the inset colour as its background.
    auto readout = [&](const QString& prefix, QRect r, int height, int width, QColor colour) {
        w.setRect(prefix, r);
        w.set(prefix + "_font_name", "DejaVu Sans Mono");
        w.set(prefix + "_font_height", height);
        w.set(prefix + "_font_width", width);
        w.set(prefix + "_font_weight", 700);
        w.set(prefix + "_text_color", ColorRef(colour));
        w.set(prefix + "_back_color", inset);
    };
    readout("info_hour", QRect(801, 88, 58, 46), 34, 20, kText);
    readout("info_minute", QRect(899, 88, 58, 46), 34, 20, kText);
    readout("info_speed", QRect(886, 190, 68, 28), 18, 11, kAccentHi);
    // The day, the active pane's picture time and its frame: in the side panel where the calendar opens
    // (seen while it is closed) in the extended mode; in the title bar's middle in the classic one, whose
    // side panel always shows the calendar or the adjustment.
    auto desk = [&](const QString& prefix, QRect r, const QString& fontFace, int height, int weight,
                    QColor colour, QColor surface) {
        // readout sets the monospace name, bold weight and inset background first; the sets that
        // follow replace them, so the order matters.
        readout(prefix, r, height, 0, colour);
        w.set(prefix + "_font_name", fontFace);
        w.set(prefix + "_font_weight", weight);
        w.set(prefix + "_back_color", ColorRef(surface));
    };
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    if (ext) {
        // Extended: in the side panel, with the time inside the inset drawn at 790, 290 by
        // DrawBackground.
        desk("info_day", QRect(790, 256, 204, 24), face, 13, 600, kTextDim, kPanel);
        desk("info_time", QRect(798, 294, 188, 48), mono, 30, 700, kText, kInset);
        desk("info_frame", QRect(790, 352, 204, 22), mono, 13, 600, kAccentHi, kPanel);
    } else {
        // Classic: in the title bar between the brand logo and the product caption, over its flat
        // colour.
        desk("info_day", QRect(262, 11, 200, 24), face, 13, 600, kTextDim, kTitleBar);
        desk("info_time", QRect(470, 7, 128, 32), mono, 22, 700, kText, kTitleBar);
        desk("info_frame", QRect(604, 11, 110, 24), mono, 13, 600, kAccentHi, kTitleBar);
    }

    const QFont buttonFont = w.font(12, 600);
    // Every button shares buttonFont; scale is the icon's share of the button's shorter side.
    auto spec = [&](QSize size, Shape shape, Style style, Icon icon, double scale = 0.5) {
        ButtonSpec s;
        s.size = size;
        s.shape = shape;
        s.style = style;
        s.icon = std::move(icon);
        s.iconScale = scale;
        s.font = buttonFont;
        return s;
    };
    const QSize small(22, 22);
    // The add and dec buttons are stacked 24 pixels apart (88 to 110, 112 to 134) inside the clock
    // inset (84 to 138).
    w.placeButton("btn_hour_add", back, QPoint(863, 88),
                  spec(small, Shape::Rounded, Style::Quiet, PlusIcon(), 0.62));
    w.placeButton("btn_hour_dec", back, QPoint(863, 112),
                  spec(small, Shape::Rounded, Style::Quiet, MinusIcon(), 0.62));
    w.placeButton("btn_minute_add", back, QPoint(961, 88),
                  spec(small, Shape::Rounded, Style::Quiet, PlusIcon(), 0.62));
    w.placeButton("btn_minute_dec", back, QPoint(961, 112),
                  spec(small, Shape::Rounded, Style::Quiet, MinusIcon(), 0.62));
    w.placeButton("btn_speed_dec", back, QPoint(850, 190),
                  spec(QSize(28, 28), Shape::Rounded, Style::Standard, MinusIcon(), 0.5));
    w.placeButton("btn_speed_add", back, QPoint(962, 190),
                  spec(QSize(28, 28), Shape::Rounded, Style::Standard, PlusIcon(), 0.5));
    // Title buttons are flat, so idle they show only the icon over the title bar; the close button
    // turns red on hover.
    w.placeButton("btn_mini", back, QPoint(940, 8),
                  spec(QSize(28, 28), Shape::Flat, Style::Title, MinimiseIcon(), 0.6));
    w.placeButton("btn_exit", back, QPoint(976, 8),
                  spec(QSize(28, 28), Shape::Flat, Style::TitleClose, CloseIcon(), 0.5));

    // Transport: round buttons, play and stop sharing one place.
    const QSize round(36, 36);
    w.placeButton("btn_p_first", back, QPoint(28, 526),
                  spec(round, Shape::Circle, Style::Standard, FirstIcon(), 0.42));
    w.placeButton("btn_p_skipback", back, QPoint(70, 526),
                  spec(round, Shape::Circle, Style::Toggle, SkipBackIcon(), 0.46));
    w.placeButton("btn_p_frameback", back, QPoint(112, 526),
                  spec(round, Shape::Circle, Style::Standard, FrameBackIcon(), 0.42));
    // Play and stop share one position and a 44-pixel size, 4 pixels larger than their neighbours
    // and placed 4 pixels higher so the centres line up.
    w.placeButton("btn_p_play", back, QPoint(154, 522),
                  spec(QSize(44, 44), Shape::Circle, Style::Primary, PlayIcon(), 0.44));
    w.placeButton("btn_p_stop", back, QPoint(154, 522),
                  spec(QSize(44, 44), Shape::Circle, Style::Primary, StopIcon(), 0.44));
    w.placeButton("btn_p_framefor", back, QPoint(204, 526),
                  spec(round, Shape::Circle, Style::Standard, FrameForIcon(), 0.42));
    w.placeButton("btn_p_skipfor", back, QPoint(246, 526),
                  spec(round, Shape::Circle, Style::Toggle, SkipForIcon(), 0.46));
    w.placeButton("btn_p_last", back, QPoint(288, 526),
                  spec(round, Shape::Circle, Style::Standard, LastIcon(), 0.42));

    // Tools.
    const QSize tool(30, 30);
    int x = 346;
    // Six 30-pixel tools 34 apart: 346 to 546, which is 8 pixels short of the divider at 554.
    for (auto [prefix, icon, style] : {std::tuple{"btn_snapshot", CameraIcon(), Style::Standard},
                                       std::tuple{"btn_print", PrintIcon(), Style::Standard},
                                       std::tuple{"btn_backup", BackupIcon(), Style::Standard},
                                       std::tuple{"btn_zoom", ZoomIcon(), Style::Standard},
                                       std::tuple{"btn_onlyone", LockIcon(), Style::Toggle},
                                       std::tuple{"btn_ext", MoreIcon(), Style::Standard}}) {
        w.placeButton(prefix, back, QPoint(x, 529), spec(tool, Shape::Rounded, style, icon, 0.6));
        x += 34;
    }

    // Layout buttons: in the control bar (classic) or in the layout panel (extended).
    const int panes[] = {1, 4, 6, 9, 10, 13, 16, 25};
    // Paired with panes[] by index, so the two arrays must stay the same length and order.
    const char* chn[] = {"btn_chn_1",  "btn_chn_4",  "btn_chn_6",  "btn_chn_9",
                         "btn_chn_10", "btn_chn_13", "btn_chn_16", "btn_chn_24"};
    // Extended: the layout buttons are drawn onto their own pop-up panel, and their positions are
    // relative to that panel.
    if (ext) {
        const QSize size(216, 136);
        QImage panel = Canvas(size);
        {
            QPainter p(&panel);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(panel.rect(), kBackBottom);
            Panel(p, QRectF(0, 0, size.width(), size.height()), QColor("#20242a"), 10);
            Label(p, QPointF(16, 11), w.t("layout"), w.font(11, 600, 1.2), kTextDim);
        }
        for (int i = 0; i < 8; ++i) {
            ButtonSpec s = spec(QSize(40, 40), Shape::Rounded, Style::Standard, LayoutIcon(panes[i]), 0.5);
            // Four columns 48 apart: the last ends at 16 + 3 * 48 + 40 = 200 of 216; two rows end
            // at 84 + 40 = 124 of 136.
            w.placeButton(chn[i], panel, QPoint(16 + (i % 4) * 48, 36 + (i / 4) * 48), s);
        }
        w.set("dlg_wndmode_image", w.image("layout_panel", panel));
        // A pop-over just above its button in the control bar (566 + 2 x 48 is btn_ext_wndmode).
        w.setPos("dlg_wndmode",
                 QPoint(566 + 2 * 48 + 22 - size.width() / 2, kControlBar.top() - 6 - size.height()));
    } else {
        // Classic: eight 22-pixel buttons 24 apart, from 566 to 566 + 7 * 24 + 22 = 756, inside
        // the control bar ending at 760.
        for (int i = 0; i < 8; ++i)
            w.placeButton(chn[i], back, QPoint(566 + i * 24, 532),
                          spec(QSize(22, 24), Shape::Rounded, Style::Quiet, LayoutIcon(panes[i]), 0.62));
        // Classic has no layout pop-up; its keys are still written, empty and at 0, 0, as write()
        // requires every catalogue key.
        w.set("dlg_wndmode_image", "");
        w.setPos("dlg_wndmode", QPoint(0, 0));
    }

    // Side panels: the classic tabs or the extended pop-up buttons.
    {
        ButtonSpec cal = spec(QSize(114, 36), Shape::Rounded, Style::Toggle, CalendarIcon(), 0.5);
        cal.label = w.t("calendar");
        ButtonSpec pic = spec(QSize(114, 36), Shape::Rounded, Style::Toggle, TuneIcon(), 0.5);
        pic.label = w.t("picture");
        // The buttons a mode hides still get pictures (every key names one), drawn on a plain panel.
        const QImage plain = Canvas(QSize(128, 48), kPanel);
        // Classic: the two 114-wide toggles with a 4-pixel gap fill the 232-wide row (114 + 4 +
        // 114).
        w.placeButton("btn_calendar", ext ? plain : back, ext ? QPoint(0, 0) : kToggleRow.topLeft(), cal);
        w.placeButton("btn_magic", ext ? plain : back,
                      ext ? QPoint(0, 0) : kToggleRow.topLeft() + QPoint(118, 0), pic);
        const QSize pop(44, 30);
        int px = 566;
        for (auto [prefix, icon] :
             {std::pair{"btn_ext_calendar", CalendarIcon()}, std::pair{"btn_ext_magic", TuneIcon()},
              std::pair{"btn_ext_wndmode", LayoutIcon(4)},
              std::pair{"btn_smartsearch", MotionSearchIcon()}}) {
            // The layout glyph fills its box edge to edge, so it gets a smaller share than the
            // other pop-up icons.
            const double scale = QString(prefix) == "btn_ext_wndmode" ? 0.42 : 0.6;
            // At 566, 614, 662 and 710, each 44 wide; the third position is the btn_ext_wndmode
            // place used for the layout pop-up above.
            w.placeButton(prefix, ext ? back : plain, ext ? QPoint(px, 529) : QPoint(0, 0),
                          spec(pop, Shape::Rounded, Style::Standard, icon, scale));
            px += 48;
        }
    }

    // Volume group.
    w.placeButton("btn_mute", back, QPoint(786, 529), [&] {
        // A toggle: while pressed it shows the muted speaker instead.
        ButtonSpec s = spec(tool, Shape::Rounded, Style::Toggle, SpeakerIcon(false), 0.62);
        s.pressedIcon = SpeakerIcon(true);
        return s;
    }());
    w.placeButton("btn_VolumeDec", back, QPoint(822, 533),
                  spec(small, Shape::Rounded, Style::Quiet, MinusIcon(), 0.56));
    w.placeButton("btn_VolumeAdd", back, QPoint(982, 533),
                  spec(small, Shape::Rounded, Style::Quiet, PlusIcon(), 0.56));
    {
        const QPoint at(848, 532);
        // Sixteen level pictures are written although the count is 8; lit caps at 7, so levels 7
        // to 15 are identical with all bars lit, and level 0 has none.
        w.set("imgVolume_count", 8);
        w.setPos("imgVolume", at);
        for (int level = 0; level < 16; ++level) {
            QImage img = back.copy(QRect(at, QSize(28, 24)));
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            const int lit = std::min(level, 7);
            for (int b = 0; b < 7; ++b) {
                // Bars rise by 2.3 pixels each; the seventh (b = 6) is 18.8 high at x 23.8 and
                // ends at 26.4 of 28, and the top two use the brighter accent.
                const double h = 5 + b * 2.3;
                p.setPen(Qt::NoPen);
                p.setBrush(b < lit ? (b >= 5 ? kAccentHi : kAccent) : QColor("#30353c"));
                p.drawRoundedRect(QRectF(1 + b * 3.8, 20 - h, 2.6, h), 1, 1);
            }
            p.end();
            // Pictures past the count are written too, so every catalogue key names a picture.
            w.set(QStringLiteral("imgVolume_%1").arg(level),
                  w.image(QStringLiteral("volume_%1").arg(level), img));
        }
        // The slider runs 880 to 978, between the level picture ending at 876 and the plus button
        // at 982.
        const QPoint sliderAt(880, 532);
        QImage track = back.copy(QRect(sliderAt, QSize(98, 24)));
        {
            QPainter p(&track);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor("#30353c"));
            p.drawRoundedRect(QRectF(4, 10.5, 90, 3), 1.5, 1.5);
        }
        w.setPos("volume", sliderAt);
        w.set("volume_back", w.image("volume_back", track));
        // The thumb sits over the groove; its edge is composed over the groove's uniform middle, the
        // pixels it covers wherever it stands.
        QImage thumb = track.copy(QRect(40, 5, 14, 14));
        QImage thumbMask = Canvas(QSize(14, 14), Qt::white);
        {
            QPainter p(&thumb);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kAccent, 2));
            p.setBrush(QColor("#f1f2f4"));
            p.drawEllipse(QRectF(1, 1, 12, 12));
            QPainter m(&thumbMask);
            m.setPen(Qt::NoPen);
            m.setBrush(Qt::black);
            // The mask is aliased and covers the full 14-pixel box, while the drawn thumb is 12
            // wide with a 2-pixel pen, so its edge pixels fall inside the mask.
            m.drawEllipse(QRectF(0, 0, 14, 14));
        }
        w.set("volume_thumb", w.image("volume_thumb", thumb));
        w.set("volume_thumb_mask", w.image("volume_thumb_mask", thumbMask));
    }

    // Record types: normal, motion, alarm, manual, schedule, other.
    const QColor recordColours[] = {QColor("#3ccb7f"), QColor("#f2c94c"), QColor("#eb5757"),
                                    QColor("#56b8f2"), QColor("#9b8afb"), QColor("#f178b6")};
    // One 4 x 20 vertical gradient per record type, indexed 0 to 5 in the order of recordColours.
    for (int type = 0; type < 6; ++type) {
        QImage bar = Canvas(QSize(4, 20));
        QPainter p(&bar);
        QLinearGradient g(0, 0, 0, 20);
        g.setColorAt(0, recordColours[type].lighter(118));
        g.setColorAt(1, recordColours[type].darker(112));
        p.fillRect(bar.rect(), g);
        p.end();
        w.set(QStringLiteral("record_type%1_image").arg(type),
              w.image(QStringLiteral("record_type%1").arg(type), bar));
    }

    // Picture adjustment panel, in the side panel's place.
    const int sideHeight = SidePanelHeight(ext);
    const QSize sideSize(kColumnW, sideHeight);
    // Both side pop-ups start from the background under the side panel and draw their own slightly
    // lighter panel and optional title over it.
    auto sideSurface = [&](const QString& title) {
        QImage panel = back.copy(QRect(kSidePanel, sideSize));
        QPainter p(&panel);
        p.setRenderHint(QPainter::Antialiasing);
        Panel(p, QRectF(0, 0, sideSize.width(), sideSize.height()), QColor("#1e2227"), 10);
        if (!title.isEmpty()) Label(p, QPointF(16, 13), title, w.font(11, 600, 1.2), kTextDim);
        return panel;
    };
    {
        // Three rows of label, - and +; then mirror, negative and default. Rows are tighter in the
        // shorter classic panel.
        const int rowStep = ext ? 44 : 38;
        QImage panel = sideSurface(w.t("adjust"));
        {
            QPainter p(&panel);
            p.setRenderHint(QPainter::Antialiasing);
            const char* rows[] = {"brightness", "contrast", "sharpness"};
            for (int i = 0; i < 3; ++i) {
                const int y = 42 + i * rowStep;
                p.fillRect(QRect(16, y + rowStep - 6, sideSize.width() - 32, 1), QColor("#2a2f36"));
                Label(p, QPointF(16, y + 9), w.t(rows[i]), w.font(13, 500), kText);
            }
        }
        w.set("magic_back_image", w.image("adjust_panel", panel));
        w.setPos("magic", kSidePanel);
        const char* dec[] = {"magic_btn_brightdec", "magic_btn_contrdec", "magic_btn_sharpdec"};
        const char* add[] = {"magic_btn_brightadd", "magic_btn_contradd", "magic_btn_sharpadd"};
        for (int i = 0; i < 3; ++i) {
            // The 30-pixel buttons start 2 pixels below the row top, so the last classic pair ends
            // at 150, above the bottom row at 160.
            const int y = 42 + i * rowStep + 2;
            w.placeButton(dec[i], panel, QPoint(148, y),
                          spec(QSize(30, 30), Shape::Rounded, Style::Standard, MinusIcon(), 0.5));
            w.placeButton(add[i], panel, QPoint(186, y),
                          spec(QSize(30, 30), Shape::Rounded, Style::Standard, PlusIcon(), 0.5));
        }
        // The bottom row ends 16 pixels above the panel's bottom: 272 - 68 = 204 extended, 228 -
        // 68 = 160 classic.
        const int rowY = sideHeight - 16 - 52;
        const char* bottom[] = {"magic_btn_mirror", "magic_btn_circ", "magic_btn_default"};
        const char* labels[] = {"mirror", "negative", "default"};
        const Icon icons[] = {MirrorIcon(), NegativeIcon(), ResetIcon()};
        for (int i = 0; i < 3; ++i) {
            // Icon above a small caption.
            const QSize size(62, 52);
            const QPoint at(16 + i * 70, rowY);
            ButtonSpec s = spec(size, Shape::Rounded, Style::Standard, icons[i], 0.38);
            // Only the mask from this call is kept; the four states are redrawn below with the
            // icon above a caption.
            ButtonPictures pics = DrawButton(panel.copy(QRect(at, size)), s);
            for (int state = 0; state < 4; ++state) {
                // Move the icon up and put the caption below it.
                QImage img = panel.copy(QRect(at, size));
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                const StateLook look = Look(Style::Standard, state);
                p.setPen(QPen(look.border, 1));
                p.setBrush(look.fill);
                p.drawPath(ShapePath(Shape::Rounded, QRectF(0.5, 0.5, size.width() - 1, size.height() - 1)));
                // A 20-pixel icon at x 21 is centred in the 62-wide button (21 + 10 = 31), with
                // the caption below it from y 30 to 46.
                icons[i](p, QRectF(21, 7, 20, 20), look.icon);
                const QFont f = w.font(11, 500);
                p.setFont(f);
                p.setPen(look.text);
                p.drawText(QRectF(0, 30, size.width(), 16), Qt::AlignCenter, w.t(labels[i]));
                pics.states[state] = img;
            }
            w.setPos(bottom[i], at);
            w.set(QString(bottom[i]) + "_image", w.button(bottom[i], pics));
        }
    }

    // Calendar pop-up.
    {
        QImage cal = sideSurface(QString());
        // 217 / 7 = 31-pixel columns; rows are 224 / 7 = 32 extended or 182 / 7 = 26 classic.
        const QRect main(8, 40, 217, ext ? 224 : 182);  // 7 columns of 31, 7 rows
        const int colW = main.width() / 7, rowH = main.height() / 7;
        {
            QPainter p(&cal);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(QRect(12, 38, sideSize.width() - 24, 1), QColor("#2a2f36"));
        }
        w.set("calendar_back_image", w.image("calendar_back", cal));
        w.setPos("calendar", kSidePanel);
        w.setRect("calendar_main", main);
        w.set("calendar_grid_color", ColorRef(QColor("#262a30")));
        w.set("calendar_grid_show", 0);
        // English uses the Latin face for the calendar; the Chinese variants keep their own face.
        const QString calFace = lang.code == "eng" ? QStringLiteral("DejaVu Sans") : face;
        w.set("calendar_week_font_width", 0);
        w.set("calendar_week_font_height", 11);
        w.set("calendar_week_font_weight", 600);
        w.set("calendar_week_font_name", calFace);
        w.set("calendar_week_text_color", ColorRef(kTextFaint));
        w.set("calendar_week_show", 1);
        w.set("calendar_day_font_width", 0);
        w.set("calendar_day_font_height", 13);
        w.set("calendar_day_font_weight", 500);
        w.set("calendar_day_font_name", calFace);
        w.set("calendar_day_text_color", ColorRef(kText));
        w.set("calendar_day_text_shadow", 0);
        w.set("calendar_day_disable_color", ColorRef(QColor("#4a5058")));
        w.set("calendar_day_sel_text_color", ColorRef(Qt::white));
        w.set("calendar_day_sel_back_color", ColorRef(kAccent));
        // Day pictures, centred in a cell by the calendar; drawn over the panel's flat surface.
        const QColor surface("#1e2227");
        auto day = [&](const QString& name, const std::function<void(QPainter&, QRectF)>& draw) {
            // Three pixels smaller than a cell: 28 x 29 extended, 28 x 23 classic, on a flat
            // colour equal to the side panel's fill.
            QImage img = Canvas(QSize(colW - 3, rowH - 3), surface);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p, QRectF(0.5, 0.5, img.width() - 1, img.height() - 1));
            p.end();
            return w.image(name, img);
        };
        w.set("calendar_day_image", day("cal_day", [](QPainter& p, QRectF r) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(QColor("#262b32"));
                  p.drawRoundedRect(r, 6, 6);
              }));
        w.set("calendar_day_sel_image", day("cal_day_sel", [](QPainter& p, QRectF r) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(kAccent);
                  p.drawRoundedRect(r, 6, 6);
              }));
        // The disabled day is the bare surface; the player draws its text in
        // calendar_day_disable_color.
        w.set("calendar_day_disable_image", day("cal_day_disabled", [](QPainter&, QRectF) {}));
        w.set("calendar_today_image", day("cal_today", [](QPainter& p, QRectF r) {
                  p.setPen(QPen(kAccent, 1.5));
                  p.setBrush(QColor("#262b32"));
                  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
              }));
        w.set("calendar_today_sel_image", day("cal_today_sel", [](QPainter& p, QRectF r) {
                  p.setPen(QPen(QColor("#ffd2a6"), 1.5));
                  p.setBrush(kAccent);
                  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
              }));
        // The title fills the gap between the two chevron buttons: 10 to 36, 40 to 192, 196 to
        // 222.
        w.setRect("calendar_title", QRect(40, 8, 152, 26));
        w.set("calendar_title_text_color", ColorRef(kText));
        w.set("calendar_title_font_width", 0);
        w.set("calendar_title_font_height", 14);
        w.set("calendar_title_font_weight", 700);
        w.set("calendar_title_font_name", calFace);
        w.placeButton("calendar_btn1", cal, QPoint(10, 8),
                      spec(QSize(26, 26), Shape::Rounded, Style::Quiet, ChevronIcon(0), 0.55));
        w.placeButton("calendar_btn2", cal, QPoint(196, 8),
                      spec(QSize(26, 26), Shape::Rounded, Style::Quiet, ChevronIcon(1), 0.55));
        w.set("calendar_btn_repeat_time", 200);
    }

    // Timeline: channel buttons on the left, ruler on top, bars right and below.
    {
        // Rectangles relative to the timeline: 100 + 876 + 16 = 992 across, 24 + 138 + 14 = 176
        // down.
        const QRect buttons(0, 24, 100, 138), ruler(100, 0, 876, 24), main(100, 24, 876, 138);
        const QRect vbar(976, 24, 16, 138), hbar(100, 162, 876, 14);
        w.setRect("search", kTimeline);
        w.setRect("search_btn", buttons);
        w.setRect("search_time", ruler);
        w.setRect("search_main", main);
        w.setRect("search_vbar", vbar);
        w.setRect("search_hbar", hbar);
        // Drawn on the flat panel colour rather than copied from the background; the play area's
        // frame ends at 516, so the strip does not overlap it.
        QImage strip = Canvas(kTimeline.size(), kPanel);
        {
            QPainter p(&strip);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(QRect(0, 0, 100, 24), QColor("#1f2328"));
            Label(p, QPointF(10, 6), w.t("channels"), w.font(10, 700, 1.2), kTextFaint);
            p.fillRect(QRect(99, 0, 1, 176), kPanelBorder);
            p.fillRect(QRect(0, 23, 992, 1), kPanelBorder);
        }
        w.set("search_back", w.image("timeline_back", strip));
        // Channel button: a row of the list; checked rows carry the accent.
        ButtonPictures channel;
        // Rows are 100 x 23 with a bottom line and the column border; the pressed state adds a
        // 3-pixel accent stripe at the left, and the disabled state looks like the normal one.
        for (int state = 0; state < 4; ++state) {
            QImage img = Canvas(QSize(100, 23), state == 1   ? QColor("#262b32")
                                                : state == 2 ? QColor("#2d2419")
                                                             : QColor("#1c1f24"));
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(QRect(0, 22, 100, 1), QColor("#24282e"));
            p.fillRect(QRect(99, 0, 1, 23), kPanelBorder);
            if (state == 2) p.fillRect(QRect(0, 0, 3, 22), kAccent);
            p.end();
            channel.states[state] = img;
        }
        w.set("search_btn_image", w.button("channel", channel));
        w.set("search_btn_text_color", ColorRef(kText));
        w.set("search_btn_font_height", 12);
        w.set("search_btn_font_weight", 600);
        w.set("search_btn_font_name", face);
        // 2400 pixels wide, far wider than the 876-pixel ruler rectangle.
        QImage rulerBack = Canvas(QSize(2400, 24));
        {
            QPainter p(&rulerBack);
            QLinearGradient g(0, 0, 0, 24);
            g.setColorAt(0, QColor("#22262c"));
            g.setColorAt(1, QColor("#1b1e23"));
            p.fillRect(rulerBack.rect(), g);
        }
        w.set("search_time_back", w.image("timeline_ruler", rulerBack));
        w.set("search_time_text_color", ColorRef(kTextDim));
        w.set("search_time_font_height", 11);
        w.set("search_time_font_weight", 400);
        w.set("search_time_font_name", "DejaVu Sans");
        w.set("search_main_back_color", ColorRef(QColor("#15171b")));
        w.set("search_main_select_color", ColorRef(QColor("#1f2329")));
        w.set("search_main_thumb_color", ColorRef(kAccent));
        w.set("search_main_tick_color", ColorRef(QColor("#262a30")));

        // Scroll bars: a dark groove, chevron arrows, a pill thumb with its mask.
        auto bar = [&](const QString& prefix, bool vertical) {
            // Grooves are long strips like the ruler: 600 high or 2400 wide.
            const QSize backSize = vertical ? QSize(16, 600) : QSize(2400, 14);
            QImage groove = Canvas(backSize, kPanel);
            {
                QPainter p(&groove);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor("#15171b"));
                // An 8-pixel dark track centred in the bar: columns 4 to 12 of 16, or rows 3 to 11
                // of 14.
                p.drawRect(vertical ? QRectF(4, 0, 8, backSize.height()) : QRectF(0, 3, backSize.width(), 8));
            }
            w.set(prefix + "_back", w.image(prefix + "_back", groove));
            const QSize arrow = vertical ? QSize(16, 16) : QSize(16, 14);
            const QImage arrowUnder = Canvas(arrow, kPanel);
            // Arrows are flat, so they get no mask; up and down in the vertical bar, left and
            // right in the horizontal one.
            ButtonSpec a = spec(arrow, Shape::Flat, Style::Quiet, ChevronIcon(vertical ? 2 : 0), 0.7);
            w.set(prefix + "_btn1_image", w.button(prefix + "_btn1", DrawButton(arrowUnder, a)));
            a.icon = ChevronIcon(vertical ? 3 : 1);
            w.set(prefix + "_btn2_image", w.button(prefix + "_btn2", DrawButton(arrowUnder, a)));
            const QSize thumbSize = vertical ? QSize(8, 40) : QSize(64, 8);
            // Cut from the track itself, so the pill's rounded ends blend into the groove they
            // move along.
            QImage thumb = groove.copy(QRect(vertical ? QPoint(4, 0) : QPoint(0, 3), thumbSize));
            QImage mask = Canvas(thumbSize, Qt::white);
            {
                QPainter p(&thumb);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor("#4a515b"));
                // Radius 4 on an 8-pixel side makes the ends fully round.
                p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(thumbSize)), 4, 4);
                QPainter m(&mask);
                m.setPen(Qt::NoPen);
                m.setBrush(Qt::black);
                m.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(thumbSize)), 4, 4);
            }
            w.set(prefix + "_thumb_image", w.image(prefix + "_thumb", thumb));
            w.set(prefix + "_thumb_mask_image", w.image(prefix + "_thumb_mask", mask));
        };
        bar("search_vbar", true);
        bar("search_hbar", false);
    }
    // Every key must be set by now; write() lists any that are not.
    return w.write();
}

}  // namespace

int main(int argc, char** argv) {
    // Keeps a platform set in the environment and falls back to offscreen, so no display is
    // needed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Draws the shipped player skins.");
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kestrel::kVersion));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"out", "Folder that receives skin.player/.", "dir"});
    parser.addOption({"mode", "extended (Flag=1, shipped) or classic (Flag=0).", "mode", "extended"});
    parser.process(app);
    // showHelp prints the help and exits the process with status 2.
    if (!parser.isSet("out")) parser.showHelp(2);
    const QString mode = parser.value("mode");
    if (mode != "extended" && mode != "classic") parser.showHelp(2);
    const int flag = mode == "extended" ? 1 : 0;
    bool ok = true;
    // Generate comes before && so every language is still generated after an earlier one fails.
    for (const Language& lang : Languages()) ok = Generate(parser.value("out"), lang, flag) && ok;
    if (!ok) {
        std::fprintf(stderr, "skingen: failed\n");
        return 1;
    }
    return 0;
}
