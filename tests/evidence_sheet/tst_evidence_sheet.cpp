// The evidence sheet of the real main window on four generated channels (10 frames a second, the time
// barcode in every frame): the PDF rendered at 96 dpi by pdftoppm (one pixel per page unit) shows each
// pane's picture with the barcode of the second its caption names, pdftotext finds each caption with the
// recording's SHA-256 as sha256sum computes it, the PNGs beside it hold the pictures at their recorded
// size, and playing panes play on. Failures leave nothing behind.
#include <dplay.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <optional>

#include "barcode.h"
#include "child_process.h"
#include "control_table.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "install_control.h"
#include "mixer.h"
#include "pane_evidence.h"
#include "play_area.h"
#include "player_dialog.h"
#include "ppi_table.h"
#include "recording_hashes.h"
#include "scoped_env.h"
#include "sheet_document.h"
#include "temp_folder.h"
#include "timeline_calendar_wrappers.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// Upper bound for every QTRY wait in these tests, 20 seconds; each wait returns as soon as its
// condition holds.
constexpr int kWaitMs = 20000;
// Must match the --fps passed to the generator, because FrameNumber multiplies the barcode's
// second by it before adding the frame.
constexpr int kFps = 10;
constexpr int kChannels = 4;
// Seconds of day of the generated span's first second; times kFps it gives 288000, the frame
// number of 08:00:00 frame 0.
constexpr int kEightOClock = 8 * 3600;
// Must match the generator's --size; the saved PNGs and the captions' sizes are compared against
// it.
const QSize kRecordedSize(160, 120);

// Runs a program found on PATH with stdout captured, stderr dropped and a 60-second limit. A
// nonzero exit gives nullopt, so value_or("") turns failure into empty text, and QVERIFY(Run(...))
// passes only on exit code 0.
std::optional<std::string> Run(std::vector<std::string> argv) {
    const test::ProgramResult result = test::RunProgram(
        std::move(argv),
        test::ChildOptions().SearchPath().Out(test::Stream::Capture).Err(test::Stream::Discard),
        std::chrono::seconds(60));
    if (result.exitCode != 0) return std::nullopt;
    return result.out;
}

// sha256sum prints the hex digest, a space and the name, so the text before the first space is the
// digest; a failed run yields "".
std::string Sha256Sum(const fs::path& file) {
    const std::string out = Run({"sha256sum", "-b", file.string()}).value_or("");
    return out.substr(0, out.find(' '));
}

// Returns a value-initialised reading when the image is null or the area leaves it. The image is
// converted to RGB32 so every pixel is 4 bytes. The area's first byte is then row y times the
// stride plus x times 4. Example: area at (10, 20) with a 640-byte stride starts 20*640+40 = 12840
// bytes in.
BarcodeReading ReadBarcodeAt(const QImage& image, const QRect& area) {
    if (image.isNull() || !image.rect().contains(area)) return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const uchar* origin = rgb.constBits() + area.y() * rgb.bytesPerLine() + area.x() * 4;
    return readBarcode(origin, area.width(), area.height(), int(rgb.bytesPerLine()), BarcodePixels::Bgrx32);
}

// Seconds of day x 10 + frame of a picture's barcode, or -1.
int FrameNumber(const QImage& image) {
    // Example: 08:00:01 frame 3 gives 28801*10+3 = 288013; an unreadable barcode gives -1, which
    // never equals a real frame number.
    const BarcodeReading reading = ReadBarcodeAt(image, image.rect());
    return reading.valid ? reading.secondsOfDay * kFps + reading.frame : -1;
}

// Hidden and system entries are included, so a stray leftover file cannot escape the comparisons.
// Sorting makes the result comparable with a sorted expected list.
QStringList FolderEntries(const fs::path& folder) {
    QStringList names = QDir(QString::fromStdString(folder.string()))
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// One caption as pdftotext reads it.
struct Caption {
    // Channel name from the square brackets, such as CH01.
    QString channel;
    // Stays -1 unless the time was parsed.
    int secondOfDay = -1;
    int pane = 0;
    QString recording;
    QString sha256;
    QString picture;
    // Width and height from the "(W x H)" text.
    QSize size;
};

// The pattern is static, so it is compiled once. Each match becomes one Caption, in the order
// pdftotext wrote them. Text that does not fit the pattern yields nothing, so the count check in
// the caller catches damaged captions. Example: 08:00:01 gives 8*3600+0*60+1 = 28801.
std::vector<Caption> Captions(const QString& text) {
    static const QRegularExpression caption(
        R"re(\[(\w+)\] 2026-12-16 (\d\d):(\d\d):(\d\d)\s+Pane (\d)\s+Recording: (\S+)\s+SHA-256: ([0-9a-f]{64})\s+)re"
        R"re(Picture: (\S+) \((\d+) x (\d+)\))re");
    std::vector<Caption> captions;
    for (auto it = caption.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        captions.push_back({m.captured(1),
                            m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60 + m.captured(4).toInt(),
                            m.captured(5).toInt(), m.captured(6), m.captured(7), m.captured(8),
                            QSize(m.captured(9).toInt(), m.captured(10).toInt())});
    }
    return captions;
}

// Walks the whole archive and returns the first entry whose file name equals the caption's
// recording, or an empty path. The std::filesystem iterator throws if the archive folder cannot be
// opened.
fs::path FindRecording(const fs::path& archive, const QString& name) {
    for (const auto& entry : fs::recursive_directory_iterator(archive))
        if (entry.path().filename().string() == name.toStdString()) return entry.path();
    return {};
}

}  // namespace

class TstEvidenceSheet : public QObject {
    Q_OBJECT

private slots:
    // The order matters. The XDG homes point into the archive before the controls are installed.
    // The archive is generated before dplayInit, and the plug-in table loads the disk plug-in,
    // where exactly one loaded is expected, before it opens the archive path. The span 08:00:00 to
    // 08:00:06 on four channels gives six seconds to play through.
    void initTestCase() {
        QVERIFY(archive_.Valid());
        QVERIFY(env_.SetXdgHomes(archive_.Root()));
        QVERIFY(InstallEmbeddedControl(kTimeStripControl) != InstallOutcome::Failed);
        QVERIFY(InstallEmbeddedControl(kMonthGridControl) != InstallOutcome::Failed);
        QVERIFY2(archive_.Generate({"--channels", std::to_string(kChannels), "--day", "2026-12-16", "--from",
                                    "08:00:00", "--to", "08:00:06", "--file-seconds", "10", "--size",
                                    "160x120", "--fps", std::to_string(kFps), "--gop-seconds", "1"}),
                 archive_.Errors().c_str());
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(test::DiskPluginPath().c_str()), 1);
        QVERIFY(GlobalPpiTable().Open(archive_.Path().c_str()) != 0);
    }

    // Undoes initTestCase in reverse: the table is unloaded before the player library is
    // uninitialised.
    void cleanupTestCase() {
        GlobalPpiTable().Unload();
        dplayUnInit();
    }

    // The grid of four, every pane on its channel's first frame (not for the layout alone).
    void init() {
        // The layout test needs no window, so dialog_ stays null there and cleanup skips it.
        if (QByteArray(QTest::currentTestFunction()) == "pagesHoldWhatFits") return;
        dialog_ = std::make_unique<PlayerDialog>(GlobalPpiTable(), nullptr, mixer_);
        QVERIFY(dialog_->Initialise());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
        // Selecting the day and loading its records starts a scan; the channels are only checked
        // once the scan has ended.
        dialog_->Calendar()->SetCurSel(2026, 12, 16);
        dialog_->Controller().LoadDayRecords(false);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog_->Controller().DayScanRunning(), kWaitMs);
        // Each channel is checked on both the timeline and the controller, and the count confirms
        // all four took.
        for (int i = 0; i < kChannels; ++i) {
            dialog_->Timeline()->SetChecked(i, true);
            dialog_->Controller().OnBtnChecked(i, true);
        }
        QCOMPARE(dialog_->Controller().CheckedCount(), kChannels);
        dialog_->OnCommand(kFirst);
        // Every pane must show 08:00:00 frame 0 (288000) before a test starts.
        for (int p = 0; p < kChannels; ++p) QTRY_COMPARE_WITH_TIMEOUT(Shown(p), kEightOClock * kFps, kWaitMs);
    }

    void cleanup() {
        // The dialog exits before it is destroyed.
        if (dialog_) dialog_->Exit();
        dialog_.reset();
    }

    // While playing: one page with the four pictures in pane order, each showing the second its caption
    // names, with its recording's SHA-256; the PNGs at the recorded size hold the same frames; the panes
    // play on afterwards.
    void sheetOfFourPlayingPanes() {
        dialog_->OnCommand(kPlay);
        for (int p = 0; p < kChannels; ++p)
            QTRY_VERIFY_WITH_TIMEOUT(Shown(p) >= kEightOClock * kFps + 12, kWaitMs);

        const test::TempFolder out("kestrel-sheet");
        const fs::path pdf = out.Path() / "sheet.pdf";
        const SheetResult result = dialog_->MakeEvidenceSheet(QString::fromStdString(pdf.string()));
        QVERIFY2(result.ok, qPrintable(result.error));
        // Four pictures of 160x120 fit on one page.
        QCOMPARE(result.pages, 1);

        QCOMPARE(dialog_->Controller().PlayState(), std::optional<PlayMode>(PlayMode::Play));
        for (int p = 0; p < kChannels; ++p) {
            QCOMPARE(Pane(p)->Channel().State(), PlayMode::Play);
            // A frame number that keeps rising after the sheet shows playback did not stop.
            const int before = Shown(p);
            QTRY_VERIFY_WITH_TIMEOUT(Shown(p) > before, kWaitMs);
        }

        // "-" makes pdftotext write the text to stdout.
        const QString text = QString::fromStdString(Run({"pdftotext", pdf.string(), "-"}).value_or(""));
        const std::vector<Caption> captions = Captions(text);
        QVERIFY2(int(captions.size()) == kChannels, qPrintable(text));
        // The same layout the sheet used gives each pane's rectangle. At 96 dpi one page unit is
        // one pixel, so the rectangles index the rendered page directly.
        const std::vector<SheetBlock> blocks = LayOutSheet(std::vector<QSize>(kChannels, kRecordedSize));
        // -singlefile makes pdftoppm write page.png with no page-number suffix.
        QVERIFY(Run(
            {"pdftoppm", "-r", "96", "-png", "-singlefile", pdf.string(), (out.Path() / "page").string()}));
        const QImage page(QString::fromStdString((out.Path() / "page.png").string()));
        QVERIFY(!page.isNull());
        // The folder must end up holding exactly these two files plus each caption's PNG.
        QStringList expected{"page.png", "sheet.pdf"};
        for (int p = 0; p < kChannels; ++p) {
            const Caption& caption = captions[std::size_t(p)];
            QCOMPARE(caption.pane, p + 1);
            // Zero-padded to two digits: pane 1 expects CH01.
            QCOMPARE(caption.channel, QStringLiteral("CH%1").arg(p + 1, 2, 10, QLatin1Char('0')));
            const BarcodeReading reading = ReadBarcodeAt(page, blocks[std::size_t(p)].picture);
            QVERIFY2(reading.valid, qPrintable(caption.channel));
            QCOMPARE(reading.secondsOfDay, caption.secondOfDay);
            QVERIFY(caption.secondOfDay >= kEightOClock + 1);

            const fs::path recording = FindRecording(archive_.Path(), caption.recording);
            QVERIFY2(!recording.empty(), qPrintable(caption.recording));
            QCOMPARE(caption.sha256.toStdString(), Sha256Sum(recording));

            const QImage png(QString::fromStdString((out.Path() / caption.picture.toStdString()).string()));
            QCOMPARE(png.size(), kRecordedSize);
            QCOMPARE(caption.size, kRecordedSize);
            // Integer division drops the frame. Example: 288013 / 10 = 28801, the caption's
            // second.
            QCOMPARE(FrameNumber(png) / kFps, caption.secondOfDay);
            expected << caption.picture;
        }
        expected.sort();
        // Anything else written into the folder fails the test.
        QCOMPARE(FolderEntries(out.Path()), expected);
    }

    // A sheet that cannot be written leaves no PDF and no PNG; a stopped window stays stopped on its
    // frames. A second sheet in the same second keeps the first one's pictures (numbered names).
    void failedSheetLeavesNothingAndNamesNeverClash() {
        // Stopped on the first frame that init reached, so every later sheet captures the same
        // second.
        dialog_->OnCommand(kStop);
        const test::TempFolder out("kestrel-sheet");
        // A folder in the way makes writing the PDF fail.
        fs::create_directories(out.Path() / "taken.pdf");  // a folder where the PDF would go
        const SheetResult failed =
            dialog_->MakeEvidenceSheet(QString::fromStdString((out.Path() / "taken.pdf").string()));
        QVERIFY(!failed.ok);
        QVERIFY(failed.error.contains(QStringLiteral("taken.pdf")));
        // Neither a PNG beside the folder nor a file inside it may remain.
        QCOMPARE(FolderEntries(out.Path()), QStringList{"taken.pdf"});
        QVERIFY(fs::is_empty(out.Path() / "taken.pdf"));
        for (int p = 0; p < kChannels; ++p) {
            QCOMPARE(Pane(p)->Channel().State(), PlayMode::Stop);
            QCOMPARE(Shown(p), kEightOClock * kFps);
        }

        // Both sheets capture 08:00:00, so the second one's pictures need the -2 names.
        for (const char* name : {"one.pdf", "two.pdf"}) {
            const SheetResult result =
                dialog_->MakeEvidenceSheet(QString::fromStdString((out.Path() / name).string()));
            QVERIFY2(result.ok, qPrintable(result.error));
        }
        const QStringList entries = FolderEntries(out.Path());
        // Three PDF entries (taken.pdf, one.pdf, two.pdf) plus two sheets of four PNGs each: 3 + 8
        // = 11.
        QCOMPARE(entries.size(), 3 + 2 * kChannels);
        QVERIFY(entries.contains("CH01_20261216_080000.png") &&
                entries.contains("CH01_20261216_080000-2.png"));
    }

    // A recording that cannot be read ends the sheet with its path, before anything is written; the
    // worker's hash equals sha256sum's.
    void unreadableRecordingWritesNothing() {
        const test::TempFolder out("kestrel-sheet");
        const fs::path any = Pane(0)->GetCurrentRecordPath();
        QVERIFY(!any.empty());
        // Hashes the file the first pane is playing; Join waits for the job to end, after which
        // every byte must be counted.
        RecordingHashJob job({any.string()});
        job.Join();
        QCOMPARE(job.Results().front().sha256, Sha256Sum(any));
        QCOMPARE(job.DoneBytes(), job.TotalBytes());

        // A single entry with a gray picture and a recording path that does not exist, passed
        // straight to the free function.
        SheetEntry entry;
        entry.picture = QImage(kRecordedSize, QImage::Format_RGB32);
        entry.picture.fill(Qt::gray);
        entry.pane = 1;
        entry.channel = "CH01";
        entry.time = SystemTime{2026, 12, 0, 16, 8, 0, 1, 0};
        entry.recordPath = (out.Path() / "gone.mkv").string();
        std::vector<SheetEntry> entries{entry};
        const SheetResult result =
            MakeEvidenceSheet(dialog_.get(), QString::fromStdString((out.Path() / "sheet.pdf").string()),
                              CurrentSheetHeader(), entries);
        // A read failure is an error, not a cancellation.
        QVERIFY(!result.ok && !result.cancelled);
        QVERIFY2(result.error.contains(QStringLiteral("gone.mkv")), qPrintable(result.error));
        // The error must come before anything is written, so the folder stays empty.
        QVERIFY(FolderEntries(out.Path()).isEmpty());
    }

    // Pictures one below the other in order, each inside the page with its caption, none overlapping
    // the one above; one that does not fit an empty page is reduced keeping its aspect; the PDF has as
    // many pages as the layout.
    void pagesHoldWhatFits_data() {
        QTest::addColumn<QList<QSize>>("pictures");
        QTest::addColumn<QList<int>>("pages");  // the page of each picture
        QTest::newRow("four small on one page") << QList<QSize>(4, QSize(160, 120)) << QList<int>{0, 0, 0, 0};
        // Each picture of this size needs a page to itself.
        QTest::newRow("D1, one a page") << QList<QSize>(3, QSize(704, 576)) << QList<int>{0, 1, 2};
        QTest::newRow("full HD reduced to the width, one a page")
            << QList<QSize>(3, QSize(1920, 1080)) << QList<int>{0, 1, 2};
        // The tall picture is reduced to fit the page height. The small one after it still goes
        // onto a new page.
        QTest::newRow("a tall one reduced to the height, then a small one below it on the next page")
            << QList<QSize>{QSize(400, 3000), QSize(160, 120)} << QList<int>{0, 1};
    }
    void pagesHoldWhatFits() {
        QFETCH(QList<QSize>, pictures);
        QFETCH(QList<int>, pages);
        const std::vector<SheetBlock> blocks =
            LayOutSheet(std::vector<QSize>(pictures.begin(), pictures.end()));
        QCOMPARE(int(blocks.size()), int(pictures.size()));
        // The page in page units; every picture rectangle must lie inside it.
        const QRect page(0, 0, kSheetPageWidth, kSheetPageHeight);
        for (int i = 0; i < int(blocks.size()); ++i) {
            const SheetBlock& block = blocks[std::size_t(i)];
            const QSize size = pictures[i];
            QCOMPARE(block.page, pages[i]);
            QVERIFY(page.contains(block.picture));
            // The caption begins below the picture, and its four lines must end within the page.
            QVERIFY(block.captionTop.y() > block.picture.bottom());
            QVERIFY(block.captionTop.y() + 4 * kSheetLineHeight <= kSheetPageHeight);
            // Pictures no wider than the page less 20 and no taller than 600 keep their size;
            // 160x120 stays, 1920x1080 shrinks.
            if (size.width() <= kSheetPageWidth - 20 && size.height() <= 600)
                QCOMPARE(block.picture.size(), size);
            // The aspect ratio within a pixel of rounding.
            QVERIFY(std::abs(qint64(block.picture.width()) * size.height() -
                             qint64(block.picture.height()) * size.width()) <=
                    std::max(size.width(), size.height()));
            // A picture on the same page must start below the four caption lines of the one before
            // it.
            if (i > 0 && blocks[std::size_t(i) - 1].page == block.page)
                QVERIFY(block.picture.top() >
                        blocks[std::size_t(i) - 1].captionTop.y() + 4 * kSheetLineHeight);
        }

        const test::TempFolder out("kestrel-sheet");
        std::vector<SheetEntry> entries;
        for (int i = 0; i < int(pictures.size()); ++i) {
            SheetEntry entry;
            entry.picture = QImage(pictures[i], QImage::Format_RGB32);
            entry.picture.fill(Qt::darkGray);
            entry.pane = i + 1;
            entry.channel = "CH01";
            entry.time = SystemTime{2026, 12, 0, 16, 8, 0, 1, 0};
            entry.recordPath = "/archive/CH01_20261216_080000.mp4";
            entry.sha256 = std::string(64, 'a');
            entries.push_back(entry);
        }
        const fs::path pdf = out.Path() / "sheet.pdf";
        // Writes the sheet from the layout alone, without a window.
        const SheetResult result =
            WriteEvidenceSheet(QString::fromStdString(pdf.string()), CurrentSheetHeader(), entries);
        QVERIFY2(result.ok, qPrintable(result.error));
        // Pages are numbered from 0, so the last picture's page plus one is the page count.
        QCOMPARE(result.pages, pages.back() + 1);
        // pdfinfo's "Pages:" line gives the page count read from the PDF itself.
        const std::string info = Run({"pdfinfo", pdf.string()}).value_or("");
        const auto pagesLine = QRegularExpression(R"(^Pages:\s+(\d+)$)", QRegularExpression::MultilineOption)
                                   .match(QString::fromStdString(info));
        QVERIFY2(pagesLine.hasMatch(), info.c_str());
        QCOMPARE(pagesLine.captured(1).toInt(), result.pages);
        // The saved PNG keeps the full size even when the page shows the picture reduced.
        QCOMPARE(QImage(QString::fromStdString(entries.back().pictureFile)).size(), pictures.back());
    }

private:
    PlayArea* Pane(int p) { return dialog_->Pane(p); }
    // Frame number of the pane's current picture, or -1 when no barcode can be read.
    int Shown(int p) { return FrameNumber(Pane(p)->PresentedPicture()); }

    // Created before initTestCase runs, so that method can check it and generate into it.
    test::GeneratedArchive archive_{"kestrel-evidence-sheet"};
    test::ScopedEnv env_;
    NoMixer mixer_;
    // Made in init and destroyed in cleanup for each test; null during pagesHoldWhatFits.
    std::unique_ptr<PlayerDialog> dialog_;
};

QTEST_MAIN(TstEvidenceSheet)
#include "tst_evidence_sheet.moc"
