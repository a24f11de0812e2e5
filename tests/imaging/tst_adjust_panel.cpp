// The adjustment panel on its own: its settings become the process-wide ones for its lifetime, its
// buttons carry their tooltips and dispatch to the panel, steps clamp and a step that changes nothing
// requests no repaint, Default always repaints, Enable switches the buttons and the settings, and a
// click's repaint runs under the busy cursor.
#include <QGuiApplication>
#include <QtTest>
#include <memory>

#include "adjust_panel.h"
#include "control_table.h"
#include "res_string.h"
#include "skin_button.h"

using namespace kestrel;

namespace {

// What the panel's repaint requests looked like.
struct Repaints {
    int count = 0;
    int busy = 0;  // requests that came under the wait cursor
};

void Watch(AdjustPanel& panel, Repaints& repaints) {
    QObject::connect(&panel, &AdjustPanel::repaintRequested, &panel, [&repaints] {
        ++repaints.count;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor) ++repaints.busy;
    });
}

}  // namespace

class TstAdjustPanel : public QObject {
    Q_OBJECT

private slots:
    void settingsAreProcessWideForThePanelsLifetime() {
        QCOMPARE(CurrentAdjustSettings(), nullptr);
        {
            AdjustPanel panel(nullptr, false);
            QCOMPARE(CurrentAdjustSettings(), &panel.Settings());
            QCOMPARE(panel.Settings().Values(), AdjustValues{});
            QVERIFY(!panel.IsEnabled());
            QCOMPARE(panel.Buttons().size(), std::size_t(9));
            for (const auto& [id, button] : panel.Buttons()) {
                QVERIFY2(!button->isEnabled(), qPrintable(QString::number(id)));
                QCOMPARE(button->toolTip().toStdString(),
                         LoadResString(FindControl(id, ControlWindow::AdjustPanel)->tooltip));
            }
        }
        QCOMPARE(CurrentAdjustSettings(), nullptr);
    }

    // Presses of one button from the defaults: the value reached, and the presses that asked for a
    // repaint (a step at its limit asks for none).
    void buttonsStepClampAndRepaintOnlyOnAChange_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("presses");
        QTest::addColumn<AdjustValues>("values");
        QTest::addColumn<int>("repaints");
        const auto with = [](auto change) {
            AdjustValues v{1, 0, 0, 0, 0, 1};
            change(v);
            return v;
        };
        QTest::newRow("17 x bright +")
            << int(kBrightnessPlus) << 17 << with([](AdjustValues& v) { v.brightness = 128; }) << 16;
        QTest::newRow("17 x bright -")
            << int(kBrightnessMinus) << 17 << with([](AdjustValues& v) { v.brightness = -128; }) << 16;
        QTest::newRow("17 x contrast +")
            << int(kContrastPlus) << 17 << with([](AdjustValues& v) { v.contrast = 128; }) << 16;
        QTest::newRow("2 x contrast -")
            << int(kContrastMinus) << 2 << with([](AdjustValues& v) { v.contrast = -16; }) << 2;
        QTest::newRow("14 x sharp +")
            << int(kSharpnessPlus) << 14 << with([](AdjustValues& v) { v.sharpness = 127; }) << 14;
        QTest::newRow("15 x sharp +")
            << int(kSharpnessPlus) << 15 << with([](AdjustValues& v) { v.sharpness = 127; }) << 14;
        QTest::newRow("sharp - at 1") << int(kSharpnessMinus) << 1 << with([](AdjustValues&) {}) << 0;
        QTest::newRow("3 x mirror") << int(kMirror) << 3 << with([](AdjustValues& v) { v.mirror = 1; }) << 3;
        QTest::newRow("2 x negative") << int(kNegative) << 2 << with([](AdjustValues&) {}) << 2;
        QTest::newRow("default at defaults") << int(kAdjustDefault) << 2 << with([](AdjustValues&) {}) << 2;
    }
    void buttonsStepClampAndRepaintOnlyOnAChange() {
        QFETCH(int, id);
        QFETCH(int, presses);
        QFETCH(AdjustValues, values);
        QFETCH(int, repaints);
        AdjustPanel panel(nullptr, false);
        panel.Enable(true);
        Repaints seen;
        Watch(panel, seen);
        for (int i = 0; i < presses; ++i) panel.Button(id)->click();  // the button's own command
        QCOMPARE(panel.Settings().Values(), values);
        QCOMPARE(seen.count, repaints);
        QCOMPARE(seen.busy, repaints);  // a click re-renders under the wait cursor
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void defaultResetsEverythingButEnabledAndAlwaysRepaints() {
        AdjustPanel panel(nullptr, false);
        panel.Enable(true);
        for (int id : {kBrightnessMinus, kContrastPlus, kSharpnessPlus, kMirror, kNegative})
            panel.OnCommand(id);
        QCOMPARE(panel.Settings().Values(), (AdjustValues{1, 1, 1, -8, 8, 10}));
        panel.hide();
        panel.show();  // settings survive hide and show
        QCOMPARE(panel.Settings().Values(), (AdjustValues{1, 1, 1, -8, 8, 10}));
        Repaints seen;
        Watch(panel, seen);
        panel.OnCommand(kAdjustDefault);
        QCOMPARE(panel.Settings().Values(), (AdjustValues{1, 0, 0, 0, 0, 1}));
        QCOMPARE(seen.count, 1);
    }

    // Enable changes the settings' switch and the buttons and repaints only when it differs; a disabled
    // panel ignores commands, and ids that are not its own do nothing.
    void enableSwitchesButtonsAndSettingsOnce() {
        AdjustPanel panel(nullptr, false);
        Repaints seen;
        Watch(panel, seen);
        panel.OnCommand(kBrightnessPlus);
        QCOMPARE(panel.Settings().Values(), AdjustValues{});
        panel.Enable(false);
        QCOMPARE(seen.count, 0);
        panel.Enable(true);
        panel.Enable(true);
        QCOMPARE(seen.count, 1);
        QCOMPARE(seen.busy, 0);  // not a click
        QCOMPARE(panel.Settings().Values().enabled, 1);
        for (const auto& [id, button] : panel.Buttons()) QVERIFY(button->isEnabled());
        panel.OnCommand(kVolumeSlider);
        panel.OnCommand(kPlay);
        QCOMPARE(seen.count, 1);
        panel.OnCommand(kBrightnessPlus);
        panel.Enable(false);
        QCOMPARE(seen.count, 3);
        QCOMPARE(panel.Settings().Values(), (AdjustValues{0, 0, 0, 8, 0, 1}));  // kept while disabled
        for (const auto& [id, button] : panel.Buttons()) QVERIFY(!button->isEnabled());
    }
};

QTEST_MAIN(TstAdjustPanel)
#include "tst_adjust_panel.moc"
