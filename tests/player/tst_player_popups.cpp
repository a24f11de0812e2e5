// The main window's pop-ups and dialogs on a real X server: the calendar, adjustment and layout pop-ups
// open at the skin's offset from the window wherever the window is, follow it while it moves and stay on
// its screen; the go-to-time and scan dialogs show no English title or button in the Chinese skins.
#include <dplay.h>

#include <QAbstractButton>
#include <QScreen>
#include <QtTest>
#include <memory>

#include "control_table.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "install_control.h"
#include "mixer.h"
#include "player_dialog.h"
#include "popups.h"
#include "ppi_table.h"
#include "res_string.h"
#include "scoped_env.h"
#include "skin_profile.h"
#include "timeline_calendar_wrappers.h"

using namespace kestrel;

namespace {

constexpr int kWaitMs = 10000;

enum class Popup { Calendar, Adjust, Layout };
enum class Dialog { SetPlayPosition, ScanProgress };

QString SkinFile(const char* language) {
    return QString::fromStdString(
        (test::BinDir() / "skin.player" / (std::string("player_") + language + ".skin")).string());
}

// A text that reads as English: ASCII letters and nothing outside ASCII ("08:00:00" and "" pass).
bool ReadsAsEnglish(const QString& text) {
    bool letter = false;
    for (QChar c : text) {
        if (c.unicode() > 0x7f) return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

// The window's title and the texts of its visible buttons that read as English, one per line.
QStringList EnglishTexts(QWidget* window) {
    QStringList found;
    if (ReadsAsEnglish(window->windowTitle())) found << "title: " + window->windowTitle();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const QString text = button->text().remove('&');
        if (button->isVisible() && ReadsAsEnglish(text)) found << "button: " + text;
    }
    return found;
}

}  // namespace

class TstPlayerPopups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(archive_.Valid());
        QVERIFY(env_.SetXdgHomes(archive_.Root()));
        env_.Keep("KESTREL_LANG");
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        QVERIFY2(archive_.Generate({"--channels", "2", "--day", "2026-12-16", "--from", "08:00:00", "--to",
                                    "08:00:02", "--size", "160x120", "--fps", "5"}),
                 archive_.Errors().c_str());
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(test::DiskPluginPath().c_str()), 1);
        QVERIFY(GlobalPpiTable().Open(archive_.Path().c_str()) != 0);
    }

    void cleanupTestCase() {
        InstallQtTranslations(Language::Eng);
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    void cleanup() {
        if (dialog_) dialog_->Exit();
        dialog_.reset();
    }

    void popupPositionStaysOnTheScreen_data() {
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("position");
        const QRect screen(0, 0, 1280, 1024);
        const QRect right(1280, 0, 1024, 768);  // a second screen right of the first
        QTest::newRow("inside") << QPoint(300, 200) << QPoint(790, 64) << QSize(180, 300) << screen
                                << QPoint(1090, 264);
        QTest::newRow("past the right edge")
            << QPoint(900, 200) << QPoint(790, 64) << QSize(220, 300) << screen << QPoint(1060, 264);
        QTest::newRow("past the bottom edge")
            << QPoint(300, 900) << QPoint(10, 100) << QSize(220, 300) << screen << QPoint(310, 724);
        QTest::newRow("left of and above")
            << QPoint(-500, -300) << QPoint(10, 100) << QSize(220, 300) << screen << QPoint(0, 0);
        QTest::newRow("exactly at the corner")
            << QPoint(1000, 700) << QPoint(60, 24) << QSize(220, 300) << screen << QPoint(1060, 724);
        QTest::newRow("larger than the area")
            << QPoint(300, 200) << QPoint(10, 10) << QSize(2000, 1100) << screen << QPoint(0, 0);
        QTest::newRow("second screen")
            << QPoint(1500, 100) << QPoint(790, 64) << QSize(220, 300) << right << QPoint(2084, 164);
        QTest::newRow("second screen, left of it")
            << QPoint(1200, 100) << QPoint(10, 10) << QSize(220, 300) << right << QPoint(1280, 110);
    }
    void popupPositionStaysOnTheScreen() {
        QFETCH(QPoint, origin);
        QFETCH(QPoint, offset);
        QFETCH(QSize, size);
        QFETCH(QRect, area);
        QFETCH(QPoint, position);
        QCOMPARE(PopupPosition(origin, offset, size, area), position);
    }

    // Each pop-up of the extended skin opens at the window's position plus its skin offset, follows the
    // window while open, opens there again after the window moved while it was closed, and is kept on
    // the screen when the window stands near the screen's edge.
    void popupsOpenBesideTheWindow_data() {
        QTest::addColumn<Popup>("popup");
        QTest::addColumn<int>("toggle");
        QTest::addColumn<QString>("key");
        QTest::newRow("calendar") << Popup::Calendar << int(kExtCalendar) << "calendar";
        QTest::newRow("adjustment panel") << Popup::Adjust << int(kExtAdjust) << "magic";
        QTest::newRow("layout pop-up") << Popup::Layout << int(kExtLayout) << "dlg_wndmode";
    }
    void popupsOpenBesideTheWindow() {
        QFETCH(Popup, popup);
        QFETCH(int, toggle);
        QFETCH(QString, key);
        env_.Set("KESTREL_LANG", "eng");
        OpenPlayer();
        const SkinProfile skin(SkinFile("eng"));
        const QPoint offset(skin.readInt(key + "_x"), skin.readInt(key + "_y"));
        QVERIFY(offset != QPoint(0, 0));
        QWidget* window = PopupWindow(popup);
        QVERIFY(window);

        MoveWindow(QPoint(300, 200));
        dialog_->OnCommand(toggle);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
        QCOMPARE(dialog_->mapToGlobal(QPoint(0, 0)), QPoint(300, 200));  // frameless: no decoration
        QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(300, 200) + offset, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->mapToGlobal(QPoint(0, 0)), QPoint(300, 200) + offset, kWaitMs);

        MoveWindow(QPoint(360, 250));
        QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(360, 250) + offset, kWaitMs);

        dialog_->OnCommand(toggle);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kWaitMs);
        MoveWindow(QPoint(200, 120));
        dialog_->OnCommand(toggle);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(200, 120) + offset, kWaitMs);

        // Near the screen's bottom right corner the pop-up would hang over the edge: it is moved inside.
        const QRect area = dialog_->screen()->availableGeometry();
        const QPoint corner(area.right() - offset.x() - window->width() / 2,
                            area.bottom() - offset.y() - window->height() / 2);
        MoveWindow(corner);
        QTRY_COMPARE_WITH_TIMEOUT(
            window->pos(), QPoint(area.right() + 1 - window->width(), area.bottom() + 1 - window->height()),
            kWaitMs);
        QVERIFY(area.contains(window->frameGeometry()));
    }

    // The Chinese skins: the dialogs' titles and Qt's standard buttons are in the skin's language. The
    // English skin shows that the check sees English texts where they are.
    void dialogsSpeakTheSkinLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<bool>("english");
        for (const char* language : {"chs", "cht"}) {
            QTest::addRow("%s Set Play Position", language) << language << Dialog::SetPlayPosition << false;
            QTest::addRow("%s scan progress", language) << language << Dialog::ScanProgress << false;
        }
        QTest::newRow("eng Set Play Position") << "eng" << Dialog::SetPlayPosition << true;
        QTest::newRow("eng scan progress") << "eng" << Dialog::ScanProgress << true;
    }
    void dialogsSpeakTheSkinLanguage() {
        QFETCH(QString, language);
        QFETCH(Dialog, dialog);
        QFETCH(bool, english);
        env_.Set("KESTREL_LANG", language.toStdString());
        // As the program does at start: Qt's own texts in the skin's language.
        QVERIFY(InstallQtTranslations(CurrentLanguage()));
        OpenPlayer();

        QStringList found;
        bool seen = false;
        if (dialog == Dialog::ScanProgress) {
            auto* scan = dialog_->findChild<ScanProgressDialog*>();
            QVERIFY(scan);
            scan->show();
            scan->SetProgress(1, 3);
            QVERIFY(QTest::qWaitForWindowExposed(scan));
            found = EnglishTexts(scan);
            seen = true;
            scan->hide();
        } else {
            // The modal dialog is read and closed from inside its own event loop.
            QTimer probe;
            connect(&probe, &QTimer::timeout, this, [&] {
                auto* shown = qobject_cast<SetPlayPositionDialog*>(QApplication::activeModalWidget());
                if (shown == nullptr || !shown->isVisible()) return;
                found = EnglishTexts(shown);
                seen = true;
                shown->reject();
            });
            probe.start(50);
            QTimer::singleShot(kWaitMs, this, [] {
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            });
            dialog_->OnCommand(kSetPlayPosition);
        }
        QVERIFY(seen);
        if (english)
            QVERIFY2(found.size() >= 1, qPrintable(found.join('\n')));
        else
            QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

private:
    // The main window in the skin of KESTREL_LANG's language, shown.
    void OpenPlayer() {
        dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    void MoveWindow(QPoint to) {
        dialog_->move(to);
        QTRY_COMPARE_WITH_TIMEOUT(dialog_->pos(), to, kWaitMs);
    }

    QWidget* PopupWindow(Popup popup) const {
        switch (popup) {
            case Popup::Calendar:
                return dialog_->Calendar()->Popup();
            case Popup::Adjust:
                return dialog_->findChild<AdjustPanel*>();
            case Popup::Layout:
                return dialog_->findChild<LayoutPopup*>();
        }
        return nullptr;
    }

    test::GeneratedArchive archive_{"kestrel-player-popups"};
    test::ScopedEnv env_;
    NoMixer mixer_;
    std::unique_ptr<PlayerDialog> dialog_;
};

QTEST_MAIN(TstPlayerPopups)
#include "tst_player_popups.moc"
