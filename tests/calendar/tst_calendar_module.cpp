// MonthGrid.ocx through the boundary: CMonthGrid calling by DISPID, argument checks, a control whose
// parent went first, and CalendarPopup's messages to the main window.
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "calendar_popup.h"
#include "control_registry.h"
#include "window_message.h"

using namespace kestrel;
using namespace kestrel::monthgrid;

namespace {

// Exercises the MonthGrid.ocx module from the host side. CMonthGrid forwards calls and property
// accesses by number into the loaded control, and CalendarPopup wraps one CMonthGrid and reports
// to its parent window. MainWindowStub plays that parent and records the two player messages it
// receives. initTestCase loads and registers the module once; each test then creates its own
// control or pop-up, so no control state is shared. The tests cover return codes for bad members
// and arguments, a control whose parent widget is deleted, and when deactivation is reported.
QString ModulePath() { return qEnvironmentVariable("KESTREL_BIN_DIR") + "/MonthGrid.ocx"; }

// Records the window messages a main window receives.
class MainWindowStub : public QWidget {
public:
    // Only a deactivation message fills activated and popup; a date message leaves both null.
    struct Message {
        int number;
        QObject* activated = nullptr;
        QObject* popup = nullptr;
    };
    std::vector<Message> messages;

protected:
    // Both player message numbers are used directly as event types and arrive as
    // WindowMessageEvent. The dynamic_cast tells the deactivation message apart, and returning
    // true keeps the event from the base handler.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Type(kPlayerDateSelected) ||
            e->type() == QEvent::Type(kPlayerPopupDeactivated)) {
            const auto* m = static_cast<WindowMessageEvent*>(e);
            const auto* deactivated = dynamic_cast<const PopupDeactivatedMessage*>(m);
            messages.push_back({m->Message(), deactivated ? deactivated->Activated() : nullptr,
                                deactivated ? deactivated->Popup() : nullptr});
            return true;
        }
        return QWidget::event(e);
    }
};

}  // namespace

class TstCalendarModule : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString back_;

    // A main area at (0, 20) sized 140 x 140 gives cells 140 / 7 = 20 pixels square, with the week
    // row at y 20 to 39. The click in the selection test relies on these numbers.
    void dress(CMonthGrid& c) {
        c.SetText(ImageBack, "#File|" + back_ + "|");
        c.SetNumber(MainAreaX, 0);
        c.SetNumber(MainAreaY, 20);
        c.SetNumber(MainAreaCX, 140);
        c.SetNumber(MainAreaCY, 140);
    }

private slots:
    // The 140 x 160 back image later sets the control's size. Registration must record the module
    // under its canonical path.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
        QImage back(140, 160, QImage::Format_RGB32);
        back.fill(Qt::darkGray);
        back_ = dir_.filePath("back.png");
        QVERIFY(back.save(back_));
        QString error;
        const ControlModuleApi* api = LoadControlModule(ModulePath(), &error);
        QVERIFY2(api != nullptr, qPrintable(error));
        QCOMPARE(api->registerServer(), 1);
        QCOMPARE(FindRegisteredControl(kClassId)->path, QFileInfo(ModulePath()).canonicalFilePath());
    }

    void popupSelectionReachesTheMainWindow() {
        MainWindowStub main;
        CalendarPopup popup(&main, false);
        QVERIFY(popup.createCalendar());
        CMonthGrid& c = popup.calendar();
        QCOMPARE(c.GetVersion(), 107);
        QVERIFY(!c.UpdateUI());  // before Init
        QVERIFY(c.Init());
        dress(c);
        QVERIFY(c.UpdateUI());
        // UpdateUI sizes the widget to the back image, not to the main area.
        QCOMPARE(c.widget()->size(), QSize(140, 160));
        QVERIFY(c.SetCurSel(2026, 12, 16));
        QCOMPARE(c.GetDayCount(), 31);
        // Disabling day 20 leaves the selected day 16 enabled, so the mask is stored as given.
        QVERIFY(c.SetDayState(1u << 20));
        QCOMPARE(c.GetDayState(), 1u << 20);
        popup.show();

        // The click lands at (70, 70). x = 3 * 20 + 10 is the middle of column 3, and y = 20 + 2 *
        // 20 + 10 is the middle of the first day row below the week row.
        QSignalSpy changed(&c, &CMonthGrid::SelChange);
        // December 2026 starts on a Tuesday: day 9 is cell 10, row 1, column 3.
        QTest::mouseClick(c.widget(), Qt::LeftButton, {}, QPoint(3 * 20 + 10, 20 + 2 * 20 + 10));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.GetCurDay(), 9);
        // The message to the main window only appears after the event loop runs, so it arrives
        // through the queue.
        QCoreApplication::processEvents();
        QCOMPARE(main.messages.size(), size_t(1));
        QCOMPARE(main.messages[0].number, kPlayerDateSelected);

        QVERIFY(c.Enable(false));
        QVERIFY(!c.SetCurSel(2026, 12, 1));
    }

    void dispatchChecksMembersAndArguments() {
        QWidget parent;
        CMonthGrid c;
        QVERIFY(c.createFromModule(ModulePath(), kClassId, &parent, QRect(0, 0, 10, 10), 1066));
        int32_t status = 0;
        // SetCurSel needs three arguments, so two give KCTL_E_ARGUMENTS. Text where SetDayState
        // takes a mask is refused the same way, and member 999 exists nowhere.
        c.invoke(SetCurSel, {MakeInt(2026), MakeInt(12)}, &status);
        QCOMPARE(status, int32_t(KCTL_E_ARGUMENTS));
        const QByteArray text("x");
        c.invoke(SetDayState, {ControlSite::Text(text)}, &status);
        QCOMPARE(status, int32_t(KCTL_E_ARGUMENTS));
        c.invoke(999, {}, &status);
        QCOMPARE(status, int32_t(KCTL_E_MEMBER));
        // An unknown property number gives KCTL_E_MEMBER, while a number written to the text
        // property ImageBack gives KCTL_E_ARGUMENTS.
        QCOMPARE(c.setPropertyInt(999, 1), int32_t(KCTL_E_MEMBER));
        QCOMPARE(c.setPropertyInt(ImageBack, 1), int32_t(KCTL_E_ARGUMENTS));
        // A non-Latin font name must cross the boundary unchanged. A flag set as bool reads back
        // as integer 1.
        QCOMPARE(c.setPropertyText(TitleFontName, QString::fromUtf8("文泉驿")), int32_t(KCTL_OK));
        QCOMPARE(c.propertyText(TitleFontName), QString::fromUtf8("文泉驿"));
        QCOMPARE(c.setPropertyBool(GridShow, true), int32_t(KCTL_OK));
        QCOMPARE(c.propertyInt(GridShow), 1);
        QCOMPARE(c.setPropertyInt(SelBackColor, 0x123456), int32_t(KCTL_OK));
        QCOMPARE(c.propertyInt(SelBackColor), 0x123456);
        // Another class id is refused.
        CMonthGrid other;
        QVERIFY(
            !other.createFromModule(ModulePath(), "{00000000-0000-0000-0000-000000000000}", &parent, {}, 0));
    }

    // Deleting the parent takes the control's widget with it. From then on the wrapper reports not
    // created and answers 0 even for GetVersion, and destroy() must still be callable.
    void controlWhoseParentWentFirstAnswersNothing() {
        auto parent = std::make_unique<QWidget>();
        CMonthGrid c;
        QVERIFY(c.createFromModule(ModulePath(), kClassId, parent.get(), QRect(0, 0, 10, 10), 1066));
        QVERIFY(c.Init());
        parent.reset();
        QCOMPARE(c.widget(), nullptr);
        QVERIFY(!c.isCreated());
        QCOMPARE(c.GetVersion(), 0);
        c.destroy();
    }

    void deactivationInExtendedModeOnly_data() {
        QTest::addColumn<bool>("extended");
        QTest::newRow("extended") << true;
        QTest::newRow("classic") << false;
    }

    // The pop-up is a frameless top-level window rather than a Qt::Popup. Activating main after
    // the pop-up must produce one deactivation message, naming main as the newly active window and
    // the pop-up, but only in extended mode.
    void deactivationInExtendedModeOnly() {
        QFETCH(bool, extended);
        MainWindowStub main;
        main.show();
        CalendarPopup popup(&main, extended);
        QVERIFY(popup.createCalendar());
        QVERIFY(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!popup.windowFlags().testFlag(Qt::Popup));
        popup.show();
        QApplication::setActiveWindow(&popup);
        QCOMPARE(QApplication::activeWindow(), &popup);
        QApplication::setActiveWindow(&main);
        // Processing events delivers any queued message before the count is checked.
        QCoreApplication::processEvents();
        if (!extended) {
            QVERIFY(main.messages.empty());
            return;
        }
        QCOMPARE(main.messages.size(), size_t(1));
        QCOMPARE(main.messages[0].number, kPlayerPopupDeactivated);
        QCOMPARE(main.messages[0].activated, static_cast<QObject*>(&main));
        QCOMPARE(main.messages[0].popup, static_cast<QObject*>(&popup));
    }
};

QTEST_MAIN(TstCalendarModule)
#include "tst_calendar_module.moc"
