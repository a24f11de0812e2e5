/*
 * Tests the folder browser dialog and ShortenStatusText with Qt Test. The private helpers reach
 * into the dialog's own children, finding the button box and tree view by type, so a test can
 * select a folder through the tree's QFileSystemModel and press buttons without user input. Modal
 * runs are driven by a zero-delay timer queued before DoModal, which fires once the dialog's event
 * loop runs; the tests expect 1 for OK and 2 for Cancel or Escape.
 */
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "folder_browser.h"

using kestrel::FolderBrowser;
using kestrel::ShortenStatusText;

class TstFolderBrowser : public QObject {
    Q_OBJECT

private:
    static QPushButton* button(FolderBrowser& browser, QDialogButtonBox::StandardButton which) {
        // findChild returns the first QDialogButtonBox among the dialog's descendants.
        return browser.findChild<QDialogButtonBox*>()->button(which);
    }
    // Clicks a button of the dialog once its modal loop runs.
    static void clickWhenShown(FolderBrowser& browser, QDialogButtonBox::StandardButton which) {
        // The zero delay defers the click until DoModal's event loop processes events, and the
        // browser as context object drops the call if the browser is destroyed first.
        QTimer::singleShot(0, &browser,
                           [&browser, which] { QTest::mouseClick(button(browser, which), Qt::LeftButton); });
    }
    static void select(FolderBrowser& browser, const QString& path) {
        auto* tree = browser.findChild<QTreeView*>();
        auto* model = qobject_cast<QFileSystemModel*>(tree->model());
        // Making the path's model index current is what the dialog reacts to, as the tests observe
        // through GetResult and statusText.
        tree->setCurrentIndex(model->index(path));
    }

private slots:
    // Text longer than 35 characters keeps its first 35 and gains "...", counting characters
    // rather than UTF-16 units, so 36 emoji (72 units) become 35 emoji plus "..." with no
    // surrogate pair split.
    void shorten_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        const QString chinese = QString::fromUtf8("录像文件夹").repeated(8);       // 40 characters
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(36);  // 72 UTF-16 units
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("35 characters stay") << QString(35, 'a') << QString(35, 'a');
        QTest::newRow("36 characters cut") << QString(36, 'b') << QString(35, 'b') + "...";
        QTest::newRow("long path") << "/home/user/recordings/2005/12/01/channel-01"
                                   << "/home/user/recordings/2005/12/01/ch...";
        QTest::newRow("chinese counted as characters") << chinese << chinese.left(35) + "...";
        QTest::newRow("surrogate pairs not split")
            << emoji << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(35) + "...";
    }
    void shorten() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(ShortenStatusText(path), shown);
    }

    void title_data() {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        // Without a title the dialog uses its default; a title given explicitly but empty stays
        // empty instead of falling back.
        QTest::newRow("none") << false << QString() << QStringLiteral("Browse Folder");
        QTest::newRow("empty") << true << QString() << QString();
        QTest::newRow("own") << true << QStringLiteral("Please choose folder for AVI file storage")
                             << QStringLiteral("Please choose folder for AVI file storage");
    }
    void title() {
        QFETCH(bool, given);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        FolderBrowser browser({}, nullptr, given ? std::optional<QString>(title) : std::nullopt);
        QCOMPARE(browser.windowTitle(), shown);
    }

    void selectionUpdatesResultAndStatus() {
        QTemporaryDir root;
        const QString deep = root.path() + "/a-folder-with-a-rather-long-name/inner";
        QVERIFY(QDir().mkpath(deep));
        FolderBrowser browser(root.path());
        // Before any selection the result and status text both come from the initial folder.
        QCOMPARE(browser.GetResult(), root.path());
        QCOMPARE(browser.statusText(), ShortenStatusText(root.path()));

        select(browser, deep);
        QCOMPARE(browser.GetResult(), deep);
        QCOMPARE(browser.statusText(), ShortenStatusText(deep));
        // The deep path is longer than 35 characters, so the status text ends in the ellipsis.
        QVERIFY(browser.statusText().endsWith("..."));
        QVERIFY(button(browser, QDialogButtonBox::Ok)->isEnabled());
    }

    void okReturnsOneWithTheChosenFolder() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("chosen"));
        FolderBrowser browser(root.path(), nullptr, QString());
        select(browser, root.path() + "/chosen");
        clickWhenShown(browser, QDialogButtonBox::Ok);
        QCOMPARE(browser.DoModal(), 1);
        // DoModal starts again from the initial folder.
        QCOMPARE(browser.GetResult(), root.path());
    }

    void cancelReturnsTwo() {
        QTemporaryDir root;
        FolderBrowser browser(root.path());
        clickWhenShown(browser, QDialogButtonBox::Cancel);
        QCOMPARE(browser.DoModal(), 2);
    }

    void missingInitialFolderSelectsNothing() {
        const QString missing = QStringLiteral("/nonexistent/kestrel/snapshots");
        FolderBrowser browser(missing);
        // The missing path is 30 characters, so it is shown in full even though the tree selects
        // nothing.
        QCOMPARE(browser.statusText(), missing);
        QVERIFY(!button(browser, QDialogButtonBox::Ok)->isEnabled());
        // With OK disabled the dialog is closed through Escape, which must also give 2 and keep
        // the initial folder as the result.
        QTimer::singleShot(0, &browser, [&browser] { QTest::keyClick(&browser, Qt::Key_Escape); });
        QCOMPARE(browser.DoModal(), 2);
        QCOMPARE(browser.GetResult(), missing);
    }
};

// QTEST_MAIN supplies main and creates the application object the widgets need.
QTEST_MAIN(TstFolderBrowser)
#include "tst_folder_browser.moc"
