// Image references, picture loading and regions from masks.
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "skin_button.h"
#include "skin_image.h"

using namespace kestrel;

// initTestCase builds a picture tree in a temporary folder and makes it the current directory;
// cleanupTestCase restores the previous one.
class TstSkinImage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void splitReference_data();
    void splitReference();
    void loadSkinImage_data();
    void loadSkinImage();
    void jpegLoadsUprightAtNaturalSize();
    void pictureFileOptions();
    void declaredSizeOverTheBoundIsRefused_data();
    void declaredSizeOverTheBoundIsRefused();
    void regionOfTwoRunsPerRow();
    void regionOfManyRunsIsTheirUnion();
    void allKeyColourMaskHidesAndTakesNoClicks();
    void maskedThumbShowsBackgroundOutsideRegion();

private:
    QTemporaryDir dir_;
    // Current directory at start, restored in cleanupTestCase, since relative #File paths resolve
    // against the current directory.
    QString savedCurrent_;
};

namespace {

// Regions compared as pixel sets (Qt keeps the rectangles it was built from).
bool SameArea(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

// A solid colour picture in RGB32, so every pixel compares equal and its top-left pixel gives the
// key colour of masks.
QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

}  // namespace

void TstSkinImage::initTestCase() {
    QVERIFY(dir_.isValid());
    QDir root(dir_.path());
    // res/id and res/name serve #ID and #Name references under the root passed to LoadSkinImage;
    // skin.player serves #File paths relative to dir_.
    QVERIFY(root.mkpath("res/id") && root.mkpath("res/name") && root.mkpath("skin.player"));
    // A 13 x 7 picture for ID 130; its size identifies it in loadSkinImage.
    QVERIFY(Solid(13, 7, Qt::green).save(dir_.filePath("res/id/130.bmp")));
    QVERIFY(Solid(5, 5, Qt::yellow).save(dir_.filePath("res/name/SKIN_PLAY.png")));
    QVERIFY(Solid(9, 4, Qt::red).save(dir_.filePath("skin.player/back.bmp")));
    // A JPEG behind a .bmp name: the content decides the decoder, as for any picture file.
    QVERIFY(Solid(6, 6, Qt::blue).save(dir_.filePath("skin.player/photo.bmp"), "JPEG"));
    // A file with text content, to check that an undecodable picture fails.
    QFile bad(dir_.filePath("skin.player/broken.bmp"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    savedCurrent_ = QDir::currentPath();
    // From here on relative #File paths resolve inside dir_.
    QDir::setCurrent(dir_.path());
}

void TstSkinImage::cleanupTestCase() { QDir::setCurrent(savedCurrent_); }

// Each row gives text, the number of fields to read, and the expected kind and values. The kind
// comes from the first field, in any case. Exactly valueCount fields follow, each counted only if
// a bar closes it. Missing ones are empty, extra ones ignored, and a field of 256 or more
// characters reads as empty but keeps its place.
void TstSkinImage::splitReference_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("valueCount");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("values");
    const int id = int(ImageKind::Id), file = int(ImageKind::File), none = int(ImageKind::None);
    QTest::newRow("id") << "#ID|130|" << 1 << id << QStringList{"130"};
    QTest::newRow("no closing bar") << "#ID|130" << 1 << id << QStringList{""};
    QTest::newRow("kind any case") << "#id|130|" << 1 << id << QStringList{"130"};
    QTest::newRow("extra fields ignored") << "#FILE|a.bmp|b.bmp|" << 1 << file << QStringList{"a.bmp"};
    QTest::newRow("empty path") << "#File||" << 1 << file << QStringList{""};
    QTest::newRow("too short") << "#" << 1 << none << QStringList{""};
    QTest::newRow("empty text") << "" << 1 << none << QStringList{""};
    // The first character is not required to be '#': "||x|" has an empty kind, hence None, yet its
    // value is still read.
    QTest::newRow("scan starts at second character") << "||x|" << 1 << none << QStringList{"x"};
    QTest::newRow("unknown kind") << "#Res|1|" << 1 << none << QStringList{"1"};
    QTest::newRow("multi-state") << "#File|n.bmp|h.bmp|p.bmp|d.bmp|m.bmp|" << 5 << file
                                 << QStringList{"n.bmp", "h.bmp", "p.bmp", "d.bmp", "m.bmp"};
    QTest::newRow("multi-state empty fields")
        << "#File|n.bmp|||||" << 5 << file << QStringList{"n.bmp", "", "", "", ""};
    QTest::newRow("multi-state missing fields")
        << "#ID|120|0|" << 5 << id << QStringList{"120", "0", "", "", ""};
    // 256 characters is the first length that is cleared; 255 is kept whole.
    QTest::newRow("field of 256 characters")
        << "#File|" + QString(256, 'a') + "|b|" << 1 << file << QStringList{""};
    QTest::newRow("field of 255 characters")
        << "#File|" + QString(255, 'a') + "|" << 1 << file << QStringList{QString(255, 'a')};
    QTest::newRow("long field keeps its place")
        << "#File|n|" + QString(300, 'h') + "|p||m|" << 5 << file << QStringList{"n", "", "p", "", "m"};
}

void TstSkinImage::splitReference() {
    QFETCH(QString, text);
    QFETCH(int, valueCount);
    QFETCH(int, kind);
    QFETCH(QStringList, values);
    // In every row the result holds valueCount values, even for empty or malformed text.
    const ImageReference ref = ImageReference::parse(text, valueCount);
    QCOMPARE(int(ref.kind), kind);
    QCOMPARE(ref.values, values);
}

// Each row gives a reference, the root for #ID and #Name, and the size expected, or an invalid
// QSize when nothing must load.
void TstSkinImage::loadSkinImage_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QSize>("size");  // invalid: no picture
    const QString res = dir_.filePath("res");
    QTest::newRow("#ID|130|") << "#ID|130|" << res << QSize(13, 7);
    QTest::newRow("#ID|130 without closing bar") << "#ID|130" << res << QSize();
    QTest::newRow("#id|130| any case") << "#id|130|" << res << QSize(13, 7);
    // 65666 - 65536 = 130, so the ID cut to 16 bits finds res/id/130.bmp and loads 13 x 7.
    QTest::newRow("#ID|65666| cut to 16 bits") << "#ID|65666|" << res << QSize(13, 7);
    QTest::newRow("#ID|0|") << "#ID|0|" << res << QSize();
    QTest::newRow("#ID|abc| reads 0") << "#ID|abc|" << res << QSize();
    QTest::newRow("#ID|131| missing") << "#ID|131|" << res << QSize();
    // Names match in any case: skin_play finds SKIN_PLAY.png.
    QTest::newRow("#Name any case") << "#Name|skin_play|" << res << QSize(5, 5);
    QTest::newRow("#Name empty") << "#Name||" << res << QSize();
    // Backslashes work as separators, and the path is taken relative to the current directory, not
    // to the root.
    QTest::newRow("#File relative with backslashes")
        << "#File|.\\skin.player\\back.bmp|" << res << QSize(9, 4);
    // The file holds JPEG data under a .bmp name and still loads as 6 x 6.
    QTest::newRow("#FILE jpeg content") << "#FILE|skin.player/photo.bmp|" << res << QSize(6, 6);
    QTest::newRow("#File||") << "#File||" << res << QSize();
    QTest::newRow("#File missing") << "#File|skin.player/none.bmp|" << res << QSize();
    QTest::newRow("#File undecodable") << "#File|skin.player/broken.bmp|" << res << QSize();
    QTest::newRow("unknown kind") << "#Bitmap|130|" << res << QSize();
    // The same kinds of reference against a Qt resource root find 4 x 2 pictures there, so the
    // root decides where lookups go.
    QTest::newRow("Qt resource by number") << "#ID|131|"
                                           << ":/skin-test" << QSize(4, 2);
    QTest::newRow("Qt resource by name") << "#NAME|SKIN_PLAY|"
                                         << ":/skin-test" << QSize(4, 2);
    QTest::newRow("other root has no 130") << "#ID|130|"
                                           << ":/skin-test" << QSize();
}

void TstSkinImage::loadSkinImage() {
    QFETCH(QString, reference);
    QFETCH(QString, root);
    QFETCH(QSize, size);
    // The output starts as a 1 x 1 white picture so a failed load must clear it rather than leave
    // the old picture in place.
    QImage image = Solid(1, 1, Qt::white);  // a reload first releases what the object held
    const bool ok = LoadSkinImage(reference, &image, root);
    QCOMPARE(ok, size.isValid());
    QCOMPARE(image.isNull(), !size.isValid());
    if (ok) QCOMPARE(image.size(), size);
    // A null output pointer fails even when the reference would load.
    QVERIFY(!LoadSkinImage(reference, nullptr, root));
}

// A 640 x 480 JPEG, red in its top 120 rows and blue below. Loaded upright with 0, 0 it keeps its
// pixel size despite the stored resolution, and its top stays red. Thresholds rather than exact
// colours are used because JPEG is lossy.
void TstSkinImage::jpegLoadsUprightAtNaturalSize() {
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QPainter(&picture).fillRect(0, 0, 640, 120, Qt::red);
    picture.setDotsPerMeterX(3780);  // 96 dots per inch
    picture.setDotsPerMeterY(3780);
    QVERIFY(picture.save(dir_.filePath("big.jpg"), "JPEG", 95));
    QImage loaded;
    QVERIFY(LoadPictureFile(dir_.filePath("big.jpg"), &loaded, true, 0, 0));
    QCOMPARE(loaded.size(), QSize(640, 480));
    QVERIFY(qRed(loaded.pixel(320, 10)) > 200 && qBlue(loaded.pixel(320, 10)) < 60);
    QVERIFY(qBlue(loaded.pixel(320, 470)) > 200 && qRed(loaded.pixel(320, 470)) < 60);
}

// Exercises the upright flag and requested size of LoadPictureFile on an 8 x 8 PNG red in its top
// two rows.
void TstSkinImage::pictureFileOptions() {
    QImage picture = Solid(8, 8, Qt::blue);
    QPainter(&picture).fillRect(0, 0, 8, 2, Qt::red);
    QVERIFY(picture.save(dir_.filePath("p.png")));
    QImage loaded;
    QVERIFY(LoadPictureFile(dir_.filePath("p.png"), &loaded, false, 0, 0));
    // Without upright the rows come back bottom to top, so source row 0 ends up at row 7.
    QCOMPARE(loaded.pixel(0, 7), qRgb(255, 0, 0));  // not upright: upside down
    // A request of 16 x 4 scales the picture to that size.
    QVERIFY(LoadPictureFile(dir_.filePath("p.png"), &loaded, true, 16, 4));
    QCOMPARE(loaded.size(), QSize(16, 4));
    // An empty path and a null output both fail.
    QVERIFY(!LoadPictureFile(QString(), &loaded, true, 0, 0));
    QVERIFY(!LoadPictureFile(dir_.filePath("p.png"), nullptr, true, 0, 0));
}

namespace {

// Appends the low size bytes of value, least significant first unless bigEndian; 0x0102 with size
// 2 gives bytes 02 01, or 01 02 big-endian.
void PutNumber(QByteArray& bytes, quint32 value, int size, bool bigEndian) {
    for (int i = 0; i < size; ++i) bytes.append(char((value >> (8 * (bigEndian ? size - 1 - i : i))) & 0xFF));
}

// A 24-bit BMP whose header declares width x height pixels, with a body of 16 bytes.
QByteArray BmpDeclaring(quint32 width, quint32 height) {
    QByteArray bytes("BM");
    // The header numbers follow the BM mark little-endian, width and height last of these six. The
    // 16-byte body is far smaller than the declared size, so only the header can cause the
    // refusal.
    for (quint32 v : {70u, 0u, 54u, 40u, width, height}) PutNumber(bytes, v, 4, false);
    PutNumber(bytes, 1, 2, false);
    PutNumber(bytes, 24, 2, false);
    bytes.append(24, '\0');
    bytes.append(16, '\x55');
    return bytes;
}

quint32 Crc32(const QByteArray& bytes) {
    // Bitwise CRC-32 as carried by PNG chunks. 0u - (crc & 1u) is all ones when the low bit is set
    // and zero otherwise, so the polynomial is XORed in only then, without a branch.
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header chunk declares width x height RGB pixels, with a few bytes of picture data.
QByteArray PngDeclaring(quint32 width, quint32 height) {
    // A chunk is its data length, type, data and a CRC over type and data, with numbers big-endian
    // as PNG requires.
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out;
        PutNumber(out, quint32(data.size()), 4, true);
        out += type + data;
        PutNumber(out, Crc32(type + data), 4, true);
        return out;
    };
    QByteArray header;
    PutNumber(header, width, 4, true);
    PutNumber(header, height, 4, true);
    header.append("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", {});
}

}  // namespace

// A picture whose header declares more than the skin bound is refused from its header alone, whatever
// the loading path; so is a requested size past the bound.
void TstSkinImage::declaredSizeOverTheBoundIsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("requested");
    // An invalid QSize passes -1, -1 as the requested size; only the last row asks for a size.
    QTest::newRow("bmp 100000 x 100000") << BmpDeclaring(100000, 100000) << QSize();
    QTest::newRow("png 100000 x 100000") << PngDeclaring(100000, 100000) << QSize();
    QTest::newRow("png side past the bound") << PngDeclaring(kSkinPictureSideMax + 1, 1) << QSize();
    // At full width the height is one more than the largest that fits, so side × (pixels / side +
    // 1) exceeds the pixel bound while the side itself stays within its bound.
    QTest::newRow("png area past the bound")
        << PngDeclaring(kSkinPictureSideMax, kSkinPicturePixelsMax / kSkinPictureSideMax + 1) << QSize();
    // 0u - 100000u wraps to 2^32 - 100000, the bit pattern of -100000 in the signed height field,
    // so the magnitude 100000 is what must be refused.
    QTest::newRow("bmp negative height") << BmpDeclaring(100000, 0u - 100000u) << QSize();
    QImage small = Solid(4, 4, Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && small.save(&buffer, "PNG"));
    // A valid 4 x 4 PNG whose only fault is the 100000 x 100000 request.
    QTest::newRow("scaled past the bound") << png << QSize(100000, 100000);
}

void TstSkinImage::declaredSizeOverTheBoundIsRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, requested);
    QFile file(dir_.filePath("declared.img"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    file.close();
    // Starts non-null so the test can see a refusal clear it.
    QImage loaded = Solid(2, 2, Qt::red);
    QVERIFY(!LoadPictureFile(file.fileName(), &loaded, true, requested.width(), requested.height()));
    QVERIFY(loaded.isNull());
    // LoadSkinImage takes no requested size, so only the rows without one apply to it.
    if (!requested.isValid())
        QVERIFY(!LoadSkinImage(QStringLiteral("#File|") + file.fileName() + QStringLiteral("|"), &loaded));
}

// The top-left pixel sets the key colour. The white columns at x 0 and 50 are cut out, leaving two
// runs per row: x 1 to 49 and 51 to 99.
void TstSkinImage::regionOfTwoRunsPerRow() {
    QImage mask = Solid(100, 100, Qt::black);
    QPainter p(&mask);
    p.fillRect(0, 0, 1, 100, Qt::white);  // x = 0 holds the key colour (top-left pixel)
    p.fillRect(50, 0, 1, 100, Qt::white);
    p.end();
    const QRegion region = RegionFromBitmap(mask);
    QVERIFY(SameArea(region, QRegion(1, 0, 49, 100).united(QRegion(51, 0, 49, 100))));
    QVERIFY(!region.contains(QPoint(0, 0)) && !region.contains(QPoint(50, 99)));
    QVERIFY(region.contains(QPoint(1, 0)) && region.contains(QPoint(99, 99)));
}

void TstSkinImage::regionOfManyRunsIsTheirUnion() {
    // 3000+ runs: every row alternates runs of pseudo-random length; the key colour differs from the
    // other pixels only in blue, and a pixel differing only in alpha still counts as key colour.
    QImage mask(150, 60, QImage::Format_ARGB32);
    const QRgb key = qRgba(10, 20, 30, 255);
    mask.fill(key);
    QRegion expected;
    quint32 seed = 12345;
    int runs = 0;
    for (int y = 0; y < mask.height(); ++y) {
        int x = y == 0 ? 1 : 0;  // keep the top-left pixel key-coloured
        while (x < mask.width()) {
            // A fixed linear congruential generator seeded with 12345, so the layout is the same
            // on every run; len is 1 to 3.
            seed = seed * 1103515245u + 12345u;
            const int len = 1 + int((seed >> 16) % 3);
            const int end = std::min<int>(x + len, mask.width());
            for (int i = x; i < end; ++i) mask.setPixel(i, y, qRgba(10, 20, 31, 255));
            expected += QRect(x, y, end - x, 1);
            ++runs;
            x = end + 1;  // one key pixel between runs
            // The gap pixel has the key's colour with alpha 0, so alpha must not decide key
            // colour; a run ending at the right edge needs no gap.
            if (x < mask.width()) mask.setPixel(x - 1, y, qRgba(10, 20, 30, 0));
        }
    }
    // An average run of 2 plus its gap gives about 150 / 3 = 50 runs per row. Over 60 rows that is
    // about 3000 runs.
    QVERIFY(runs > 2000);
    QVERIFY(SameArea(RegionFromBitmap(mask), expected));
}

void TstSkinImage::allKeyColourMaskHidesAndTakesNoClicks() {
    // A picture all in its own key colour gives no region, and so does a null picture.
    QVERIFY(RegionFromBitmap(Solid(20, 20, Qt::magenta)).isEmpty());
    QVERIFY(RegionFromBitmap(QImage()).isEmpty());

    Solid(20, 20, Qt::gray).save(dir_.filePath("n.bmp"));
    Solid(20, 20, Qt::magenta).save(dir_.filePath("allkey.bmp"));
    QWidget parent;
    parent.resize(60, 60);
    SkinButton button(&parent, 1012);
    // A normal picture and an all-key mask, with empty hover, pressed and disabled fields.
    const QString ref = "#File|" + dir_.filePath("n.bmp") + "||||" + dir_.filePath("allkey.bmp") + "|";
    QVERIFY(button.setButtonImages(ref));
    button.move(10, 10);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy commands(&button, &SkinButton::command);
    // 10,10 of the button is 20,20 of the parent, which childAt checks next.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(commands.count(), 0);
    QCOMPARE(parent.childAt(20, 20), nullptr);  // the window system finds nothing there either
    QVERIFY(!button.mask().isEmpty());          // a mask outside the widget, not "no mask"
    button.resize(30, 30);
    // After growing to 30 x 30 the mask still covers none of the button.
    QVERIFY(!button.mask().intersects(button.rect()));

    // Any widget keeps its shape through resizes until it is made rectangular again.
    QWidget shaped(&parent);
    shaped.resize(20, 20);
    // ApplyRegion sets a mask that stays through resizes until ApplyRegion replaces it or
    // ClearRegion removes it.
    ApplyRegion(&shaped, QRegion(2, 2, 5, 5));
    shaped.resize(40, 40);
    QCOMPARE(shaped.mask(), QRegion(2, 2, 5, 5));
    ApplyRegion(&shaped, QRegion(0, 0, 3, 3));  // shaping again replaces the region
    shaped.resize(10, 10);
    QCOMPARE(shaped.mask(), QRegion(0, 0, 3, 3));
    ClearRegion(&shaped);
    shaped.resize(12, 12);
    QVERIFY(shaped.mask().isEmpty());
}

void TstSkinImage::maskedThumbShowsBackgroundOutsideRegion() {
    // White is the key colour at the top-left, so only the black 6 x 6 square at 2,2 is kept
    // visible.
    QImage mask = Solid(10, 10, Qt::white);
    QPainter(&mask).fillRect(2, 2, 6, 6, Qt::black);
    const QImage thumb = PrepareMaskedThumb(Solid(10, 10, Qt::red), mask);
    QImage canvas = Solid(10, 10, Qt::green);
    // Drawn over green, the thumb lets the canvas through outside the square and shows red inside
    // it.
    QPainter(&canvas).drawImage(0, 0, thumb);
    QCOMPARE(canvas.pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(canvas.pixel(5, 5), qRgb(255, 0, 0));
    // Without a mask the thumb comes back unmasked.
    QCOMPARE(PrepareMaskedThumb(Solid(3, 3, Qt::red), QImage()).pixel(0, 0), qRgb(255, 0, 0));
}

QTEST_MAIN(TstSkinImage)
#include "test_skin_image.moc"
