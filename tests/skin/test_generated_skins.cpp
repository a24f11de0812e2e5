// The skins drawn by kestrel-skingen load completely: every key the mode reads resolves to a picture
// in all three languages, and in each window and mode the visible controls lie inside their window
// without overlapping.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "child_process.h"
#include "control_table.h"
#include "decoder_environment.h"
#include "skin_button.h"
#include "skin_catalogue.h"
#include "skin_image.h"
#include "skin_profile.h"

using namespace kestrel;

namespace {

struct Placed {
    QString name;
    QRect rect;
};

// Builds a rectangle from four integer keys named by the prefix: prefix_x and prefix_y give the
// top-left corner, prefix_cx and prefix_cy the width and height; for "search" it reads search_x,
// search_y, search_cx and search_cy.
QRect AreaRect(const SkinProfile& skin, const QString& prefix) {
    return QRect(skin.readInt(prefix + "_x"), skin.readInt(prefix + "_y"), skin.readInt(prefix + "_cx"),
                 skin.readInt(prefix + "_cy"));
}

// The result of LoadSkinImage is ignored. A key whose picture fails to load leaves a null image,
// as the image tests expect, so the size is 0 x 0. Any rectangle built on it is then reported as
// empty by CheckLayout or fails a size comparison.
QSize PictureSize(const SkinProfile& skin, const QString& key) {
    QImage img;
    LoadSkinImage(skin.readString(key), &img);
    return img.size();
}

// Every element inside bounds, no two overlapping; failures name the elements.
QStringList CheckLayout(const QString& window, const QRect& bounds, const QList<Placed>& items) {
    // Each pair is compared once, j running past i, so n items take n(n-1)/2 overlap tests and an
    // overlap names the earlier item first. QRect::contains needs the whole rectangle inside the
    // bounds, and QRect::intersects is false when either rectangle is empty, so an empty item adds
    // only "is empty" and possibly "outside".
    QStringList problems;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].rect.isEmpty()) problems << window + ": " + items[i].name + " is empty";
        if (!bounds.contains(items[i].rect)) problems << window + ": " + items[i].name + " outside";
        for (int j = i + 1; j < items.size(); ++j)
            if (items[i].rect.intersects(items[j].rect))
                problems << window + ": " + items[i].name + " overlaps " + items[j].name;
    }
    return problems;
}

// Collects the buttons that the control table puts in the given window for the mode the flag
// selects, each placed at its skin _x and _y keys.
QList<Placed> Buttons(const SkinProfile& skin, int flag, ControlWindow window) {
    QList<Placed> out;
    for (const ControlInfo& info : kControls) {
        // Stop stands where play stands; one of the two is always hidden.
        if (!info.IsButton() || info.WindowIn(SkinModeOfFlag(flag)) != window || info.id == kStop) continue;
        const QString p = QString::fromLatin1(info.prefix);
        // A throwaway SkinButton measures each button: setButtonImages sizes it from its pictures,
        // so the checked rectangle is as large as the button drawn on screen rather than any size
        // key in the skin.
        SkinButton probe;
        probe.setButtonImages(skin.readString(p + "_image"));
        out << Placed{p, QRect(QPoint(skin.readInt(p + "_x"), skin.readInt(p + "_y")), probe.size())};
    }
    return out;
}

}  // namespace

// initTestCase generates both skin trees once; the two data-driven checks then run on the same six
// rows built by addRows, and the preview test reuses the extended tree.
class TstGeneratedSkins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyKeyResolves_data();
    void everyKeyResolves();
    void layoutIsComplete_data();
    void layoutIsComplete();
    void previewWritesPicture();

private:
    void addRows();
    // Holds the generated "extended" and "classic" trees and the preview picture; it lives as long
    // as the test object, so every test function sees the same files.
    QTemporaryDir dir_;
};

void TstGeneratedSkins::initTestCase() {
    // Checked first so a missing variable fails with this message before any program is started.
    QVERIFY2(!qEnvironmentVariableIsEmpty("KESTREL_BIN_DIR"), "KESTREL_BIN_DIR names the program folder");
    for (const char* mode : {"extended", "classic"}) {
        // Each mode gets its own output folder under dir_, so the two runs do not overwrite each
        // other; both output streams are captured and each run is limited to 60 seconds.
        const test::ProgramResult gen = test::RunProgram(
            {test::BinFile("kestrel-skingen"), "--out", dir_.filePath(mode).toStdString(), "--mode", mode},
            test::ChildOptions().Out(test::Stream::Capture).Err(test::Stream::Capture),
            std::chrono::seconds(60));
        QVERIFY(gen.status);
        // On a non-zero exit the captured standard error becomes the failure message.
        QVERIFY2(gen.exitCode == 0, gen.err.c_str());
    }
}

// Three languages times two modes give six rows. Each carries the tree of that mode, the language
// code that picks the .skin file, and the Flag value the skin must declare: 1 for extended, 0 for
// classic.
void TstGeneratedSkins::addRows() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("flag");
    for (const char* lang : {"eng", "chs", "cht"}) {
        QTest::addRow("%s extended", lang) << dir_.filePath("extended") << lang << 1;
        QTest::addRow("%s classic", lang) << dir_.filePath("classic") << lang << 0;
    }
}

void TstGeneratedSkins::everyKeyResolves_data() { addRows(); }

void TstGeneratedSkins::everyKeyResolves() {
    QFETCH(QString, root);
    QFETCH(QString, lang);
    QFETCH(int, flag);
    const SkinProfile skin(root + "/skin.player/player_" + lang + ".skin");
    const QString saved = QDir::currentPath();
    QDir::setCurrent(root);  // pictures are named relative to the program folder
    // The -1 fallback equals neither expected flag, so a skin without a Flag key fails here
    // instead of passing as classic.
    QCOMPARE(skin.readInt("Flag", -1), flag);
    // Problems are collected rather than failing at the first, so one run lists every broken key
    // of the skin.
    QStringList problems;
    for (const SkinKeyInfo& key : SkinKeyCatalogue()) {
        // A key absent from the skin is reported and skipped, since none of the type checks below
        // can run on it.
        if (!skin.value(key.name)) {
            problems << key.name + " missing";
            continue;
        }
        // The layout panel's picture is read only in extended mode.
        if (key.name == "dlg_wndmode_image" && flag != 1) continue;
        if (key.type == SkinKeyType::Image) {
            QImage img;
            if (!LoadSkinImage(skin.readString(key.name), &img)) problems << key.name + " has no picture";
        } else if (key.type == SkinKeyType::ButtonImages) {
            // A button key is split into kButtonImageFields fields: indices 0 to 3 hold the state
            // pictures and index 4 an optional mask.
            const ImageReference ref = ImageReference::parse(skin.readString(key.name), kButtonImageFields);
            // Each state must load on its own here. The button itself falls back to the normal
            // picture for an empty field, as the button tests show, so this check asks more than
            // the button does.
            for (int i = 0; i < 4; ++i) {
                QImage img;
                if (!LoadImageValue(ref.kind, ref.values[i], &img))
                    problems << key.name + " lacks state " + QString::number(i);
            }
            if (!ref.values[4].isEmpty()) {
                QImage mask, normal;
                // Both results are unchecked: a mask that fails to load is a null image whose size
                // differs from the normal picture, so it is reported as a mask size problem.
                LoadImageValue(ref.kind, ref.values[4], &mask);
                LoadImageValue(ref.kind, ref.values[0], &normal);
                if (mask.size() != normal.size()) problems << key.name + " mask size";
                // RegionFromBitmap gives an empty region when every pixel has the key colour,
                // which the image tests show leaves the button unseen and unclickable.
                if (RegionFromBitmap(mask).isEmpty()) problems << key.name + " mask hides everything";
            }
        } else if (key.type == SkinKeyType::FontName && skin.readString(key.name).isEmpty()) {
            problems << key.name + " has no face";
        }
    }
    // The count must lie in 1 to 16 inclusive; a value at either end passes.
    const int count = skin.readInt("imgVolume_count");
    if (count < 1 || count > 16) problems << "imgVolume_count out of range";
    // Restored before the verdict so a failing row does not leave the next one in this skin's
    // folder.
    QDir::setCurrent(saved);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

void TstGeneratedSkins::layoutIsComplete_data() { addRows(); }

void TstGeneratedSkins::layoutIsComplete() {
    QFETCH(QString, root);
    QFETCH(QString, lang);
    QFETCH(int, flag);
    const SkinProfile skin(root + "/skin.player/player_" + lang + ".skin");
    const QString saved = QDir::currentPath();
    QDir::setCurrent(root);
    QStringList problems;

    // Main window: buttons, read-outs, video frame, timeline, volume slider and picture, and the
    // docked panels (calendar and adjustment share one place).
    const QRect window(0, 0, skin.readInt("dlg_cx"), skin.readInt("dlg_cy"));
    // The back picture must match the window exactly; a mismatch stops this row at once rather
    // than joining the problem list.
    QCOMPARE(PictureSize(skin, "dlg_back"), window.size());
    QList<Placed> main = Buttons(skin, flag, ControlWindow::Main);
    // The search rectangle is the whole timeline control; its five inner areas are checked
    // separately at the end, relative to the control.
    for (const char* area : {"info_hour", "info_minute", "info_speed", "play_area", "search"})
        main << Placed{area, AreaRect(skin, area)};
    // The volume slider and its picture are sized by their pictures rather than by size keys, the
    // latter by imgVolume_0.
    main << Placed{"volume", QRect(QPoint(skin.readInt("volume_x"), skin.readInt("volume_y")),
                                   PictureSize(skin, "volume_back"))};
    main << Placed{"imgVolume", QRect(QPoint(skin.readInt("imgVolume_x"), skin.readInt("imgVolume_y")),
                                      PictureSize(skin, "imgVolume_0"))};
    const QRect calendar(QPoint(skin.readInt("calendar_x"), skin.readInt("calendar_y")),
                         PictureSize(skin, "calendar_back_image"));
    const QRect adjust(QPoint(skin.readInt("magic_x"), skin.readInt("magic_y")),
                       PictureSize(skin, "magic_back_image"));
    // The calendar and the adjustment panel share one docked place, so their rectangles must be
    // identical; only the calendar is then added to the main list and represents both.
    QCOMPARE(calendar, adjust);
    // The day and picture-time read-outs: in the extended mode inside the calendar's place (seen while
    // the pop-up is closed), in the classic one beside the other controls of the window.
    for (const char* area : {"info_day", "info_time", "info_frame"}) {
        if (flag == 1) {
            if (!calendar.contains(AreaRect(skin, area)))
                problems << QString("main: %1 outside the side panel").arg(area);
        } else {
            main << Placed{area, AreaRect(skin, area)};
        }
    }
    // This one call reports every problem among the main controls, the side panel included.
    problems << CheckLayout("main", window, main + QList<Placed>{{"calendar", calendar}});
    // Each logo is checked alone with the main controls, and filter(p) keeps only lines naming
    // that logo. The main controls' own problems were already reported, and logos are never
    // compared with each other, so they may overlap.
    for (int i = 1; i <= 4; ++i) {
        const QString p = QStringLiteral("logo%1").arg(i);
        const QRect logo(QPoint(skin.readInt(p + "_x"), skin.readInt(p + "_y")),
                         PictureSize(skin, p + "_img"));
        problems << CheckLayout("main", window, main + QList<Placed>{{p, logo}}).filter(p);
    }

    // Adjustment panel; layout panel in extended mode (it floats over the docked place).
    problems << CheckLayout("adjust", QRect(QPoint(0, 0), adjust.size()),
                            Buttons(skin, flag, ControlWindow::AdjustPanel));
    if (flag == 1) {
        const QRect layout(QPoint(skin.readInt("dlg_wndmode_x"), skin.readInt("dlg_wndmode_y")),
                           PictureSize(skin, "dlg_wndmode_image"));
        // The layout panel is checked alone against the window, so it may cover docked controls;
        // only its bounds matter.
        problems << CheckLayout("main", window, {{"layout panel", layout}});
        problems << CheckLayout("layout", QRect(QPoint(0, 0), layout.size()),
                                Buttons(skin, flag, ControlWindow::LayoutPopup));
    }

    // Calendar: title, grid and the two month buttons inside the back picture.
    QList<Placed> cal = {{"title", AreaRect(skin, "calendar_title")},
                         {"grid", AreaRect(skin, "calendar_main")}};
    // The two month buttons are measured as in Buttons, by the size their pictures give a probe.
    for (const char* b : {"calendar_btn1", "calendar_btn2"}) {
        SkinButton probe;
        probe.setButtonImages(skin.readString(QString(b) + "_image"));
        cal << Placed{
            b, QRect(QPoint(skin.readInt(QString(b) + "_x"), skin.readInt(QString(b) + "_y")), probe.size())};
    }
    problems << CheckLayout("calendar", QRect(QPoint(0, 0), calendar.size()), cal);

    // Timeline: the five areas inside the control, apart from each other; channel buttons as wide as
    // their panel.
    const QRect timeline(QPoint(0, 0), AreaRect(skin, "search").size());
    QList<Placed> areas;
    for (const char* area : {"search_btn", "search_time", "search_main", "search_vbar", "search_hbar"})
        areas << Placed{area, AreaRect(skin, area)};
    problems << CheckLayout("timeline", timeline, areas);
    SkinButton channel;
    channel.setButtonImages(skin.readString("search_btn_image"));
    // The channel button picture must be exactly as wide as the search_btn area.
    if (channel.width() != AreaRect(skin, "search_btn").width())
        problems << "channel buttons do not fill their panel";

    QDir::setCurrent(saved);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

// Runs the preview program on the extended cht skin with the layout pop-up open and expects a 1024
// x 768 picture; it depends on the tree made by initTestCase.
void TstGeneratedSkins::previewWritesPicture() {
    const QString png = dir_.filePath("preview.png");
    const test::ProgramResult preview = test::RunProgram(
        {test::BinFile("kestrel-skinpreview"), "--skin",
         dir_.filePath("extended/skin.player/player_cht.skin").toStdString(), "--out", png.toStdString(),
         "--popup", "layout"},
        test::ChildOptions().Out(test::Stream::Capture).Err(test::Stream::Capture), std::chrono::seconds(60));
    QVERIFY(preview.status);
    QCOMPARE(preview.exitCode, 0);
    // A missing or undecodable file loads as a null image, whose size then fails the comparison.
    const QImage shot(png);
    QCOMPARE(shot.size(), QSize(1024, 768));
}

QTEST_MAIN(TstGeneratedSkins)
#include "test_generated_skins.moc"
