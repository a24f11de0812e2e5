// Skin pictures: the ImageReference syntax, loading a reference or a picture file, and the regions
// that give skinned controls their non-rectangular shapes.
#pragma once

#include <QImage>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

class QWidget;

namespace kestrel {

enum class ImageKind { None, Id, Name, File };

// A field of this many characters or more is left empty (it still occupies its place).
inline constexpr int kReferenceFieldLimit = 256;
// Value fields of the multi-state form: normal, hover, pressed, disabled, mask.
inline constexpr int kButtonImageFields = 5;

// Largest skin picture: at most this many pixels on a side and kSkinPicturePixelsMax in all (128 MiB as
// RGB32). A picture whose header declares more is refused before its pixels are allocated.
inline constexpr int kSkinPictureSideMax = 8192;
inline constexpr qint64 kSkinPicturePixelsMax = qint64{32} * 1024 * 1024;
// Whether a picture of this size is within those bounds (and not empty).
bool SkinPictureSizeAllowed(int width, int height);

// Splits "kind|value|..." into at most maxFields fields, each ended by '|'. The scan starts at the
// second character; text after the last '|' is ignored.
QStringList SplitReferenceFields(QStringView text, int maxFields);

struct ImageReference {
    ImageKind kind = ImageKind::None;
    QStringList values;  // always valueCount entries; missing ones are empty

    // valueCount 1: the single form; kButtonImageFields: the multi-state form.
    static ImageReference parse(QStringView text, int valueCount = 1);
};

// "#ID" value: its leading decimal digits (none read as 0), cut to the low 16 bits.
uint16_t ResourceNumber(QStringView value);

// Bitmap resources live under a root: ROOT/id/<number>.<ext> and ROOT/name/<name>.<ext>, names
// matched without regard to case. The player's root is ":/skin"; each control module has its own.
inline constexpr char16_t kPlayerResourceRoot[] = u":/skin";

// Loads one value of a reference; a "#ID" value of 0 is no picture.
bool LoadImageValue(ImageKind kind, const QString& value, QImage* image,
                    QStringView resourceRoot = kPlayerResourceRoot);
// Loads a single-form reference into image (cleared first). True when image now holds a picture.
bool LoadSkinImage(QStringView reference, QImage* image, QStringView resourceRoot = kPlayerResourceRoot);
// Decodes a picture file (BMP, JPEG, PNG, ...; the content decides, not the name) into an opaque
// RGB32 image. width/height 0: natural size. upright false gives the picture upside down (the rows of a
// bottom-up bitmap taken in file order). A backslash in path is a folder separator.
bool LoadPictureFile(const QString& path, QImage* image, bool upright = true, int width = 0, int height = 0);

// The pixels whose colour (red, green, blue; alpha ignored) differs from the top-left pixel's.
QRegion RegionFromBitmap(const QImage& mask);
// Shapes a widget: pixels outside region are neither drawn nor hit. An empty region hides the whole
// widget (Qt reads an empty mask as "no mask", so a mask outside the widget stands for it). The
// widget keeps the region: it is set again whenever the widget is resized.
void ApplyRegion(QWidget* widget, const QRegion& region);
// Makes the widget rectangular again.
void ClearRegion(QWidget* widget);
// The mask that ApplyRegion gives a widget for region.
QRegion WidgetMaskFor(const QRegion& region);

// The thumb drawn over a background the way the mask AND / thumb XOR pair draws it: an ARGB image
// whose pixels inside RegionFromBitmap(mask) are the thumb's, transparent elsewhere. Without a mask:
// the thumb, opaque.
QImage PrepareMaskedThumb(const QImage& thumb, const QImage& mask);

}  // namespace kestrel
