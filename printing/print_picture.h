// Printing one picture with a caption line: the page geometry in 1/96-inch units, the printer (the
// system's default one, or a PDF file named by KESTREL_PRINT_TO), and the drawing itself.
#pragma once

#include <ppi.h>

#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

class QPrinter;

namespace kestrel {

// Page geometry in units of 1/96 inch, measured from the printable area's top-left corner.
inline constexpr int kPrintUnitsPerInch = 96;
inline constexpr int kPrintOrigin = 10;       // the picture's left and top edge
inline constexpr int kPrintCaptionGap = 8;    // from the picture's bottom edge to the caption's top
inline constexpr int kPrintCaptionFont = 16;  // the caption font's pixel size (12 points)
// The print document's name, as the print queue lists it.
inline constexpr char kPrintDocumentName[] = "xprint";
// A file name here makes every print go into that PDF (zero margins) instead of to the default printer.
inline constexpr char kPrintToVariable[] = "KESTREL_PRINT_TO";

// "[<name>] yyyy-mm-dd hh:mm:ss" of the picture's time.
QString PrintCaption(const std::string& channelName, const SystemTime& time);

// Where the picture and its caption go, in device pixels of a printer with the given resolution.
struct PrintPlacement {
    QRect picture;      // the picture's target, stretched to this size
    QPoint captionTop;  // the caption line's top-left corner
};

// Places a picture of `pictureSize` pixels, one pixel per unit, at (10, 10) of a printable area of
// `printable` device pixels at `dpiX` x `dpiY`, with the caption's top 8 units below the picture and
// `captionUnits` the caption line's height. A picture that does not fit (with a margin of 10 units on
// every side and its caption below it) is scaled down to fit, keeping its aspect ratio; one that fits
// keeps its size. Units become device pixels as v * dpi / 96, truncated.
PrintPlacement PlacePrint(QSize pictureSize, QSize printable, int dpiX, int dpiY, int captionUnits);

// The printer a print goes to: the PDF file named by KESTREL_PRINT_TO (no margins), else the system's
// default printer; null when there is none.
std::unique_ptr<QPrinter> OpenPrinter();

// Prints one page: the picture and, when `caption` is not empty, the caption below it. False when the
// document did not start or nothing was drawn.
bool PrintPicture(QPrinter& printer, const QImage& picture, const QString& caption);

}  // namespace kestrel
