// "Setup SnapShot": the enable rule, the counts' clamps, refusals that keep the dialog open, Cancel, and
// the settings file OK writes.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "snapshot_settings.h"
#include "snapshot_setup_dialog.h"
#include "temp_folder.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// Finds a control by its object name, the decimal form of its id. A missing control aborts the
// whole run, so callers never get null.
template <typename T>
T* Control(QDialog& dialog, int id) {
    T* control = dialog.findChild<T*>(QString::number(id));
    if (!control) qFatal("control %d missing", id);
    return control;
}

// Answers the next message box and returns its text through `text`.
void AnswerNextMessage(QString* text) {
    // A zero-delay timer fires once an event loop runs, and that loop is the modal loop of the
    // message box the next call opens. The box found as the active modal widget is therefore that
    // one, so call this before the action that shows the box.
    QTimer::singleShot(0, [text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->accept();
        }
    });
}

std::vector<unsigned char> FileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

class TstSnapshotSetup : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function. It makes a fresh temp folder, a settings path whose
    // sysconfig folder does not exist yet, default settings, and a picture folder that is not
    // created.
    void init() {
        folder_ = std::make_unique<test::TempFolder>("kestrel-snapshot-setup");
        QVERIFY(folder_->Valid());
        settingsPath_ = folder_->Path() / "sysconfig/playsnap.conf";
        settings_ = SnapshotSettings{};
        QVERIFY(settings_.SetFolder((folder_->Path() / "pictures").string()));
    }

    void optionsAreEnabledOnlyWithTheContinuousRadio() {
        SnapshotSetupDialog dialog(settings_, nullptr, settingsPath_.string());
        dialog.show();
        auto* single = Control<QRadioButton>(dialog, kSnapshotSingleRadio);
        auto* continuous = Control<QRadioButton>(dialog, kSnapshotContinuousRadio);
        const std::vector<int> options{kSnapshotBackwardCheck,  kSnapshotForwardCheck,
                                       kSnapshotBackwardEdit,   kSnapshotForwardEdit,
                                       kSnapshotBackwardUpDown, kSnapshotForwardUpDown};
        const auto enabled = [&](bool on) {
            for (int id : options)
                if (Control<QWidget>(dialog, id)->isEnabled() != on) return false;
            return true;
        };
        QVERIFY(single->isChecked());
        QVERIFY(enabled(false));
        // A real mouse click near the left edge, rather than setChecked, so the dialog's own click
        // handling must enable the options.
        QTest::mouseClick(continuous, Qt::LeftButton, {}, QPoint(5, continuous->height() / 2));
        QVERIFY(continuous->isChecked());
        QVERIFY(enabled(true));
        QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(5, single->height() / 2));
        QVERIFY(enabled(false));
        QVERIFY(Control<QLineEdit>(dialog, kSnapshotFolderEdit)->isReadOnly());
    }

    // Stored counts out of range are shown clamped; typed ones are stored clamped. OK saves exactly the
    // record's bytes and creates the folder with its parents.
    void countsAreClampedAndOkSavesTheRecord_data() {
        QTest::addColumn<uint32_t>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<uint32_t>("saved");
        // Shown values: a stored 0 appears as 1 and 1500 as 999, so the range is 1..999. Typed
        // values: blanks around the number are trimmed, and a value too large for 32 bits still
        // becomes 999.
        QTest::newRow("0 and 0") << 0u << "1"
                                 << "0" << 1u;
        QTest::newRow("1500 and 1500") << 1500u << "999"
                                       << "1500" << 999u;
        QTest::newRow("30 and 7 with blanks") << 30u << "30"
                                              << " 7 " << 7u;
        QTest::newRow("a huge number") << 5u << "5"
                                       << "99999999999999" << 999u;
    }
    void countsAreClampedAndOkSavesTheRecord() {
        QFETCH(uint32_t, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(uint32_t, saved);
        // Single mode is stored here; the click on the continuous radio below must switch it to 1.
        settings_.mode = 0;
        settings_.optionAFrames = stored;
        settings_.optionBFrames = stored;
        const std::string folder = (folder_->Path() / "new/deeper/VUVUzar").string();

        SnapshotSetupDialog dialog(settings_, nullptr, settingsPath_.string());
        QCOMPARE(Control<QLineEdit>(dialog, kSnapshotBackwardEdit)->text(), shown);
        QCOMPARE(Control<QLineEdit>(dialog, kSnapshotForwardEdit)->text(), shown);
        Control<QRadioButton>(dialog, kSnapshotContinuousRadio)->click();
        // The backward controls map to optionA and the forward ones to optionB, as the checks
        // after accept show.
        Control<QCheckBox>(dialog, kSnapshotBackwardCheck)->setChecked(false);
        Control<QCheckBox>(dialog, kSnapshotForwardCheck)->setChecked(true);
        Control<QLineEdit>(dialog, kSnapshotBackwardEdit)->setText(typed);
        Control<QLineEdit>(dialog, kSnapshotForwardEdit)->setText(typed);
        // A folder three levels below an existing one, which accepting must create along with its
        // parents.
        Control<QLineEdit>(dialog, kSnapshotFolderEdit)->setText(QString::fromStdString(folder));
        // The dialog is never shown. accept() alone must validate, store, write the file and leave
        // result() at Accepted.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        QCOMPARE(settings_.mode, 1u);
        QCOMPARE(settings_.optionAEnabled, 0u);
        QCOMPARE(settings_.optionAFrames, saved);
        QCOMPARE(settings_.optionBEnabled, 1u);
        QCOMPARE(settings_.optionBFrames, saved);
        QCOMPARE(settings_.Folder(), folder);
        QVERIFY(fs::is_directory(folder));
        const auto expected = settings_.ToBytes();
        // The settings file must hold exactly ToBytes() of the updated record.
        QCOMPARE(FileBytes(settingsPath_), std::vector<unsigned char>(expected.begin(), expected.end()));
    }

    void theUpDownStepsWithinItsRange() {
        settings_.mode = 1;
        settings_.optionAFrames = 998;
        SnapshotSetupDialog dialog(settings_, nullptr, settingsPath_.string());
        auto* upDown = Control<UpDown>(dialog, kSnapshotBackwardUpDown);
        auto* edit = Control<QLineEdit>(dialog, kSnapshotBackwardEdit);
        // 998 stepped up three times stops at 999, the top of the range.
        for (int i = 0; i < 3; ++i) upDown->Step(1);
        QCOMPARE(edit->text(), QString("999"));
        edit->setText("x");
        // Text that is no number, stepped down, gives 1, the bottom of the range.
        upDown->Step(-1);
        QCOMPARE(edit->text(), QString("1"));
    }

    // A count that is no number, or a folder too long for the record, keeps the dialog open with a
    // message and changes nothing; so does Cancel.
    void refusalsAndCancelChangeNothing_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("folderBytes");
        // Only the forward count is changed; the backward one keeps its stored value. The folder
        // string is '/' plus folderBytes-1 letters, exactly folderBytes bytes: 10 fits, 260 does
        // not.
        QTest::newRow("letters") << "12a" << 10;
        QTest::newRow("empty") << "" << 10;
        QTest::newRow("negative") << "-5" << 10;
        QTest::newRow("folder of 260 bytes") << "5" << 260;
    }
    void refusalsAndCancelChangeNothing() {
        QFETCH(QString, count);
        QFETCH(int, folderBytes);
        const SnapshotSettings before = settings_;
        SnapshotSetupDialog dialog(settings_, nullptr, settingsPath_.string());
        // Shown, so that isVisible tells whether the refusal kept the dialog open.
        dialog.show();
        Control<QRadioButton>(dialog, kSnapshotContinuousRadio)->click();
        Control<QLineEdit>(dialog, kSnapshotForwardEdit)->setText(count);
        Control<QLineEdit>(dialog, kSnapshotFolderEdit)->setText("/" + QString(folderBytes - 1, 'f'));
        QString message;
        // Armed before accept() because the message box runs modally inside that call.
        AnswerNextMessage(&message);
        dialog.accept();
        QVERIFY(!message.isEmpty());
        QVERIFY(dialog.isVisible());
        // The whole record is compared, and no settings file may appear.
        QVERIFY(settings_ == before);
        QVERIFY(!fs::exists(settingsPath_));

        // Cancel after a refusal closes the dialog and still changes nothing.
        dialog.reject();
        QVERIFY(!dialog.isVisible());
        QVERIFY(settings_ == before);
        QVERIFY(!fs::exists(settingsPath_));
    }

private:
    std::unique_ptr<test::TempFolder> folder_;
    fs::path settingsPath_;
    SnapshotSettings settings_;
};

QTEST_MAIN(TstSnapshotSetup)
#include "tst_snapshot_setup.moc"
