// Registration with kestrel-regsvr and the installation of the embedded controls, against a temporary
// XDG_DATA_HOME, with stand-in calendar modules of versions 106 and 107, a stand-in timeline of version 106
// and injected refusals.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>

#include "child_process.h"
#include "control_registry.h"
#include "decoder_environment.h"
#include "install_control.h"
#include "month_grid_dispids.h"
#include "month_grid_wrapper.h"
#include "scoped_env.h"
#include "time_strip_dispids.h"

using namespace kestrel;

namespace {

// Paths of the built tools and modules come from the test build's bin folder, converted to QString
// for Qt file calls.
QString BinDir() { return QString::fromStdString(test::BinDir().string()); }
QString TestModule(int version) {
    return QStringLiteral(KESTREL_TEST_DIR "/FakeMonthGrid%1.ocx").arg(version);
}

// kestrel-regsvr with the arguments, its output captured.
std::vector<std::string> ToolCommand(const QStringList& arguments) {
    // The tool's own path comes first, as argv[0], followed by each Qt argument converted to a
    // std::string.
    std::vector<std::string> argv{test::BinFile("kestrel-regsvr")};
    for (const QString& a : arguments) argv.push_back(a.toStdString());
    return argv;
}
test::ChildOptions ToolOptions() {
    return test::ChildOptions().Out(test::Stream::Capture).Err(test::Stream::Capture);
}

// Runs kestrel-regsvr with a 30-second limit and returns its exit code; stdout is copied into
// output only when a buffer is given, and stderr is captured but dropped.
int RunTool(const QStringList& arguments, QByteArray* output = nullptr) {
    const test::ProgramResult result =
        test::RunProgram(ToolCommand(arguments), ToolOptions(), std::chrono::seconds(30));
    if (output) *output = QByteArray::fromStdString(result.out);
    return result.exitCode;
}

// An empty string means the class has no registry record, which is how the tests check that
// unregistering or a failed install left nothing behind.
QString RegisteredPath(const char* classId) {
    const auto r = FindRegisteredControl(QString::fromLatin1(classId));
    return r ? r->path : QString();
}

// Refuses what a test asks it to; everything else is the real platform.
class RefusingPlatform : public InstallPlatform {
public:
    // Matched by exact string equality, so only the one path a test names reports EACCES; every
    // other removal goes to the real platform.
    QString refuseRemoving;  // this path cannot be removed (EACCES)
    bool refuseFolder = false;
    bool refuseWriting = false;
    // Collects each path a resource write was asked for, before the real write runs; refused
    // writes return before this and are not recorded.
    QStringList written;

    // The short circuit means a refused folder is never created on disk, not just reported as
    // failed.
    bool makeFolder(const QString& folder) override {
        return !refuseFolder && InstallPlatform::makeFolder(folder);
    }
    int removeFile(const QString& path) override {
        return path == refuseRemoving ? EACCES : InstallPlatform::removeFile(path);
    }
    bool writeResource(const QString& resource, const QString& path) override {
        if (refuseWriting) return false;
        written << path;
        return InstallPlatform::writeResource(resource, path);
    }
};

}  // namespace

class TstInstall : public QObject {
    Q_OBJECT

private:
    // Replaced in init for every test function, so each test starts with an empty controls folder
    // and no registry.ini.
    std::unique_ptr<QTemporaryDir> home_;
    test::ScopedEnv env_;

    // Follows XDG_DATA_HOME, so its value depends on the environment set in init and changed by
    // individual tests.
    QString controls() const { return ControlsFolder(); }

    // A stand-in calendar of the given version placed in the controls folder and registered.
    QString registerFake(int version, const QString& name, const QString& module = {}) {
        // QFile::copy will not overwrite an existing file, so any earlier target is removed first;
        // a failed copy or a nonzero tool exit gives an empty string.
        QDir().mkpath(controls());
        const QString target = controls() + "/" + name;
        QFile::remove(target);
        if (!QFile::copy(module.isEmpty() ? TestModule(version) : module, target)) return {};
        return RunTool({"-s", target}) == 0 ? target : QString();
    }

private slots:
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        // env_ remembers the previous value so that cleanup can put it back after each test.
        env_.Set("XDG_DATA_HOME", home_->path().toStdString());
    }

    void cleanup() { env_.Restore(); }

    void controlsFolderFollowsXdgDataHome() {
        QCOMPARE(controls(), home_->path() + "/kestrel/controls");
        // A relative XDG_DATA_HOME is not honoured: the folder falls back to ~/.local/share under
        // the home directory.
        env_.Set("XDG_DATA_HOME", "relative/path");
        QCOMPARE(ControlsFolder(), QDir::homePath() + "/.local/share/kestrel/controls");
    }

    void registrationTool() {
        const QString module = TestModule(107);
        QCOMPARE(RunTool({"-s", module}), 0);
        // The registry keeps the canonical path of the module, not the path as it was typed.
        QCOMPARE(RegisteredPath(monthgrid::kClassId), QFileInfo(module).canonicalFilePath());
        QVERIFY(QFileInfo(controls() + "/registry.ini").isFile());

        QByteArray version;
        QCOMPARE(RunTool({"--version", module}, &version), 0);
        QCOMPARE(version.trimmed(), QByteArray("107"));
        QCOMPARE(RunTool({"--version", BinDir() + "/TimeStrip.ocx"}, &version), 0);
        QCOMPARE(version.trimmed(), QByteArray::number(timestrip::kVersion));

        // Unregistering another file of the same class leaves the record alone.
        QCOMPARE(RunTool({"-s", "-u", TestModule(106)}), 0);
        QVERIFY(!RegisteredPath(monthgrid::kClassId).isEmpty());
        QCOMPARE(RunTool({"-s", "-u", module}), 0);
        QVERIFY(RegisteredPath(monthgrid::kClassId).isEmpty());

        QFile notAModule(home_->filePath("junk.ocx"));
        QVERIFY(notAModule.open(QIODevice::WriteOnly));
        notAModule.write("not a library");
        notAModule.close();
        // Exit code 3 covers both a file that is not a loadable library and a missing file; a
        // wrong argument count gives 1.
        QCOMPARE(RunTool({"-s", notAModule.fileName()}), 3);
        QCOMPARE(RunTool({"-s", home_->filePath("missing.ocx")}), 3);
        QCOMPARE(RunTool({"-s"}), 1);
        QCOMPARE(RunTool({"-s", "a.ocx", "b.ocx"}), 1);
    }

    // Two registrations run at the same moment, five times over; if either process's write lost
    // the other's, the registry would hold one record instead of two.
    void concurrentRegistrationsKeepEveryRecord() {
        for (int round = 0; round < 5; ++round) {
            // Each round starts without a controls folder or registry, so both processes race to
            // create them.
            QDir(controls()).removeRecursively();
            test::ChildProcess a(ToolCommand({"-s", BinDir() + "/TimeStrip.ocx"}), ToolOptions());
            test::ChildProcess b(ToolCommand({"-s", BinDir() + "/MonthGrid.ocx"}), ToolOptions());
            const auto aStatus = a.WaitForExit(std::chrono::seconds(30));
            const auto bStatus = b.WaitForExit(std::chrono::seconds(30));
            QVERIFY(aStatus && bStatus);
            QCOMPARE(test::ExitCode(aStatus), 0);
            QCOMPARE(test::ExitCode(bStatus), 0);
            QCOMPARE(ReadControlRegistry().size(), size_t(2));
        }
    }

    void install_data() {
        QTest::addColumn<int>("registered");  // version of the registered stand-in, 0 for none
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("fileAfter");
        QTest::newRow("missing") << 0 << int(InstallOutcome::Installed) << "MonthGrid.ocx";
        QTest::newRow("106 is replaced") << 106 << int(InstallOutcome::Installed) << "MonthGrid.ocx";
        QTest::newRow("107 stays") << 107 << int(InstallOutcome::UpToDate) << "Fake.ocx";
    }

    void install() {
        QFETCH(int, registered);
        QFETCH(int, outcome);
        QFETCH(QString, fileAfter);
        if (registered != 0) QVERIFY(!registerFake(registered, "Fake.ocx").isEmpty());
        InstallPlatform platform;
        QCOMPARE(int(InstallEmbeddedControl(kMonthGridControl, BinDir(), platform)), outcome);
        QCOMPARE(RegisteredPath(monthgrid::kClassId), controls() + "/" + fileAfter);
        // Whatever the outcome, the probed version is 107, and a second install then reports
        // UpToDate.
        QCOMPARE(ProbeRegisteredVersion(monthgrid::kClassId, BinDir(), platform), 107);
        // A second start finds it recent enough.
        QCOMPARE(InstallEmbeddedControl(kMonthGridControl, BinDir(), platform), InstallOutcome::UpToDate);
    }

    void timelineInstallsFromTheEmbeddedResource() {
        InstallPlatform platform;
        QCOMPARE(InstallEmbeddedControl(kTimeStripControl, BinDir(), platform), InstallOutcome::Installed);
        QCOMPARE(RegisteredPath(timestrip::kClassId), controls() + "/TimeStrip.ocx");
        // Equal sizes show that the installed timeline is a full copy of the TimeStrip.ocx found
        // in the bin folder.
        QCOMPARE(QFileInfo(controls() + "/TimeStrip.ocx").size(),
                 QFileInfo(BinDir() + "/TimeStrip.ocx").size());
    }

    // The timeline of the version before seconds and scrubbing is replaced by the embedded one.
    void olderTimelineIsReplaced() {
        QVERIFY(!registerFake(106, "TimeStrip.ocx", KESTREL_TEST_DIR "/FakeTimeStrip106.ocx").isEmpty());
        InstallPlatform platform;
        QCOMPARE(ProbeRegisteredVersion(timestrip::kClassId, BinDir(), platform), 106);
        QCOMPARE(InstallEmbeddedControl(kTimeStripControl, BinDir(), platform), InstallOutcome::Installed);
        QCOMPARE(ProbeRegisteredVersion(timestrip::kClassId, BinDir(), platform), timestrip::kVersion);
        QCOMPARE(QFileInfo(RegisteredPath(timestrip::kClassId)).size(),
                 QFileInfo(BinDir() + "/TimeStrip.ocx").size());
        QCOMPARE(InstallEmbeddedControl(kTimeStripControl, BinDir(), platform), InstallOutcome::UpToDate);
    }

    void refusedReplacementGoesBesideIt() {
        const QString old = registerFake(106, "MonthGrid.ocx");
        QVERIFY(!old.isEmpty());
        const qint64 oldSize = QFileInfo(old).size();
        RefusingPlatform platform;
        // The old module cannot be removed, so the new one is written beside it with ".ocx"
        // appended, giving MonthGrid.ocx.ocx, and the registry is repointed there.
        platform.refuseRemoving = old;
        QCOMPARE(InstallEmbeddedControl(kMonthGridControl, BinDir(), platform), InstallOutcome::Installed);
        QCOMPARE(platform.written, QStringList{old + ".ocx"});
        QCOMPARE(RegisteredPath(monthgrid::kClassId), old + ".ocx");
        QCOMPARE(QFileInfo(old).size(), oldSize);  // the locked file is untouched
        QCOMPARE(ProbeRegisteredVersion(monthgrid::kClassId, BinDir(), platform), 107);
    }

    void unwritableControlsFolderLeavesStartUpGoing_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder cannot be created") << true;
        QTest::newRow("files cannot be written") << false;
    }

    void unwritableControlsFolderLeavesStartUpGoing() {
        QFETCH(bool, folder);
        RefusingPlatform platform;
        // Writing is refused in both rows; the "folder" row also refuses creating the folder, and
        // removing the target is refused as well, so no install step can succeed.
        platform.refuseFolder = folder;
        platform.refuseWriting = true;
        platform.refuseRemoving = controls() + "/MonthGrid.ocx";
        QCOMPARE(InstallEmbeddedControl(kMonthGridControl, BinDir(), platform), InstallOutcome::Failed);
        QVERIFY(RegisteredPath(monthgrid::kClassId).isEmpty());
        // The player's calendar then stays empty and answers nothing.
        QWidget parent;
        CMonthGrid calendar;
        // With nothing registered, Create fails, no widget is made, GetVersion returns 0 and Init
        // fails.
        QVERIFY(!calendar.Create(&parent, QRect(0, 0, 10, 10), 1066));
        QCOMPARE(calendar.widget(), nullptr);
        QCOMPARE(calendar.GetVersion(), 0);
        QVERIFY(!calendar.Init());
    }

    void brokenRegisteredModuleCountsAsMissing() {
        QDir().mkpath(controls());
        const QString junk = controls() + "/MonthGrid.ocx";
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The split literal stops the \x escape at 7f; written as one string, the following E
        // would be read as another hex digit of the same escape.
        file.write(
            "\x7f"
            "ELF broken");
        file.close();
        QVERIFY(RegisterControl({monthgrid::kClassId, "MonthGrid", junk}));
        InstallPlatform platform;
        // A module that cannot be loaded probes as version 0, so the install treats it as missing
        // and replaces it, after which the probe reads 107.
        QCOMPARE(ProbeRegisteredVersion(monthgrid::kClassId, BinDir(), platform), 0);
        QCOMPARE(InstallEmbeddedControl(kMonthGridControl, BinDir(), platform), InstallOutcome::Installed);
        QCOMPARE(ProbeRegisteredVersion(monthgrid::kClassId, BinDir(), platform), 107);
    }
};

QTEST_MAIN(TstInstall)
#include "tst_install.moc"
