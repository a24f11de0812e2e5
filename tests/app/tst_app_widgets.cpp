// The login dialog and its message box on the offscreen platform, and the single-instance guard inside
// one process: slots of different variants, a responsive owner asked to the front from another thread,
// an owner whose GUI thread is blocked, a stale slot and a runtime folder that is not private.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "login.h"
#include "scoped_env.h"
#include "single_instance.h"

using namespace kestrel;

// Lets Language serve as a QTest data column, which loginDialogControls_data and QFETCH need.
Q_DECLARE_METATYPE(kestrel::Language)

namespace {

// Runs fn on the next turn of the event loop, where a modal dialog is already open.
template <typename Fn>
void WithModal(Fn fn) {
    // A zero-delay timer fires only when an event loop turns again, which is inside the modal loop
    // of the call made right after WithModal; calling fn at once would find no modal widget yet.
    QTimer::singleShot(0, [fn] {
        QWidget* modal = QApplication::activeModalWidget();
        // On failure QVERIFY records the failure and returns from this lambda only, not from the
        // test function.
        QVERIFY(modal);
        fn(modal);
    });
}

// A second guard's Check on its own thread, so this thread stays free to answer (or to hang).
class CheckThread {
public:
    // The thread starts at once, so the second Check runs while the constructing thread goes on;
    // the lambda captures this, so the object must outlive the thread, which the destructor's join
    // ensures.
    CheckThread(QString variant) {
        thread_ = std::thread([this, variant] {
            SingleInstanceGuard other(variant, true);
            // result_ stays -1 until Check returns, and done_ is stored last, so a reader that
            // sees done() true also sees the final result_ and ownsSlot_.
            result_ = other.Check(nullptr);
            ownsSlot_ = other.OwnsSlot();
            done_ = true;
        });
    }
    // Joining here keeps the std::thread from being destroyed while joinable, which would call
    // std::terminate.
    ~CheckThread() { join(); }
    void join() {
        // The joinable check makes an explicit join followed by the destructor's join harmless.
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    int result() const { return result_; }
    bool ownsSlot() const { return ownsSlot_; }

private:
    std::thread thread_;
    // All three flags are atomics because the worker thread writes them while the test thread
    // polls them in QTRY loops.
    std::atomic<bool> done_ = false;
    std::atomic<int> result_ = -1;
    std::atomic<bool> ownsSlot_ = false;
};

}  // namespace

// QTest runs init before and cleanup after each slot below; data slots feed their rows to the slot
// of the same name without the suffix.
class TstAppWidgets : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginDialogControls_data();
    void loginDialogControls();
    void loginDialogReturnsWhatWasTyped();
    void promptGivesFreshDialogsAndCancel();
    void loginErrorShowsStringInLanguage();

    void slotsOfDifferentVariantsAreIndependent();
    void responsiveOwnerComesToFront_data();
    void responsiveOwnerComesToFront();
    void ownerWithBlockedGuiThreadIsNotKilledWhenItIsThisProcess();
    void staleSlotIsTaken();
    void ownerDropsGarbageAndKeepsAnswering();
    void runtimeFolderOpenToOthersIsRefused();
    void withoutXdgRuntimeDirQtsPrivateFolderServes();

private:
    // Replaced in every init, so sockets and lock files left by one test are never seen by the
    // next.
    std::unique_ptr<QTemporaryDir> runtimeDir_;
    QString runtimePath() const { return runtimeDir_->path(); }
    // cleanup calls Restore on it after every test, undoing the variables set through it.
    test::ScopedEnv env_;
};

void TstAppWidgets::init() {
    env_.Keep("KESTREL_LANG");
    runtimeDir_ = std::make_unique<QTemporaryDir>();  // a fresh 0700 folder for every test
    QVERIFY(runtimeDir_->isValid());
    // The guards build their socket and lock paths from this variable;
    // slotsOfDifferentVariantsAreIndependent checks that the socket path lies in this folder.
    env_.Set("XDG_RUNTIME_DIR", runtimeDir_->path().toStdString());
}

void TstAppWidgets::cleanup() { env_.Restore(); }

void TstAppWidgets::loginDialogControls_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("userLabel");
    QTest::addColumn<QString>("ok");
    // Each row gives the expected title, user label text and OK button text for one language.
    QTest::newRow("eng") << Language::Eng << "Login Player"
                         << "Username:"
                         << "OK";
    QTest::newRow("chs") << Language::Chs << QString::fromUtf8("登录播放器") << QString::fromUtf8("用户名:")
                         << QString::fromUtf8("确定");
    QTest::newRow("cht") << Language::Cht << QString::fromUtf8("登入播放器")
                         << QString::fromUtf8("使用者名稱:") << QString::fromUtf8("確定");
}

void TstAppWidgets::loginDialogControls() {
    QFETCH(Language, language);
    QFETCH(QString, title);
    QFETCH(QString, userLabel);
    QFETCH(QString, ok);
    LoginDialog dialog(nullptr, language);
    QCOMPARE(dialog.windowTitle(), title);
    // The controls are found by object names made of their numeric ids; the password field must
    // also carry the same id in its "controlId" property.
    auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("1036"));
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("1037"));
    auto* okButton = dialog.findChild<QPushButton*>(QStringLiteral("1"));
    auto* cancelButton = dialog.findChild<QPushButton*>(QStringLiteral("2"));
    QVERIFY(user && password && okButton && cancelButton);
    QCOMPARE(password->property("controlId").toInt(), 1037);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(user->echoMode(), QLineEdit::Normal);
    QVERIFY(user->text().isEmpty() && password->text().isEmpty());
    QCOMPARE(okButton->text(), ok);
    bool labelFound = false;
    // Any label may carry the user text, so every label is checked and their order does not
    // matter.
    for (QLabel* label : dialog.findChildren<QLabel*>()) labelFound |= label->text() == userLabel;
    QVERIFY(labelFound);
}

void TstAppWidgets::loginDialogReturnsWhatWasTyped() {
    LoginDialog dialog(nullptr, Language::Eng);
    dialog.show();
    dialog.findChild<QLineEdit*>(QStringLiteral("1036"))
        ->insert(QString::fromUtf8("Zoë"));  // as an input method would
    // The blank inside "p w" must come back unchanged in the password.
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("1037")), QStringLiteral("p w"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Credentials hold UTF-8 bytes: ë is U+00EB, encoded as C3 AB, so "Zoë" becomes four bytes.
    QCOMPARE(dialog.credentials().userName, std::string("Zo\xC3\xAB"));
    QCOMPARE(dialog.credentials().password, std::string("p w"));
}

void TstAppWidgets::promptGivesFreshDialogsAndCancel() {
    // PromptLogin takes no language, so the test fixes it through the environment before each
    // prompt.
    env_.Set("KESTREL_LANG", "eng");
    // Queued before PromptLogin so that the timer fires inside the prompt's modal loop.
    WithModal([](QWidget* modal) {
        QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("1036")), QStringLiteral("admin"));
        QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("1037")), QStringLiteral("1234"));
        QTest::keyClick(modal, Qt::Key_Return);  // OK is the default button
    });
    const std::optional<Credentials> first = PromptLogin();
    QVERIFY(first);
    QCOMPARE(first->userName, std::string("admin"));
    QCOMPARE(first->password, std::string("1234"));

    // Empty fields on the second prompt show that it is a new dialog, not the first one still
    // holding "admin".
    bool emptyAgain = false;
    WithModal([&emptyAgain](QWidget* modal) {
        emptyAgain = modal->findChild<QLineEdit*>(QStringLiteral("1036"))->text().isEmpty() &&
                     modal->findChild<QLineEdit*>(QStringLiteral("1037"))->text().isEmpty();
        QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    });
    // Pressing the button named "2" (Cancel) makes PromptLogin return an empty optional.
    QVERIFY(!PromptLogin());
    // Checked only after PromptLogin returns, since a failing QVERIFY inside the lambda would
    // leave only that lambda.
    QVERIFY(emptyAgain);

    WithModal([](QWidget* modal) { modal->close(); });  // closing the window counts as Cancel
    QVERIFY(!PromptLogin());
}

void TstAppWidgets::loginErrorShowsStringInLanguage() {
    // The expected text comes from LoadResString for Cht, so the test does not depend on the
    // wording of the translation.
    env_.Set("KESTREL_LANG", "cht");
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WithModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    ShowLoginError(kLoginNoAuthorityStringId);
    QCOMPARE(text, QString::fromStdString(LoadResString(kLoginNoAuthorityStringId, Language::Cht)));
    // Guards against both sides being empty, which would pass the comparison above.
    QVERIFY(!text.isEmpty());
    QCOMPARE(icon, QMessageBox::Critical);
}

void TstAppWidgets::slotsOfDifferentVariantsAreIndependent() {
    // Two variants, one restoring minimised windows and one not; each takes its own slot without
    // seeing the other.
    SingleInstanceGuard player(QStringLiteral("kestrel"), true);
    SingleInstanceGuard exporter(QStringLiteral("clipexport"), false);
    QCOMPARE(player.Check(nullptr), 0);
    QCOMPARE(exporter.Check(nullptr), 0);
    QVERIFY(player.OwnsSlot() && exporter.OwnsSlot());
    QVERIFY(player.SocketPath() != exporter.SocketPath());
    QVERIFY(player.SocketPath().startsWith(runtimePath() + QStringLiteral("/kestrel-")));
    QVERIFY(QFileInfo::exists(player.LockPath()));
    // The lock file must not be readable by group or others.
    QCOMPARE(QFileInfo(player.LockPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
}

void TstAppWidgets::responsiveOwnerComesToFront_data() {
    QTest::addColumn<bool>("restoreMinimised");
    QTest::newRow("player restores") << true;
    QTest::newRow("export tool stays minimised") << false;
}

void TstAppWidgets::responsiveOwnerComesToFront() {
    QFETCH(bool, restoreMinimised);
    QWidget window;
    // Minimised first, so the effect of the second instance's request on the window can be seen.
    window.showMinimized();
    QVERIFY(window.isMinimized());
    SingleInstanceGuard owner(QStringLiteral("front"), restoreMinimised);
    QCOMPARE(owner.Check(&window), 0);
    // The spy is attached after Check, so it counts only requests from the second instance.
    QSignalSpy fronts(&owner, &SingleInstanceGuard::frontRequested);

    // While the second guard waits on its own thread, QTRY below turns this thread's event loop so
    // the owner can answer.
    CheckThread second(QStringLiteral("front"));
    QTRY_VERIFY_WITH_TIMEOUT(second.done(), 5000);
    // 1 means another instance answered; the second guard then takes no slot.
    QCOMPARE(second.result(), 1);
    QVERIFY(!second.ownsSlot());
    QCOMPARE(fronts.count(), 1);
    // With restoreMinimised true the window is no longer minimised; with false it stays minimised
    // but still visible.
    QCOMPARE(window.isMinimized(), !restoreMinimised);
    QVERIFY(window.isVisible());
    QVERIFY(owner.OwnsSlot());
}

void TstAppWidgets::ownerWithBlockedGuiThreadIsNotKilledWhenItIsThisProcess() {
    SingleInstanceGuard owner(QStringLiteral("hung"), true);
    QCOMPARE(owner.Check(nullptr), 0);
    QElapsedTimer clock;
    clock.start();
    CheckThread second(QStringLiteral("hung"));
    second.join();  // this thread does not turn its event loop: the owner cannot answer
    const qint64 elapsedMs = clock.elapsed();
    // The lower bound allows 50 ms below the ping timeout; the upper bound shows the wait did not
    // hang.
    QVERIFY2(elapsedMs >= SingleInstanceGuard::kPingTimeoutMs - 50, qPrintable(QString::number(elapsedMs)));
    QVERIFY2(elapsedMs < 4000, qPrintable(QString::number(elapsedMs)));
    // The silent peer is this very process: never killed, the slot stays with the owner.
    QCOMPARE(second.result(), 0);
    QVERIFY(!second.ownsSlot());
    QVERIFY(owner.OwnsSlot());
    // The owner's server still accepts connections after the unanswered ping.
    QLocalSocket probe;
    probe.connectToServer(owner.SocketPath());
    QVERIFY(probe.waitForConnected(1000));
}

void TstAppWidgets::staleSlotIsTaken() {
    QString socketPath;
    {
        SingleInstanceGuard first(QStringLiteral("stale"), true);
        QCOMPARE(first.Check(nullptr), 0);
        socketPath = first.SocketPath();
    }
    // What a killed owner leaves: a socket file that nobody listens on, and an unheld lock file.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-initialised address and the size-1 limit keep sun_path terminated even for a path
    // that is too long.
    std::strncpy(address.sun_path, socketPath.toUtf8().constData(), sizeof address.sun_path - 1);
    // bind creates the socket file; closing without listen leaves a file that nobody answers.
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    QVERIFY(QFileInfo::exists(socketPath));

    QElapsedTimer clock;
    clock.start();
    SingleInstanceGuard next(QStringLiteral("stale"), true);
    QCOMPARE(next.Check(nullptr), 0);
    QVERIFY(next.OwnsSlot());
    QVERIFY2(clock.elapsed() < SingleInstanceGuard::kPingTimeoutMs, "a free lock needs no ping");
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    // The new owner replaced the dead socket file with a server that listens.
    QVERIFY(probe.waitForConnected(1000));
}

void TstAppWidgets::ownerDropsGarbageAndKeepsAnswering() {
    SingleInstanceGuard owner(QStringLiteral("garbage"), true);
    QCOMPARE(owner.Check(nullptr), 0);
    QLocalSocket garbage;
    garbage.connectToServer(owner.SocketPath());
    QVERIFY(garbage.waitForConnected(1000));
    // 200 bytes with no newline are not a ping; the owner must close this connection within 3 s.
    garbage.write(QByteArray(200, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(garbage.state(), QLocalSocket::UnconnectedState, 3000);

    QLocalSocket ping;
    ping.connectToServer(owner.SocketPath());
    QVERIFY(ping.waitForConnected(1000));
    // One line "ping\n" is answered with the line "pong\n".
    ping.write("ping\n");
    QTRY_VERIFY_WITH_TIMEOUT(ping.canReadLine(), 3000);
    QCOMPARE(ping.readLine(), QByteArray("pong\n"));
}

void TstAppWidgets::runtimeFolderOpenToOthersIsRefused() {
    // Mode 0705 lets others list and enter the runtime folder.
    QVERIFY(QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther));
    SingleInstanceGuard guard(QStringLiteral("open"), true);
    // Check still returns 0 and the program runs as the only instance, but it takes no slot and
    // creates nothing in the folder.
    QCOMPARE(guard.Check(nullptr), 0);
    QVERIFY(!guard.OwnsSlot());
    QVERIFY(QDir(runtimePath()).isEmpty());
    // Returns the folder to mode 0700.
    QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TstAppWidgets::withoutXdgRuntimeDirQtsPrivateFolderServes() {
    // Setting nullopt leaves XDG_RUNTIME_DIR unset for this test.
    env_.Set("XDG_RUNTIME_DIR", std::nullopt);
    // Kept in an optional so that reset ends the TMPDIR change right after Check, before the
    // checks below.
    std::optional<test::ScopedEnv> tmp;
    tmp.emplace("TMPDIR", runtimePath().toStdString());  // Qt's fallback lies under the temporary folder
    SingleInstanceGuard guard(QStringLiteral("fallback"), true);
    const int result = guard.Check(nullptr);
    tmp.reset();
    QCOMPARE(result, 0);
    QVERIFY(guard.OwnsSlot());
    // Qt's fallback folder is named "runtime-" followed by more text, inside TMPDIR, which points
    // at the test folder.
    QVERIFY2(guard.SocketPath().startsWith(runtimePath() + QStringLiteral("/runtime-")),
             qPrintable(guard.SocketPath()));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs the slots in order.
QTEST_MAIN(TstAppWidgets)
#include "tst_app_widgets.moc"
