// kestrel-skinpreview: lays out a skin's main window, buttons, read-outs, volume slider, timeline with
// its scroll bars, and the calendar, adjustment and layout panels in one window, and saves a PNG.
//
//   kestrel-skinpreview --skin DIR/skin.player/player_eng.skin --out preview.png
//                       [--popup calendar|adjust|layout|none] [--sheet buttons.png]
#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "control_table.h"
#include "kestrel_version.h"
#include "skin_button.h"
#include "skin_catalogue.h"
#include "skin_font.h"
#include "skin_image.h"
#include "skin_profile.h"
#include "skin_slider.h"

using namespace kestrel;

namespace {

// Unpacks an integer holding red in the lowest byte, green in the next and blue in the third; the
// top byte is ignored. For example, 0x204080 gives red 128, green 64 and blue 32.
QColor FromColorRef(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

QRect AreaRect(const SkinProfile& skin, const QString& prefix) {
    // Builds the rectangle from the four keys prefix_x, prefix_y, prefix_cx and prefix_cy. The cx
    // and cy keys are the width and height, not a right or bottom edge.
    return QRect(skin.readInt(prefix + "_x"), skin.readInt(prefix + "_y"), skin.readInt(prefix + "_cx"),
                 skin.readInt(prefix + "_cy"));
}

// A widget that paints one picture at (0, 0) and takes its size.
class PictureWidget : public QWidget {
public:
    PictureWidget(QWidget* parent, QImage picture) : QWidget(parent), picture_(std::move(picture)) {
        // The widget takes the picture's size. A null picture therefore leaves it empty, and its
        // parent only has to move it.
        resize(picture_.size());
    }

protected:
    // Paints at the top-left corner without scaling. Whatever lies outside the picture stays
    // unpainted.
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }
    QImage picture_;
};

// Moves and dresses a button from its key prefix; hides it when it has no picture.
template <typename Button>
Button* DressButton(QWidget* parent, const SkinProfile& skin, const ControlInfo& info) {
    // The control id is passed to the button, so its behaviour can be chosen by id. The position
    // comes from the prefix_x and prefix_y keys of the control's prefix.
    auto* b = new Button(parent, info.id);
    b->move(skin.readInt(QString(info.prefix) + "_x"), skin.readInt(QString(info.prefix) + "_y"));
    // setButtonImages reports whether the prefix_image key gave a usable picture. Without one, the
    // button is hidden rather than left as an undressed square.
    if (!b->setButtonImages(skin.readString(QString(info.prefix) + "_image"))) b->hide();
    if (info.kind == ControlKind::CheckStyle) b->setCheckStyle(true);
    return b;
}

// The timeline as the player dresses it, with a few made-up recordings.
class TimelinePreview : public QWidget {
public:
    TimelinePreview(QWidget* parent, const SkinProfile& skin, const QString& face) : QWidget(parent) {
        // The whole timeline widget sits in the window's "search" rectangle. The button, ruler and
        // main rectangles read below are then used in this widget's own coordinates.
        setGeometry(AreaRect(skin, "search"));
        LoadSkinImage(skin.readString("search_back"), &back_);
        LoadSkinImage(skin.readString("search_time_back"), &ruler_);
        // Loads six record-type pictures, indexed 0 to 5 by the type field of the sample bars in
        // paintEvent.
        for (int i = 0; i < 6; ++i)
            LoadSkinImage(skin.readString(QStringLiteral("record_type%1_image").arg(i)), &types_[i]);
        buttonArea_ = AreaRect(skin, "search_btn");
        rulerArea_ = AreaRect(skin, "search_time");
        mainArea_ = AreaRect(skin, "search_main");
        backColour_ = FromColorRef(skin.readInt("search_main_back_color"));
        selectColour_ = FromColorRef(skin.readInt("search_main_select_color"));
        thumbColour_ = FromColorRef(skin.readInt("search_main_thumb_color"));
        tickColour_ = FromColorRef(skin.readInt("search_main_tick_color"));
        timeColour_ = FromColorRef(skin.readInt("search_time_text_color"));
        timeFont_ =
            MakeSkinFont(skin.readString("search_time_font_name"), skin.readInt("search_time_font_height"), 0,
                         skin.readInt("search_time_font_weight"));
        const QFont buttonFont =
            MakeSkinFont(skin.readString("search_btn_font_name"), skin.readInt("search_btn_font_height"), 0,
                         skin.readInt("search_btn_font_weight"));
        // Channel names are shown only when face is "eng". Other faces get just the two-digit
        // number.
        const QString names[] = {"Gate", "Lobby", "Parking", "Yard", "Dock", "Office", "Stairs", "Roof"};
        int y = buttonArea_.top();
        // Stacks eight check-style channel buttons downward from the top of the button area. The
        // first four are checked, matching the four highlighted rows painted in the main area.
        for (int i = 0; i < 8; ++i) {
            auto* b = new SkinButton(this, 5678 + i);
            b->setButtonImages(skin.readString("search_btn_image"));
            b->setCheckStyle(true);
            b->setSkinChecked(i < 4);
            b->setCaptionFont(buttonFont);
            b->setCaptionColor(FromColorRef(skin.readInt("search_btn_text_color")));
            // The number is zero-padded to two digits, so i = 0 on the eng face gives "01 Gate".
            b->setText(QStringLiteral("%1 %2")
                           .arg(i + 1, 2, 10, QChar('0'))
                           .arg(face == "eng" ? names[i] : QString()));
            b->move(buttonArea_.left(), y);
            y += b->height();
            // rowHeight_ ends up as the last button's height. paintEvent uses it as the pitch of
            // both the channel rows and the record bars.
            rowHeight_ = b->height();
            // QRect::bottom() is top + height - 1, hence the + 1. With an area from y = 10 and
            // height 100, the limit is 110, so a 20-pixel button placed at y = 100 ends at 120 and
            // is hidden.
            if (b->y() + b->height() > buttonArea_.bottom() + 1) b->hide();
        }
        // Both scroll bars take their rectangle and pictures from keys under their own prefix. On
        // a range of 0..100, the vertical bar sits at 0 and the horizontal bar at 35.
        for (const char* prefix : {"search_vbar", "search_hbar"}) {
            auto* bar = new SkinScrollBar(this, AreaRect(skin, prefix), 0);
            const QString p = QString::fromLatin1(prefix);
            bar->setScrollImages(skin.readString(p + "_back"), skin.readString(p + "_btn1_image"),
                                 skin.readString(p + "_btn2_image"), skin.readString(p + "_thumb_image"),
                                 skin.readString(p + "_thumb_mask_image"));
            bar->setRange(0, 100);
            bar->setPosition(p == "search_vbar" ? 0 : 35);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The background is optional; the ruler and main area are still painted over whatever lies
        // beneath.
        if (!back_.isNull()) p.drawImage(0, 0, back_);
        // Ruler: background, hour ticks (a black and a white line), labels.
        p.save();
        // Clipping keeps tick labels near the right edge from spilling out of the ruler.
        p.setClipRect(rulerArea_);
        p.drawImage(rulerArea_.topLeft(), ruler_);
        // The main area reuses the ruler's width W, so the hour lines below line up with the ruler
        // ticks.
        const int W = rulerArea_.width();
        p.setFont(timeFont_);
        for (int h = 0; h < 24; ++h) {
            // Multiplying before dividing keeps the rounding per tick rather than accumulating it.
            // With W = 480, hour 1 is at left + 20 and hour 23 at left + 460.
            const int x = rulerArea_.left() + W * h / 24;
            p.setPen(Qt::black);
            // Each tick is 12 pixels tall and ends on the ruler's bottom row; the half-transparent
            // white line beside it gives the tick an edge.
            p.drawLine(x, rulerArea_.bottom() - 11, x, rulerArea_.bottom());
            p.setPen(QColor(255, 255, 255, 90));
            p.drawLine(x + 1, rulerArea_.bottom() - 11, x + 1, rulerArea_.bottom());
            p.setPen(timeColour_);
            // The label sits 3 pixels right of its tick, at a baseline 12 pixels below the ruler's
            // top.
            p.drawText(x + 3, rulerArea_.top() + 12, QStringLiteral("%1").arg(h, 2, 10, QChar('0')));
        }
        p.restore();
        // Main area: rows of checked channels, hour lines, record bars, the cursor.
        p.save();
        p.setClipRect(mainArea_);
        p.fillRect(mainArea_, backColour_);
        // Highlights the first four rows, the same ones whose channel buttons are checked.
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRect(mainArea_.left(), mainArea_.top() + i * rowHeight_, W, rowHeight_),
                       selectColour_);
        p.setPen(tickColour_);
        for (int h = 0; h < 24; ++h)
            p.drawLine(mainArea_.left() + W * h / 24, mainArea_.top(), mainArea_.left() + W * h / 24,
                       mainArea_.bottom());
        // Draws nine lines, from i = 0 to 8, which bound the eight channel rows.
        for (int i = 0; i <= 8; ++i)
            p.drawLine(mainArea_.left(), mainArea_.top() + i * rowHeight_, mainArea_.right(),
                       mainArea_.top() + i * rowHeight_);
        struct Bar {
            int channel, begin, end, type;
        };
        // begin and end are minutes of a 1440-minute day (0..1439), channel is a row index, and
        // type selects a picture from types_.
        const Bar bars[] = {{0, 0, 410, 0},   {0, 430, 760, 0},  {0, 790, 1439, 4}, {1, 60, 300, 1},
                            {1, 520, 545, 2}, {1, 600, 1100, 0}, {2, 0, 1439, 4},   {3, 480, 530, 1},
                            {3, 610, 640, 1}, {3, 700, 720, 3},  {3, 900, 1000, 5}, {4, 0, 720, 0},
                            {5, 300, 900, 0}};
        for (const Bar& b : bars) {
            // Each bar is inset 4 pixels from the top and bottom of its row. With W = 720, the bar
            // from minute 430 to 760 starts at left + 215 and is 165 pixels wide.
            const QRect r(mainArea_.left() + b.begin * W / 1440, mainArea_.top() + b.channel * rowHeight_ + 4,
                          (b.end - b.begin) * W / 1440, rowHeight_ - 8);
            // drawImage stretches the record-type picture to fill the bar rectangle.
            p.drawImage(r, types_[b.type]);
        }
        // Places the cursor 14 hours 37 minutes into the day. The two terms are divided
        // separately, so each is rounded down on its own.
        const int cursor = mainArea_.left() + 14 * 60 * W / 1440 + 37 * W / 1440;
        p.fillRect(QRect(cursor, mainArea_.top(), 2, mainArea_.height()), thumbColour_);
        p.restore();
    }

private:
    // types_ must have one entry for every type value used in bars.
    QImage back_, ruler_, types_[6];
    QRect buttonArea_, rulerArea_, mainArea_;
    QColor backColour_, selectColour_, thumbColour_, tickColour_, timeColour_;
    QFont timeFont_;
    int rowHeight_ = 20;
};

// The calendar as the calendar control draws it from its properties.
class CalendarPreview : public PictureWidget {
public:
    CalendarPreview(QWidget* parent, const SkinProfile& skin, const QString& lang)
        : PictureWidget(parent, Load(skin)) {
        move(skin.readInt("calendar_x"), skin.readInt("calendar_y"));
        main_ = AreaRect(skin, "calendar_main");
        title_ = AreaRect(skin, "calendar_title");
        // Pairs each image key with the member it fills, so the five day pictures are loaded by
        // one loop.
        for (auto [key, img] :
             {std::pair{"calendar_day_image", &day_}, std::pair{"calendar_day_sel_image", &sel_},
              std::pair{"calendar_day_disable_image", &disabled_}, std::pair{"calendar_today_image", &today_},
              std::pair{"calendar_today_sel_image", &todaySel_}})
            LoadSkinImage(skin.readString(key), img);
        // Builds a font from the four keys under a prefix: name, height, width and weight.
        auto font = [&](const QString& p) {
            return MakeSkinFont(skin.readString(p + "_font_name"), skin.readInt(p + "_font_height"),
                                skin.readInt(p + "_font_width"), skin.readInt(p + "_font_weight"));
        };
        weekFont_ = font("calendar_week");
        dayFont_ = font("calendar_day");
        titleFont_ = font("calendar_title");
        weekColour_ = FromColorRef(skin.readInt("calendar_week_text_color"));
        dayColour_ = FromColorRef(skin.readInt("calendar_day_text_color"));
        disabledColour_ = FromColorRef(skin.readInt("calendar_day_disable_color"));
        selColour_ = FromColorRef(skin.readInt("calendar_day_sel_text_color"));
        titleColour_ = FromColorRef(skin.readInt("calendar_title_text_color"));
        // Adds the two calendar buttons, numbered 1 and 2, each placed and dressed from its own
        // calendar_btnN keys.
        for (int i = 1; i <= 2; ++i) {
            auto* b = new SkinButton(this, 4389 + i);
            b->move(skin.readInt(QStringLiteral("calendar_btn%1_x").arg(i)),
                    skin.readInt(QStringLiteral("calendar_btn%1_y").arg(i)));
            b->setButtonImages(skin.readString(QStringLiteral("calendar_btn%1_image").arg(i)));
        }
        // Only "eng" gets English weekday names and a numeric title. Every other language takes
        // the else branch.
        if (lang == "eng") {
            weekNames_ = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
            title_text_ = "2026/12 ";
        } else {
            weekNames_ = lang == "chs" ? QStringList{"日", "一", "二", "三", "四", "五", "六"}
                                       : QStringList{"日", "一", "二", "三", "四", "五", "六"};
            title_text_ = QStringLiteral("2026年12月");
        }
    }

protected:
    // Static because it runs in the constructor's initialiser list, before the object is built.
    static QImage Load(const SkinProfile& skin) {
        QImage img;
        LoadSkinImage(skin.readString("calendar_back_image"), &img);
        return img;
    }
    void paintEvent(QPaintEvent* e) override {
        // Paints the background first, so the title, week names and days are drawn on top of it.
        PictureWidget::paintEvent(e);
        QPainter p(this);
        p.setFont(titleFont_);
        p.setPen(titleColour_);
        p.drawText(title_, Qt::AlignCenter, title_text_);
        // The main area is cut into 7 columns for the weekdays and 7 rows: one row of week names
        // plus up to six weeks. Any remainder pixels are left unused.
        const int colW = main_.width() / 7, rowH = main_.height() / 7;
        p.setFont(weekFont_);
        p.setPen(weekColour_);
        for (int c = 0; c < 7; ++c)
            p.drawText(QRect(main_.left() + c * colW, main_.top(), colW, rowH), Qt::AlignCenter,
                       weekNames_[c]);
        // December 2026 starts on a Tuesday; days with recordings: 1..16 except 6, 7 and 13.
        const int first = 2, selected = 14, today = 16;
        p.setFont(dayFont_);
        for (int d = 1; d <= 31; ++d) {
            const int cell = first + d - 1;
            // The cell number runs across weeks starting from Sunday in column 0, and the + 1
            // skips the header row. Day 14 is cell 15, giving column 1 and row 3.
            const QRect r(main_.left() + (cell % 7) * colW, main_.top() + (cell / 7 + 1) * rowH, colW, rowH);
            const bool enabled = d <= 16 && d != 6 && d != 7 && d != 13;
            // The selected day uses the selection picture even if it has no recordings. Otherwise
            // the picture depends on whether the day is enabled.
            const QImage& under = d == selected ? sel_ : enabled ? day_ : disabled_;
            auto centred = [&](const QImage& img) {
                // Centres the picture on the cell, shifted one pixel right and down.
                p.drawImage(r.center() - QPoint(img.width() / 2, img.height() / 2) + QPoint(1, 1), img);
            };
            centred(under);
            // The today marker is drawn over the day picture. It uses the selected variant only
            // when today is also the selected day; here 16 is not 14, so today_ is used.
            if (d == today) centred(d == selected ? todaySel_ : today_);
            p.setPen(d == selected ? selColour_ : enabled ? dayColour_ : disabledColour_);
            p.drawText(r, Qt::AlignCenter, QString::number(d));
        }
    }

private:
    QRect main_, title_;
    QImage day_, sel_, disabled_, today_, todaySel_;
    QFont weekFont_, dayFont_, titleFont_;
    QColor weekColour_, dayColour_, disabledColour_, selColour_, titleColour_;
    QStringList weekNames_;
    QString title_text_;
};

// The main window as the player dresses it.
class MainPreview : public QWidget {
public:
    MainPreview(const SkinProfile& skin, const QString& lang, const QString& popup) {
        // The Flag value picks the skin mode for the buttons below, and gates the layout pop-up.
        const int flag = skin.readInt("Flag");
        // The window's size comes from dlg_cx and dlg_cy, not from the background picture's size.
        resize(skin.readInt("dlg_cx"), skin.readInt("dlg_cy"));
        LoadSkinImage(skin.readString("dlg_back"), &back_);
        for (int i = 1; i <= 4; ++i) {
            LoadSkinImage(skin.readString(QStringLiteral("logo%1_img").arg(i)), &logos_[i - 1]);
            logoAt_[i - 1] = QPoint(skin.readInt(QStringLiteral("logo%1_x").arg(i)),
                                    skin.readInt(QStringLiteral("logo%1_y").arg(i)));
        }
        // Video frame with a 2 x 2 layout: two panes idle, two showing a made-up scene.
        auto* frame = new QWidget(this);
        frame->setGeometry(AreaRect(skin, "play_area"));
        QImage idle;
        LoadSkinImage(skin.readString("play_back_image"), &idle);
        const QColor paneFill = FromColorRef(skin.readInt("play_back_color"));
        // The frame is split into a 2 x 2 grid of half-size cells. Each pane is 2 pixels smaller
        // than its cell and offset by 1, leaving a 1-pixel border of frame all round. A 640 x 480
        // frame gives 318 x 238 panes at (1,1), (321,1), (1,241) and (321,241).
        const int pw = frame->width() / 2, ph = frame->height() / 2;
        for (int i = 0; i < 4; ++i) {
            QImage pane(pw - 2, ph - 2, QImage::Format_RGB32);
            pane.fill(paneFill);
            QPainter p(&pane);
            // The top two panes get a gradient and caption. The bottom two show the idle picture
            // stretched to the pane, or keep the plain fill when that picture is missing.
            if (i < 2) {
                QLinearGradient g(0, 0, 0, pane.height());
                g.setColorAt(0, i == 0 ? QColor("#44505c") : QColor("#3c4a3f"));
                g.setColorAt(1, QColor("#1b1f24"));
                p.fillRect(pane.rect(), g);
                p.setPen(QColor(255, 255, 255, 200));
                p.setFont(QFont("DejaVu Sans Mono", 11));
                p.drawText(10, 20, QStringLiteral("CH%1  2026-12-14 14:37:0%2").arg(i + 1).arg(i));
            } else if (!idle.isNull()) {
                p.drawImage(pane.rect(), idle);
            }
            // The painter must end before the pane is copied into the widget.
            p.end();
            auto* w = new PictureWidget(frame, pane);
            w->move((i % 2) * pw + 1, (i / 2) * ph + 1);
        }
        // Read-outs.
        const QString texts[] = {"14", "37", "x1", "Mon 2026-12-14", "14:37:05", "Frame 12"};
        // n advances for every prefix, including skipped ones, so each text stays paired with its
        // own read-out.
        int n = 0;
        for (const char* prefix :
             {"info_hour", "info_minute", "info_speed", "info_day", "info_time", "info_frame"}) {
            const QString p = QString::fromLatin1(prefix);
            if (AreaRect(skin, p).isEmpty()) {  // a skin without the day and time read-outs
                ++n;
                continue;
            }
            auto* label = new QLabel(texts[n++], this);
            label->setGeometry(AreaRect(skin, p));
            label->setAlignment(Qt::AlignCenter);
            label->setFont(MakeSkinFont(skin.readString(p + "_font_name"), skin.readInt(p + "_font_height"),
                                        skin.readInt(p + "_font_width"), skin.readInt(p + "_font_weight")));
            // Without auto-fill, the label would not paint the Window colour set below and the
            // back colour would not show.
            label->setAutoFillBackground(true);
            QPalette pal = label->palette();
            pal.setColor(QPalette::Window, FromColorRef(skin.readInt(p + "_back_color")));
            pal.setColor(QPalette::WindowText, FromColorRef(skin.readInt(p + "_text_color")));
            label->setPalette(pal);
        }
        // Buttons of the main window in this mode.
        const SkinMode mode = SkinModeOfFlag(flag);
        for (const ControlInfo& info : kControls) {
            if (!info.IsButton() || info.WindowIn(mode) != ControlWindow::Main) continue;
            // Repeat buttons are built as RepeatButton and everything else as SkinButton. Both are
            // kept as SkinButton pointers.
            SkinButton* b = info.kind == ControlKind::RepeatButton
                                ? DressButton<RepeatButton>(this, skin, info)
                                : DressButton<SkinButton>(this, skin, info);
            if (info.id == kStop) b->hide();  // stop hides while not playing
            // The calendar and adjustment toggles appear pressed only when their pop-up is the one
            // being shown.
            if (info.id == kShowCalendar) b->setSkinChecked(popup == "calendar");
            if (info.id == kShowAdjust) b->setSkinChecked(popup == "adjust");
            if (info.id == kSkipForward) b->setSkinChecked(true);
            buttons_.push_back(b);
        }
        // Volume slider and picture.
        auto* slider = new SkinSlider(this);
        slider->move(skin.readInt("volume_x"), skin.readInt("volume_y"));
        slider->setSliderImages(skin.readString("volume_back"), skin.readString("volume_thumb"),
                                skin.readString("volume_thumb_mask"));
        slider->setRange(0, 100);
        slider->setValue(70);
        // The level picture index is 70 * (count - 1) / 100, matching the slider's value of 70.
        // With count 11 this gives 7, so imgVolume_7 is loaded. Counts outside 1..16 show no
        // picture.
        const int count = skin.readInt("imgVolume_count");
        if (count >= 1 && count <= 16) {
            QImage level;
            LoadSkinImage(skin.readString(QStringLiteral("imgVolume_%1").arg(70 * (count - 1) / 100)),
                          &level);
            auto* w = new PictureWidget(this, level);
            w->move(skin.readInt("imgVolume_x"), skin.readInt("imgVolume_y"));
        }
        // Created after the buttons, so as a later sibling it is stacked above them.
        new TimelinePreview(this, skin, lang);
        // The pop-up panels, shown in place.
        if (popup == "calendar") new CalendarPreview(this, skin, lang);
        if (popup == "adjust") {
            QImage backImg;
            // The adjustment panel appears only if its background loads. Its buttons are children
            // of the panel and use positions relative to it.
            if (LoadSkinImage(skin.readString("magic_back_image"), &backImg)) {
                auto* panel = new PictureWidget(this, backImg);
                panel->move(skin.readInt("magic_x"), skin.readInt("magic_y"));
                for (const ControlInfo& info : kControls)
                    if (info.WindowIn(mode) == ControlWindow::AdjustPanel)
                        buttons_.push_back(DressButton<SkinButton>(panel, skin, info));
            }
        }
        // The layout pop-up is shown only when Flag is 1; in any other mode the option shows
        // nothing.
        if (popup == "layout" && flag == 1) {
            QImage backImg;
            if (LoadSkinImage(skin.readString("dlg_wndmode_image"), &backImg)) {
                auto* panel = new PictureWidget(this, backImg);
                panel->move(skin.readInt("dlg_wndmode_x"), skin.readInt("dlg_wndmode_y"));
                for (const ControlInfo& info : kControls)
                    if (info.WindowIn(mode) == ControlWindow::LayoutPopup)
                        buttons_.push_back(DressButton<SkinButton>(panel, skin, info));
            }
        }
    }

    // Gives access to every dressed button: the main-window buttons plus those on an adjustment or
    // layout panel.
    const std::vector<SkinButton*>& buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Without a background nothing is painted at all, not even the logos.
        if (back_.isNull()) return;
        p.drawImage(0, 0, back_);
        if (logos_[0].isNull()) return;  // logos are composed only when logo 1 is there
        for (int i = 0; i < 4; ++i)
            if (!logos_[i].isNull()) p.drawImage(logoAt_[i], logos_[i]);
    }

private:
    QImage back_;
    QImage logos_[4];
    QPoint logoAt_[4];
    std::vector<SkinButton*> buttons_;
};

// Every button of the skin in its four states, one row per button.
QImage ButtonSheet(const SkinProfile& skin) {
    // Each row pairs a key name with that button's four state pictures.
    std::vector<std::pair<QString, std::array<QImage, 4>>> rows;
    int width = 0, height = 0;
    for (const SkinKeyInfo& key : SkinKeyCatalogue()) {
        if (key.type != SkinKeyType::ButtonImages) continue;
        // A throwaway button, with no parent, used only to load and cut one key's pictures.
        SkinButton probe;
        // Keys whose pictures do not load are left out of the sheet.
        if (!probe.setButtonImages(skin.readString(key.name))) continue;
        std::array<QImage, 4> pics;
        for (int s = 0; s < 4; ++s) pics[s] = probe.statePicture(s);
        // Columns are as wide as the widest normal-state picture. The height adds each row's
        // height plus 6 pixels of spacing.
        width = std::max(width, pics[0].width());
        height += pics[0].height() + 6;
        rows.emplace_back(key.name, pics);
    }
    // A 240-pixel name column comes first, then four state columns with 8 pixels of spacing each.
    // A 60-pixel-wide button gives a sheet 240 + 272 = 512 pixels wide.
    QImage sheet(240 + 4 * (width + 8), height + 8, QImage::Format_RGB32);
    sheet.fill(QColor("#0d0e10"));
    QPainter p(&sheet);
    p.setFont(QFont("DejaVu Sans", 9));
    int y = 4;
    for (const auto& [name, pics] : rows) {
        p.setPen(QColor("#9aa0a8"));
        // The name is clipped to a 230-pixel box and centred vertically on its row.
        p.drawText(QRect(6, y, 230, pics[0].height()), Qt::AlignVCenter, name);
        for (int s = 0; s < 4; ++s) p.drawImage(240 + s * (width + 8), y, pics[s]);
        y += pics[0].height() + 6;
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication is constructed. An existing QT_QPA_PLATFORM value is left as it
    // is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Lays out a player skin and saves a PNG of it.");
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kestrel::kVersion));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"skin", "The skin file (.../skin.player/player_eng.skin).", "file"});
    parser.addOption({"out", "The PNG to write.", "file"});
    parser.addOption({"popup", "Panel to show: calendar, adjust, layout or none.", "name", "calendar"});
    parser.addOption({"sheet", "Also write every button's four states to this PNG.", "file"});
    parser.addOption({"crop", "Save only this part of the window.", "x,y,w,h"});
    parser.addOption({"scale", "Enlarge the saved picture this many times (pixels kept sharp).", "n", "1"});
    parser.process(app);
    // showHelp prints the help and exits with code 2, so main does not continue without both
    // paths.
    if (!parser.isSet("skin") || !parser.isSet("out")) parser.showHelp(2);

    const QFileInfo skinFile(parser.value("skin"));
    if (!skinFile.exists()) {
        std::fprintf(stderr, "skinpreview: no skin file %s\n", qPrintable(skinFile.filePath()));
        return 1;
    }
    // The output paths are made absolute now because the working folder changes below, which would
    // otherwise redirect relative paths.
    const QString out = QFileInfo(parser.value("out")).absoluteFilePath();
    const QString sheet =
        parser.isSet("sheet") ? QFileInfo(parser.value("sheet")).absoluteFilePath() : QString();
    // Skin pictures are named relative to the program folder, the parent of skin.player.
    const SkinProfile skin(skinFile.absoluteFilePath());
    QDir::setCurrent(skinFile.absoluteDir().absolutePath() + "/..");
    // The language is the part of the base name after its last underscore, so player_eng gives
    // "eng".
    const QString lang = skinFile.completeBaseName().section('_', -1);

    MainPreview window(skin, lang, parser.value("popup"));
    window.setFocusPolicy(Qt::StrongFocus);  // no button shows the focus look in the picture
    window.show();
    window.setFocus();
    // Lets pending show and layout events be handled before the window is grabbed.
    QCoreApplication::processEvents();
    QImage shot = window.grab().toImage();
    if (parser.isSet("crop")) {
        const QStringList parts = parser.value("crop").split(',');
        // A crop is applied only when it has exactly four comma-separated parts. Parts that are
        // not numbers read as 0.
        if (parts.size() == 4)
            shot = shot.copy(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }
    // A missing or non-numeric value reads as 0 and is raised to 1. Anything above 16 is lowered
    // to 16.
    const int scale = std::clamp(parser.value("scale").toInt(), 1, 16);
    // Nearest-neighbour scaling, so each source pixel becomes a solid n x n block.
    if (scale > 1) shot = shot.scaled(shot.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!shot.save(out)) {
        std::fprintf(stderr, "skinpreview: cannot write %s\n", qPrintable(out));
        return 1;
    }
    // The sheet is written after the main PNG, so a failure here returns 1 with the preview
    // already saved.
    if (!sheet.isEmpty() && !ButtonSheet(skin).save(sheet)) return 1;
    return 0;
}
