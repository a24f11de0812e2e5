/*
 * Loads skin pictures and turns mask pictures into widget shapes. A reference is split by
 * SplitReferenceFields and classified by ImageReference::parse. LoadImageValue then searches the
 * resource root for #ID and #Name values and hands #File values to LoadPictureFile. Both paths
 * decode through DecodePicture, which refuses oversized headers and flattens the result to opaque
 * RGB32. ApplyRegion keeps a shape on a widget through a RegionKeeper child, found by its object
 * name, which sets the mask again after each resize until ClearRegion deletes the keeper.
 */
#include "skin_image.h"

#include <QBitmap>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

namespace kestrel {

bool SkinPictureSizeAllowed(int width, int height) {
    // The product is taken in 64 bits. A 8192×8192 picture passes the side test but has 67,108,864
    // pixels, above the 33,554,432 allowed, so it is refused.
    return width > 0 && height > 0 && width <= kSkinPictureSideMax && height <= kSkinPictureSideMax &&
           qint64{width} * height <= kSkinPicturePixelsMax;
}

QStringList SplitReferenceFields(QStringView text, int maxFields) {
    QStringList fields;
    if (text.size() < 2) return fields;
    qsizetype start = 0;
    // Because the scan starts at index 1, a '|' in the first position does not end a field. For
    // "#ID|12|" the fields are "#ID" and "12".
    for (qsizetype i = 1; i < text.size() && fields.size() < maxFields; ++i) {
        if (text[i] != u'|') continue;
        const QStringView field = text.mid(start, i - start);
        // Length in characters, so a field of multi-byte text is judged like one of plain text.
        const bool tooLong = field.toString().toUcs4().size() >= kReferenceFieldLimit;
        // A field that is too long is replaced by an empty string, not dropped, so the fields
        // after it keep their positions.
        fields.append(tooLong ? QString() : field.toString());
        start = i + 1;
    }
    return fields;
}

ImageReference ImageReference::parse(QStringView text, int valueCount) {
    // One field for the kind plus valueCount value fields.
    const QStringList fields = SplitReferenceFields(text, valueCount + 1);
    ImageReference ref;
    if (!fields.isEmpty()) {
        const QString& kind = fields.front();
        // An unrecognised kind stays ImageKind::None, which LoadImageValue turns into no picture.
        if (kind.compare(u"#ID", Qt::CaseInsensitive) == 0)
            ref.kind = ImageKind::Id;
        else if (kind.compare(u"#Name", Qt::CaseInsensitive) == 0)
            ref.kind = ImageKind::Name;
        else if (kind.compare(u"#File", Qt::CaseInsensitive) == 0)
            ref.kind = ImageKind::File;
    }
    // Missing values are padded with empty strings, so values.front() exists whenever valueCount
    // is at least 1.
    for (int i = 1; i <= valueCount; ++i) ref.values.append(i < fields.size() ? fields[i] : QString());
    return ref;
}

uint16_t ResourceNumber(QStringView value) {
    qsizetype i = 0;
    while (i < value.size() && value[i].isSpace()) ++i;
    bool negative = false;
    // The digits accumulate modulo 2^32 and a minus sign negates the total. "-1" gives 65535,
    // "70000" gives 4464, and "65536" gives 0.
    if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
    uint32_t n = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i)
        n = n * 10 + static_cast<uint32_t>(value[i].unicode() - u'0');
    if (negative) n = 0u - n;
    return static_cast<uint16_t>(n & 0xFFFFu);
}

namespace {

// Decodes picture bytes into an opaque RGB32 image (a screen bitmap has no alpha).
QImage DecodePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // The header's size first: a damaged or hostile file may declare a size that would not fit in memory.
    // A format that cannot tell its size before decoding stays under Qt's own allocation limit.
    const QSize declared = reader.size();
    // An invalid declared size, from a format that cannot report its size before decoding, skips
    // this test.
    if (declared.isValid() && !SkinPictureSizeAllowed(declared.width(), declared.height())) return {};
    QImage picture = reader.read();
    // Checked again after decoding, which also covers formats that did not declare a size.
    if (picture.isNull() || !SkinPictureSizeAllowed(picture.width(), picture.height())) return {};
    if (picture.hasAlphaChannel()) {
        // Transparent pixels show black, like a picture rendered onto a fresh black bitmap.
        QImage opaque(picture.size(), QImage::Format_RGB32);
        opaque.fill(Qt::black);
        QPainter p(&opaque);
        p.drawImage(0, 0, picture);
        return opaque;
    }
    return picture.convertToFormat(QImage::Format_RGB32);
}

QImage LoadResourceBitmap(QStringView root, ImageKind kind, const QString& value) {
    QString wanted;
    if (kind == ImageKind::Id) {
        const uint16_t number = ResourceNumber(value);
        // A number that reduces to 0, such as "65536" or a value with no digits, loads nothing.
        if (number == 0) return {};
        wanted = QString::number(number);
    } else {
        wanted = value;
    }
    if (wanted.isEmpty()) return {};
    // The folder is ROOT/id or ROOT/name. Because QString::number writes no leading zeros, the
    // file "012.bmp" does not match ID 12.
    const QDir dir(root.toString() +
                   (kind == ImageKind::Id ? QStringLiteral("/id") : QStringLiteral("/name")));
    for (const QString& entry : dir.entryList(QDir::Files)) {
        const qsizetype dot = entry.lastIndexOf(u'.');
        // The base name is everything before the last dot: "a.b.png" gives "a.b", and a name
        // without a dot is used whole.
        const QStringView base = dot < 0 ? QStringView(entry) : QStringView(entry).left(dot);
        if (base.compare(wanted, Qt::CaseInsensitive) != 0) continue;
        QFile file(dir.filePath(entry));
        // The first file whose base name matches ends the search, even when opening it fails.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return DecodePicture(file.readAll());
    }
    return {};
}

}  // namespace

bool LoadPictureFile(const QString& path, QImage* image, bool upright, int width, int height) {
    if (!image || path.isEmpty()) return false;
    *image = QImage();
    QString local = path;
    local.replace(u'\\', u'/');
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QImage picture = DecodePicture(file.readAll());
    if (picture.isNull()) return false;
    // A width or height of 0 or less keeps the decoded side. The target size is checked again
    // because the scaled size may exceed the limits.
    const QSize size(width > 0 ? width : picture.width(), height > 0 ? height : picture.height());
    if (!SkinPictureSizeAllowed(size.width(), size.height())) return false;
    if (size != picture.size())
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Flips the rows top to bottom.
    if (!upright) picture = picture.mirrored(false, true);
    *image = picture.convertToFormat(QImage::Format_RGB32);
    return !image->isNull();
}

bool LoadImageValue(ImageKind kind, const QString& value, QImage* image, QStringView resourceRoot) {
    if (!image) return false;
    *image = QImage();
    switch (kind) {
        case ImageKind::Id:
        case ImageKind::Name:
            *image = LoadResourceBitmap(resourceRoot, kind, value);
            break;
        case ImageKind::File:
            // A #File value is loaded upright at its natural size.
            return LoadPictureFile(value, image, true, 0, 0);
        case ImageKind::None:
            break;
    }
    return !image->isNull();
}

bool LoadSkinImage(QStringView reference, QImage* image, QStringView resourceRoot) {
    if (!image) return false;
    *image = QImage();
    const ImageReference ref = ImageReference::parse(reference, 1);
    return LoadImageValue(ref.kind, ref.values.front(), image, resourceRoot);
}

QRegion RegionFromBitmap(const QImage& mask) {
    if (mask.isNull()) return {};
    const QImage rgb = mask.convertToFormat(QImage::Format_RGB32);
    // Alpha is forced opaque so the key compares equal to RGB32 pixels of the same colour.
    const QRgb key = rgb.pixel(0, 0) | 0xFF000000u;
    // createMaskFromColor clears the bits of key-coloured pixels (MaskInColor) and sets the others; the
    // bitmap's 1-pixels, row by row, are exactly the runs of non-key pixels.
    const QImage bits = rgb.createMaskFromColor(key, Qt::MaskInColor);
    return QRegion(QBitmap::fromImage(bits));
}

QRegion WidgetMaskFor(const QRegion& region) { return region.isEmpty() ? QRegion(-2, -2, 1, 1) : region; }

namespace {

// Child of a shaped widget that holds its region and sets it again after every resize.
class RegionKeeper : public QObject {
public:
    // As a child of the widget it is destroyed with it, and it starts filtering the widget's
    // events at once.
    explicit RegionKeeper(QWidget* widget) : QObject(widget) {
        setObjectName(QStringLiteral("kestrel_region_keeper"));
        widget->installEventFilter(this);
    }
    void apply(QWidget* widget, const QRegion& region) {
        mask_ = WidgetMaskFor(region);
        widget->clearMask();
        widget->setMask(mask_);
        widget->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returns false, so the widget still receives and handles its own resize.
        if (event->type() == QEvent::Resize) static_cast<QWidget*>(watched)->setMask(mask_);
        return false;
    }

private:
    QRegion mask_;
};

RegionKeeper* KeeperOf(QWidget* widget) {
    // Only direct children are searched, so repeated ApplyRegion calls reuse the one keeper per
    // widget.
    return widget->findChild<RegionKeeper*>(QStringLiteral("kestrel_region_keeper"),
                                            Qt::FindDirectChildrenOnly);
}

}  // namespace

void ApplyRegion(QWidget* widget, const QRegion& region) {
    if (!widget) return;
    RegionKeeper* keeper = KeeperOf(widget);
    if (!keeper) keeper = new RegionKeeper(widget);
    keeper->apply(widget, region);
}

void ClearRegion(QWidget* widget) {
    if (!widget) return;
    // Deleting the keeper removes its event filter; when there is none, deleting nullptr does
    // nothing.
    delete KeeperOf(widget);
    widget->clearMask();
}

QImage PrepareMaskedThumb(const QImage& thumb, const QImage& mask) {
    // Without a mask the thumb is returned in ARGB32 with its pixels unchanged.
    QImage out = thumb.convertToFormat(QImage::Format_ARGB32);
    if (mask.isNull() || out.isNull()) return out;
    const QRegion region = RegionFromBitmap(mask);
    QImage cut(out.size(), QImage::Format_ARGB32);
    cut.fill(Qt::transparent);
    QPainter p(&cut);
    // Drawing through the clip copies only the pixels inside the mask region; everything else
    // stays transparent.
    p.setClipRegion(region);
    p.drawImage(0, 0, out);
    return cut;
}

}  // namespace kestrel
