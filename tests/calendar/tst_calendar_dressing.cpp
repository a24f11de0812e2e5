// The calendar's dressing: each of its skin keys sets the right property of the control. Every row
// dresses the real control twice from a skin that changes only its key; its property follows the key
// and no other property moves. The table covers every calendar key of the catalogue and every property.
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "calendar_popup.h"
#include "control_registry.h"
#include "skin_catalogue.h"
#include "skin_profile.h"

using namespace kestrel;
using namespace kestrel::monthgrid;

namespace {

// Loads the calendar control module and creates one calendar pop-up. Then, for each row of a
// key-to-property table, it writes a one-key skin, dresses the control from it and reads the
// control's properties back. The table also orders the property list that AllProperties builds,
// which lets a row drop its own property and compare the rest between two passes. A separate test
// checks the table against the skin key catalogue, so a catalogue key without a row fails there.
// All rows share the control created in initTestCase, and each skin write leaves every other key
// at its default.
enum class Kind { Number, Flag, Text };

// One row of the dressing table: a skin key, the property it should set, and how its value is
// written and read back.
struct KeyProperty {
    const char* key;
    Property property;
    Kind kind;
};

// Row order matters. AllProperties lists properties in this order, so a row's index also locates
// its property in that list. The 43 rows must hold each property from 1 to DayShadowEnable exactly
// once.
constexpr KeyProperty kDressing[] = {
    {"calendar_back_image", ImageBack, Kind::Text},
    {"calendar_main_x", MainAreaX, Kind::Number},
    {"calendar_main_y", MainAreaY, Kind::Number},
    {"calendar_main_cx", MainAreaCX, Kind::Number},
    {"calendar_main_cy", MainAreaCY, Kind::Number},
    {"calendar_grid_color", GridColor, Kind::Number},
    {"calendar_grid_show", GridShow, Kind::Flag},
    {"calendar_week_font_width", WeekFontWidth, Kind::Number},
    {"calendar_week_font_height", WeekFontHeight, Kind::Number},
    {"calendar_week_font_weight", WeekFontWeight, Kind::Number},
    {"calendar_week_font_name", WeekFontName, Kind::Text},
    {"calendar_week_text_color", WeekColor, Kind::Number},
    {"calendar_week_show", WeekShow, Kind::Flag},
    {"calendar_day_font_width", DayFontWidth, Kind::Number},
    {"calendar_day_font_height", DayFontHeight, Kind::Number},
    {"calendar_day_font_weight", DayFontWeight, Kind::Number},
    {"calendar_day_font_name", DayFontName, Kind::Text},
    {"calendar_day_text_color", DayColor, Kind::Number},
    {"calendar_day_text_shadow", DayShadowEnable, Kind::Flag},
    {"calendar_day_disable_color", DayDisableColor, Kind::Number},
    {"calendar_day_sel_text_color", SelTextColor, Kind::Number},
    {"calendar_day_sel_back_color", SelBackColor, Kind::Number},
    {"calendar_day_image", ImageDay, Kind::Text},
    {"calendar_day_sel_image", ImageDaySel, Kind::Text},
    {"calendar_day_disable_image", ImageDayDisable, Kind::Text},
    {"calendar_today_image", ImageToday, Kind::Text},
    {"calendar_today_sel_image", ImageTodaySel, Kind::Text},
    {"calendar_title_x", TitleX, Kind::Number},
    {"calendar_title_y", TitleY, Kind::Number},
    {"calendar_title_cx", TitleCX, Kind::Number},
    {"calendar_title_cy", TitleCY, Kind::Number},
    {"calendar_title_text_color", TitleTextColor, Kind::Number},
    {"calendar_title_font_width", TitleFontWidth, Kind::Number},
    {"calendar_title_font_height", TitleFontHeight, Kind::Number},
    {"calendar_title_font_weight", TitleFontWeight, Kind::Number},
    {"calendar_title_font_name", TitleFontName, Kind::Text},
    {"calendar_btn1_x", Btn1X, Kind::Number},
    {"calendar_btn1_y", Btn1Y, Kind::Number},
    {"calendar_btn1_image", Btn1Image, Kind::Text},
    {"calendar_btn2_x", Btn2X, Kind::Number},
    {"calendar_btn2_y", Btn2Y, Kind::Number},
    {"calendar_btn2_image", Btn2Image, Kind::Text},
    {"calendar_btn_repeat_time", BtnRepeatTime, Kind::Number},
};

// The pop-up's own place on the main window, not a property of the control.
bool IsPopupKey(const QString& key) { return key == "calendar_x" || key == "calendar_y"; }

// Every property of the control as a comparable text.
QStringList AllProperties(const CMonthGrid& c) {
    // Text properties are taken as text and the others as decimal numbers, so both kinds compare
    // as strings in one list.
    QStringList values;
    for (const KeyProperty& row : kDressing)
        values << (row.kind == Kind::Text ? c.propertyText(row.property)
                                          : QString::number(c.propertyInt(row.property)));
    return values;
}

}  // namespace

// Shares one temporary directory, skin file and dressed pop-up across all rows. main_ is declared
// before popup_, so the pop-up is destroyed before its parent window in any case.
class TstCalendarDressing : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString skinPath_;
    QWidget main_;
    std::unique_ptr<CalendarPopup> popup_;

    // A skin whose only key is `key` = `value`: every other key reads as its default.
    bool WriteSkin(const char* key, const QString& value) {
        // Truncating drops the previous row's key, so the skin holds only the one line. The
        // function returns false only when the file cannot be opened.
        QFile file(skinPath_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(QStringLiteral("[UI]\n%1=%2\n").arg(QLatin1String(key), value).toUtf8());
        return true;
    }

private slots:
    // Order matters here. The XDG data home is pointed at the temporary directory before the
    // module is loaded and registered, and registerServer must answer 1. The skin path is set
    // before the pop-up and its calendar are created.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
        const QString module = qEnvironmentVariable("KESTREL_BIN_DIR") + "/MonthGrid.ocx";
        QString error;
        const ControlModuleApi* api = LoadControlModule(module, &error);
        QVERIFY2(api != nullptr, qPrintable(error));
        QCOMPARE(api->registerServer(), 1);
        skinPath_ = dir_.filePath("dressing.skin");
        SetSkinPath(skinPath_);
        popup_ = std::make_unique<CalendarPopup>(&main_, false);
        QVERIFY(popup_->createCalendar());
    }

    void cleanupTestCase() { popup_.reset(); }

    // Three checks: every table key exists in the catalogue, no key or property appears twice, and
    // every calendar_ key of the catalogue has a row, except the pop-up's own position keys.
    void tableCoversEveryKeyAndProperty() {
        std::set<QString> keys;
        std::set<int> properties;
        for (const KeyProperty& row : kDressing) {
            QVERIFY2(FindSkinKey(QString::fromLatin1(row.key)) != nullptr, row.key);
            QVERIFY2(keys.insert(QLatin1String(row.key)).second, row.key);
            QVERIFY(properties.insert(row.property).second);
        }
        for (const SkinKeyInfo& info : SkinKeyCatalogue())
            if (info.name.startsWith("calendar_") && !IsPopupKey(info.name))
                QVERIFY2(keys.count(info.name) == 1, qPrintable(info.name));
        // Unique properties whose count equals the largest value and whose smallest value is 1 can
        // only be the full run from 1 to DayShadowEnable, with no gap.
        QCOMPARE(int(properties.size()), int(DayShadowEnable));  // properties are 1 .. DayShadowEnable
        QCOMPARE(*properties.begin(), 1);
        QCOMPARE(*properties.rbegin(), int(DayShadowEnable));
    }

    void eachKeySetsItsProperty_data() {
        QTest::addColumn<int>("row");
        // One data row per table entry, named by its key and carrying its index into kDressing.
        for (int i = 0; i < int(std::size(kDressing)); ++i) QTest::newRow(kDressing[i].key) << i;
    }
    void eachKeySetsItsProperty() {
        QFETCH(int, row);
        const KeyProperty& entry = kDressing[row];
        CMonthGrid& c = popup_->calendar();
        // Two values of the key that differ from each other and from every default.
        const QString values[2] = {entry.kind == Kind::Flag   ? QStringLiteral("1")
                                   : entry.kind == Kind::Text ? QStringLiteral("#File|first.bmp|")
                                                              : QStringLiteral("4711"),
                                   entry.kind == Kind::Flag   ? QStringLiteral("0")
                                   : entry.kind == Kind::Text ? QStringLiteral("#File|second.bmp|")
                                                              : QStringLiteral("0x00123457")};
        QStringList others[2];
        // Two passes with different values. Each pass writes the skin, dresses the control, then
        // compares the property with the written text or with ParseSkinInt's reading of it.
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(WriteSkin(entry.key, values[pass]));
            // The skin reader must return the written value unchanged first, so a mismatch
            // afterwards can only come from the dressing step.
            QCOMPARE(ReadSkinString(QString::fromLatin1(entry.key)), values[pass]);
            DressMonthGrid(c);
            if (entry.kind == Kind::Text)
                QCOMPARE(c.propertyText(entry.property), values[pass]);
            else
                QCOMPARE(c.propertyInt(entry.property), ParseSkinInt(values[pass], -1));
            others[pass] = AllProperties(c);
            // removeAt(row) works because AllProperties follows table order. What remains is every
            // other property as this pass left it.
            others[pass].removeAt(row);
        }
        QCOMPARE(others[1], others[0]);  // no other property followed the key
    }
};

QTEST_MAIN(TstCalendarDressing)
#include "tst_calendar_dressing.moc"
