// Printing a pane's picture into a real PDF (KESTREL_PRINT_TO), read back the way a person would look at
// the sheet: rendered at 96 dpi by pdftoppm, so one pixel is one page unit, with the time barcode read
// at the picture's place and the caption found by pdftotext. Also the name and caption rules, the page
// geometry, and that no temporary file stays behind on any path.
#include <dplay.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <optional>

#include "barcode.h"
#include "child_process.h"
#include "decoder_environment.h"
#include "generated_archive.h"
#include "pane_print.h"
#include "play_area.h"
#include "ppi_table.h"
#include "print_picture.h"
#include "record_rules.h"
#include "scoped_env.h"
#include "snapshot_naming.h"
#include "temp_folder.h"

using namespace kestrel;

// Lets QVariant and Qt Test data columns hold SystemTime values.
Q_DECLARE_METATYPE(SystemTime)

namespace {

// How long, in milliseconds, printsThePaneOnThePage waits for the pane to show the second it seeks
// to.
constexpr int kWaitMs = 20000;
// The generated archive in printsThePaneOnThePage starts at 10:00:00, which is second 36000 of the
// day; the seek to 10:00:01 is checked as kTenOClock + 1, which is 36001.
constexpr int kTenOClock = 10 * 3600;

// Lets a pane run on its own: it reports play as stopped at normal speed, ignores finished items,
// and sends its messages to a QObject that does nothing with them.
class IdleOwner : public PlayAreaOwner {
public:
    QObject sink;
    int PlayState() const override { return int(PlayMode::Stop); }
    double CurrentViewSpeed() const override { return 1.0; }
    void ItemFinished(PlayArea*, const RecordItem&) override {}
    QObject* MessageTarget() override { return &sink; }
};

// Callback for EnumDayRecord: each entry that AcceptDayRecord returns for 2026-12-16 is copied
// into a RecordItem and added to the ChannelRecord passed as context. It returns 1 for every
// entry, taken or not.
int AddDayRecord(void* context, uint32_t type, const char* path, SystemTime* begin, SystemTime* end) {
    if (auto entry = AcceptDayRecord(2026, 12, 16, type, path, begin, end)) {
        RecordItem item;
        item.begin = entry->begin;
        item.end = entry->end;
        item.recordType = entry->recordType;
        item.SetPath(entry->path);
        static_cast<ChannelRecord*>(context)->AddItem(item);
    }
    return 1;
}

// Returns a default reading when the image is null or the area reaches outside it. Converting to
// RGB32 gives rows of four bytes per pixel, so the area's first pixel lies at y * bytesPerLine + x
// * 4. For example, (10, 10) on a 794-wide page is 10 * 3176 + 40 = 31800 bytes in.
BarcodeReading ReadBarcodeAt(const QImage& image, const QRect& area) {
    if (image.isNull() || !image.rect().contains(area)) return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const uchar* origin = rgb.constBits() + area.y() * rgb.bytesPerLine() + area.x() * 4;
    return readBarcode(origin, area.width(), area.height(), int(rgb.bytesPerLine()), BarcodePixels::Bgrx32);
}

// No bounds check: callers must pass a point inside the image. A gray value below 128 counts as
// dark.
bool Dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

// Runs a program found on PATH, keeps its standard output and drops its errors. A nonzero exit
// gives nullopt, so a failed run is told apart from empty output.
std::optional<std::string> Run(std::vector<std::string> argv) {
    const test::ProgramResult result = test::RunProgram(
        std::move(argv),
        test::ChildOptions().SearchPath().Out(test::Stream::Capture).Err(test::Stream::Discard),
        std::chrono::seconds(60));
    if (result.exitCode != 0) return std::nullopt;
    return result.out;
}

// The PDF's first page rendered at 96 dpi: one pixel per page unit.
QImage RenderPage(const QString& pdf, const QString& folder) {
    // With -singlefile, pdftoppm renders only the first page and writes prefix + ".png" with no
    // page number added, which is the name loaded below.
    const QString prefix = folder + "/page";
    if (!Run({"pdftoppm", "-r", "96", "-png", "-singlefile", pdf.toStdString(), prefix.toStdString()}))
        return {};
    return QImage(prefix + ".png");
}

// One word of the caption as pdftotext places it on the page.
struct Word {
    QString text;
    double left = 0, top = 0;  // page units
};

// The words pdftotext finds on the page, with their boxes converted from points to page units.
std::vector<Word> PageWords(const QString& pdf) {
    const auto html = Run({"pdftotext", "-bbox", pdf.toStdString(), "-"});
    std::vector<Word> words;
    if (!html) return words;
    // Matches only word elements whose four box attributes come in this order. xMin and yMin are
    // in points, and 96 / 72 turns them into page units: 7.5 pt becomes 10 units.
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
    // Words come out in the order pdftotext lists them, which is why callers take front() as the
    // caption's first word.
    for (auto match = word.globalMatch(QString::fromStdString(*html)); match.hasNext();) {
        const auto m = match.next();
        words.push_back(
            {m.captured(3), m.captured(1).toDouble() * 96 / 72, m.captured(2).toDouble() * 96 / 72});
    }
    return words;
}

// Empty when pdfinfo fails, so the Title and Pages checks fail and print this empty text.
QString PdfInfo(const QString& pdf) {
    return QString::fromStdString(Run({"pdfinfo", pdf.toStdString()}).value_or(""));
}

// Hidden and system entries are included, so a leftover dot-named temporary file still shows. The
// dot entries are left out, so an empty folder gives an empty list.
QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Where a row prints: the PDF, no printer at all, or a PDF that cannot be written.
enum class Printer { Pdf, None, Unwritable };

// A pane stand-in whose snapshot writes what a row asks for.
enum class Snapshot { Picture, Garbage, GarbageAndFail };

// Keeps every path it was asked to write a snapshot to. Picture saves a real BMP. Garbage and
// GarbageAndFail both write a file that is not a picture, reporting success and failure
// respectively, so in every case there is a file whose removal the test can check.
class FakeSource : public PrintSource {
public:
    bool visible = true;
    bool hasTime = true;
    Snapshot snapshot = Snapshot::Picture;
    QImage picture;
    // By the channelName rules this path names channel CH07, which is the caption's first word in
    // widePictureIsScaledToFit.
    std::string recordPath = "/archive/CH07/20261216/CH07_20261216_100000.mkv";
    std::vector<std::string> written;

    bool Visible() const override { return visible; }
    bool GetCurrentTime(SystemTime* time) override {
        // Per the caption test's field order, this is 2026-12-16 10:20:30.
        if (hasTime) *time = SystemTime{2026, 12, 0, 16, 10, 20, 30, 0};
        return hasTime;
    }
    std::string GetCurrentRecordPath() const override { return recordPath; }
    bool SaveSnapshot(const std::string& path) override {
        written.push_back(path);
        if (snapshot == Snapshot::Picture) return picture.save(QString::fromStdString(path), "BMP");
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::WriteOnly)) file.write("not a picture");
        return snapshot == Snapshot::Garbage;
    }
};

}  // namespace

class TstPrinting : public QObject {
    Q_OBJECT

private slots:
    // TMPDIR sends the printer's temporary snapshots into TempDir, where FolderEntries can see any
    // leftover. kPrintToVariable sends printing to PdfPath.
    void initTestCase() {
        QVERIFY(folder_.Valid());
        QVERIFY(archive_.Valid());
        QVERIFY(QDir().mkpath(TempDir()));
        env_.Set("TMPDIR", TempDir().toStdString());
        env_.Set(kPrintToVariable, PdfPath().toStdString());
    }

    // Runs before each test function and each data row, so QFile::exists(PdfPath()) reflects only
    // the current row.
    void init() { QFile::remove(PdfPath()); }

    // Per these rows, the name is the bytes between the last slash and the first underscore after
    // it. It is empty with no underscore after the slash, with an underscore right after it, with
    // no slash, or with a slash only at byte 0. A 62-byte name is kept, but 63 bytes give an empty
    // name.
    void channelName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("channel") << "/rec/CH01_20050301_081500.dat"
                                 << "CH01";
        QTest::newRow("underscores only before the last slash") << "/a_b/rec_1/CH02x_1.dat"
                                                                << "CH02x";
        QTest::newRow("first underscore after the slash") << "/rec/CH01__2_3.dat"
                                                          << "CH01";
        QTest::newRow("no underscore after the slash") << "/rec_1/CH01.dat"
                                                       << "";
        QTest::newRow("underscore right after the slash") << "/rec/_20050301.dat"
                                                          << "";
        QTest::newRow("no slash") << "CH01_20050301.dat"
                                  << "";
        QTest::newRow("slash only as the first byte") << "/CH01_20050301.dat"
                                                      << "";
        QTest::newRow("62 bytes") << "/r/" + QString(62, 'n') + "_1.dat" << QString(62, 'n');
        QTest::newRow("63 bytes") << "/r/" + QString(63, 'n') + "_1.dat"
                                  << "";
        QTest::newRow("UTF-8") << QString::fromUtf8("/r/通道1_1.dat") << QString::fromUtf8("通道1");
    }
    void channelName() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(ChannelNameOfRecordPath(path.toStdString())), name);
    }

    void caption() {
        // The format is "[name] YYYY-MM-DD HH:MM:SS". The third and last SystemTime fields do not
        // appear, and an empty name still gets its brackets.
        QCOMPARE(PrintCaption("CH01", SystemTime{2005, 3, 0, 1, 8, 16, 7, 0}), "[CH01] 2005-03-01 08:16:07");
        QCOMPARE(PrintCaption("", SystemTime{2026, 12, 3, 16, 23, 59, 0, 999}), "[] 2026-12-16 23:59:00");
    }

    // Device pixels of the picture and the caption's top for a picture size, a printable area and a
    // resolution; the caption line is 19 units high.
    void placement_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("printable");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QPoint>("captionTop");
        // A4 in device pixels: 794 x 1123 at 96 dpi, 4960 x 7016 at 600 dpi.
        const QSize a4at600(4960, 7016), a4at96(794, 1123);
        // At 600 dpi a page unit is 6.25 pixels. The 10-unit origin becomes 62, and 704 x 576
        // becomes 4400 x 3600. The caption top is 62 + 3600 + an 8-unit gap (50 pixels) = 3712.
        QTest::newRow("704x576 at 600 dpi")
            << QSize(704, 576) << a4at600 << 600 << QRect(62, 62, 4400, 3600) << QPoint(62, 3712);
        QTest::newRow("704x576 at 1200 dpi") << QSize(704, 576) << QSize(9920, 14032) << 1200
                                             << QRect(125, 125, 8800, 7200) << QPoint(125, 7425);
        // Height left for the picture is 1123 - 10 - 10 - 8 (gap) - 19 (caption) = 1076. The
        // caption top is 10 + 1076 + 8 = 1094.
        QTest::newRow("fits exactly")
            << QSize(774, 1076) << a4at96 << 96 << QRect(10, 10, 774, 1076) << QPoint(10, 1094);
        // The width is limited to 794 - 20 = 774, so the height is 1080 * 774 / 1920 = 435.375,
        // truncated to 435. The caption top is 10 + 435 + 8 = 453.
        QTest::newRow("too wide") << QSize(1920, 1080) << a4at96 << 96 << QRect(10, 10, 774, 435)
                                  << QPoint(10, 453);
        // The height is limited to 1076, so the width is 400 * 1076 / 3000 = 143.47, truncated to
        // 143.
        QTest::newRow("too tall") << QSize(400, 3000) << a4at96 << 96 << QRect(10, 10, 143, 1076)
                                  << QPoint(10, 1094);
        QTest::newRow("too wide at 600 dpi")
            << QSize(1920, 1080) << a4at600 << 600 << QRect(62, 62, 4831, 2712) << QPoint(62, 2825);
    }
    void placement() {
        QFETCH(QSize, picture);
        QFETCH(QSize, printable);
        QFETCH(int, dpi);
        QFETCH(QRect, target);
        QFETCH(QPoint, captionTop);
        const PrintPlacement placed = PlacePrint(picture, printable, dpi, dpi, 19);
        QCOMPARE(placed.picture, target);
        QCOMPARE(placed.captionTop, captionTop);
    }

    // A real pane showing a 416-wide recording: the sheet carries its snapshot, stretched to 720 x 480 as
    // a snapshot is, at (10, 10), with the shown second in its barcode and the caption 8 units below it.
    void printsThePaneOnThePage() {
        // Two channels of 416 x 240 at 10 fps from 10:00:00 to 10:00:02, in files of two seconds
        // each.
        QVERIFY2(archive_.Generate({"--channels", "2", "--day", "2026-12-16", "--from", "10:00:00", "--to",
                                    "10:00:02", "--file-seconds", "2", "--size", "416x240", "--fps", "10"}),
                 archive_.Errors().c_str());
        // The library is set up and the disk plugin loaded before the archive is opened; teardown
        // undoes these in reverse order after the pane's block ends.
        dplayInit();
        QCOMPARE(GlobalPpiTable().Load(test::DiskPluginPath().c_str()), 1);
        QVERIFY(GlobalPpiTable().Open(archive_.Path().c_str()) != 0);
        {
            // Channel 2's recordings of the day, gathered through AddDayRecord.
            ChannelRecord record(2, "CH02", "");
            GlobalPpiTable().EnumDayRecord(2, 2026, 12, 16, AddDayRecord, &record);
            IdleOwner owner;
            PlayArea pane;
            pane.SetOwner(&owner);
            pane.SetIndex(0);
            pane.resize(200, 150);
            QVERIFY(!PrintPane(pane));  // not shown yet: nothing happens
            pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(&pane));
            // The channel must leave Closed before the no-file-open case is checked; otherwise the
            // check would only repeat the hidden-pane case.
            QTRY_VERIFY(pane.Channel().State() != PlayMode::Closed);
            QVERIFY(!PrintPane(pane));  // no file open
            QVERIFY(!QFile::exists(PdfPath()));

            pane.BindChannel(&record);
            QCOMPARE(pane.SeekTo(2026, 12, 16, 10, 0, 1), 1);
            // Waits until the shown picture's barcode reads 10:00:01, so the print carries that
            // second and not an earlier one.
            QTRY_VERIFY_WITH_TIMEOUT(
                ReadBarcodeAt(pane.PresentedPicture(), pane.PresentedPicture().rect()).secondsOfDay ==
                    kTenOClock + 1,
                kWaitMs);
            QVERIFY(PrintPane(pane));
            // Unbinds while record still exists; both end with this block.
            pane.BindChannel(nullptr);
        }
        GlobalPpiTable().Unload();
        dplayUnInit();

        // Printing succeeded and still left nothing in the temporary folder.
        QCOMPARE(FolderEntries(TempDir()), QStringList());
        const QString info = PdfInfo(PdfPath());
        QVERIFY2(info.contains(QRegularExpression("Title: +xprint\n")), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Pages: +1\n")), qPrintable(info));

        const QImage page = RenderPage(PdfPath(), Folder());
        QVERIFY(!page.isNull());
        const QRect picture(10, 10, 720, 480);
        const BarcodeReading reading = ReadBarcodeAt(page, picture);
        QVERIFY(reading.valid);
        QCOMPARE(reading.secondsOfDay, kTenOClock + 1);
        QCOMPARE(reading.channel, 2);
        // The edges: block 1 of each strip is black, and so is the last bottom block of channel 2; the page
        // around them is white. pdftoppm also paints the pixels that an image's right and bottom edges
        // touch, so the white there begins one pixel further.
        const int topBlack = picture.left() + picture.width() * 3 / 48;
        // With the picture at x = 10 and 720 wide, block 1 of the top strip is at x = 10 + 45 =
        // 55, and the bottom block is at x = 10 + 135 = 145.
        const int bottomBlack = picture.left() + picture.width() * 3 / 16;
        QVERIFY(Dark(page, topBlack, picture.top()) && !Dark(page, topBlack, picture.top() - 1));
        // picture.bottom() is 489, and the extra painted pixel is 490, so white is checked at 491.
        QVERIFY(Dark(page, bottomBlack, picture.bottom()) && !Dark(page, bottomBlack, picture.bottom() + 2));
        QVERIFY(Dark(page, picture.right(), picture.bottom()) &&
                !Dark(page, picture.right() + 2, picture.bottom()));

        const std::vector<Word> words = PageWords(PdfPath());
        QStringList text;
        for (const Word& word : words) text << word.text;
        // The caption's three words, in page order.
        QCOMPARE(text.join(' '), "[CH02] 2026-12-16 10:00:01");
        // The caption starts the gap below the picture's last row, that is, at 490 +
        // kPrintCaptionGap, within 1.5 units for rounding in pdftotext's box.
        QVERIFY2(qAbs(words.front().top - (picture.bottom() + 1 + kPrintCaptionGap)) <= 1.5,
                 qPrintable(QString::number(words.front().top)));
        QVERIFY2(qAbs(words.front().left - kPrintOrigin) <= 1.5,
                 qPrintable(QString::number(words.front().left)));
    }

    // A picture wider than the sheet is reduced to the sheet's width less the margins, keeping its shape,
    // with the caption below the reduced picture.
    void widePictureIsScaledToFit() {
        FakeSource source;
        source.picture = QImage(2000, 300, QImage::Format_RGB32);
        source.picture.fill(Qt::black);
        QVERIFY(PrintSnapshot(source));
        const QImage page = RenderPage(PdfPath(), Folder());
        QVERIFY(!page.isNull());
        // For example, on a 794-wide page with an origin of 10, the width is 774, the height is
        // 300 * 774 / 2000 = 116, and the middle row is 68.
        const int width = page.width() - 2 * kPrintOrigin;
        const int height = 300 * width / 2000;
        const int middle = kPrintOrigin + height / 2;
        // The left edge is exact. At the right and bottom edges, dark is checked two pixels inside
        // and white one pixel beyond, allowing for rounding and for the pixel pdftoppm paints at
        // an image's edge.
        QVERIFY(!Dark(page, kPrintOrigin - 1, middle) && Dark(page, kPrintOrigin, middle));
        QVERIFY(Dark(page, kPrintOrigin + width - 2, middle) &&
                !Dark(page, kPrintOrigin + width + 1, middle));
        QVERIFY(Dark(page, 100, kPrintOrigin + height - 2) && !Dark(page, 100, kPrintOrigin + height + 1));
        const std::vector<Word> words = PageWords(PdfPath());
        QVERIFY(!words.empty());
        QCOMPARE(words.front().text, "[CH07]");
        QVERIFY2(qAbs(words.front().top - (kPrintOrigin + height + kPrintCaptionGap)) <= 1.5,
                 qPrintable(QString::number(words.front().top)));
        QCOMPARE(FolderEntries(TempDir()), QStringList());
    }

    // Whatever fails, nothing is printed, nothing is said, and the temporary picture is gone.
    void failuresLeaveNothingBehind_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<int>("printer");
        QTest::addColumn<int>("snapshot");
        QTest::addColumn<bool>("snapshotTaken");
        QTest::addColumn<bool>("printed");
        const int picture = int(Snapshot::Picture), garbage = int(Snapshot::Garbage),
                  failed = int(Snapshot::GarbageAndFail);
        const int pdf = int(Printer::Pdf), none = int(Printer::None), unwritable = int(Printer::Unwritable);
        // Only an unwritable PDF, a failed snapshot or an unreadable snapshot get as far as taking
        // a snapshot. A hidden pane, a missing time and a missing printer stop before it.
        QTest::newRow("printed") << true << true << pdf << picture << true << true;
        QTest::newRow("pane hidden") << false << true << pdf << picture << false << false;
        QTest::newRow("no picture time") << true << false << pdf << picture << false << false;
        QTest::newRow("no default printer") << true << true << none << picture << false << false;
        QTest::newRow("document does not start") << true << true << unwritable << picture << true << false;
        QTest::newRow("snapshot fails") << true << true << pdf << failed << true << false;
        QTest::newRow("snapshot unreadable") << true << true << pdf << garbage << true << false;
    }
    void failuresLeaveNothingBehind() {
        QFETCH(bool, visible);
        QFETCH(bool, hasTime);
        QFETCH(int, printer);
        QFETCH(int, snapshot);
        QFETCH(bool, snapshotTaken);
        QFETCH(bool, printed);
        // Environment changes made for this row only.
        test::ScopedEnv env;
        if (Printer(printer) == Printer::Unwritable)
            env.Set(kPrintToVariable, Folder().toStdString() + "/missing-folder/print.pdf");
        if (Printer(printer) == Printer::None) {
            // The print server is a socket that does not exist: no printer, no default one.
            env.Set(kPrintToVariable, std::nullopt);
            env.Set("CUPS_SERVER", Folder().toStdString() + "/no-cups.sock");
            env.Set("HOME", Folder().toStdString());  // no lpoptions of the user's naming a default
            // Either variable could name a destination and bypass the missing server.
            for (const char* name : {"PRINTER", "LPDEST"}) env.Set(name, std::nullopt);
        }
        FakeSource source;
        source.visible = visible;
        source.hasTime = hasTime;
        source.snapshot = Snapshot(snapshot);
        source.picture = QImage(64, 48, QImage::Format_RGB32);
        source.picture.fill(Qt::darkGreen);

        QCOMPARE(PrintSnapshot(source), printed);
        QCOMPARE(!source.written.empty(), snapshotTaken);
        // Because init removed the PDF, its existence shows that this row printed.
        QCOMPARE(QFile::exists(PdfPath()), printed);
        for (const std::string& path : source.written) {
            // Snapshots go to TMPDIR as .bmp files.
            QVERIFY(QString::fromStdString(path).startsWith(TempDir() + '/'));
            QVERIFY(path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0);
        }
        // Whatever path was taken, the temporary snapshot must be gone.
        QCOMPARE(FolderEntries(TempDir()), QStringList());
    }

private:
    QString Folder() const { return QString::fromStdString(folder_.Path().string()); }
    QString TempDir() const { return Folder() + "/tmp"; }
    QString PdfPath() const { return Folder() + "/print.pdf"; }

    // Holds the temporary folder, the PDF and the rendered page images.
    test::TempFolder folder_{"kestrel-printing"};
    test::GeneratedArchive archive_{"kestrel-printing-archive"};
    // Cache folder beneath the archive's root.
    test::CacheHome cache_{archive_.Root() / "cache"};
    test::ScopedEnv env_;
};

// Qt Test's generated main; the moc include that follows is needed because TstPrinting, a Q_OBJECT
// class, is declared in this .cpp file.
QTEST_MAIN(TstPrinting)
#include "tst_printing.moc"
