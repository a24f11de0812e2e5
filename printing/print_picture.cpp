#include "print_picture.h"

#include <QFontMetricsF>
#include <QMarginsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kestrel {

namespace {

int ToDevice(int64_t units, int dpi) { return static_cast<int>(units * dpi / kPrintUnitsPerInch); }

}  // namespace

QString PrintCaption(const std::string& channelName, const SystemTime& time) {
    return QStringLiteral("[%1] %2-%3-%4 %5:%6:%7")
        .arg(QString::fromStdString(channelName))
        .arg(time.year, 4, 10, QLatin1Char('0'))
        .arg(time.month, 2, 10, QLatin1Char('0'))
        .arg(time.day, 2, 10, QLatin1Char('0'))
        .arg(time.hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute, 2, 10, QLatin1Char('0'))
        .arg(time.second, 2, 10, QLatin1Char('0'));
}

PrintPlacement PlacePrint(QSize pictureSize, QSize printable, int dpiX, int dpiY, int captionUnits) {
    int64_t width = std::max(pictureSize.width(), 1);
    int64_t height = std::max(pictureSize.height(), 1);
    if (dpiX > 0 && dpiY > 0) {
        // The room left for the picture once the margins and the caption are taken off the page.
        const int64_t roomX = int64_t(printable.width()) * kPrintUnitsPerInch / dpiX - 2 * kPrintOrigin;
        const int64_t roomY = int64_t(printable.height()) * kPrintUnitsPerInch / dpiY - 2 * kPrintOrigin -
                              kPrintCaptionGap - std::max(captionUnits, 0);
        if (roomX > 0 && roomY > 0 && (width > roomX || height > roomY)) {
            // The side that overflows more decides the scale; the other follows it.
            if (width * roomY >= height * roomX) {
                height = std::max<int64_t>(height * roomX / width, 1);
                width = roomX;
            } else {
                width = std::max<int64_t>(width * roomY / height, 1);
                height = roomY;
            }
        }
    }
    PrintPlacement placement;
    placement.picture = QRect(ToDevice(kPrintOrigin, dpiX), ToDevice(kPrintOrigin, dpiY),
                              ToDevice(width, dpiX), ToDevice(height, dpiY));
    placement.captionTop =
        QPoint(ToDevice(kPrintOrigin, dpiX), ToDevice(kPrintOrigin + height + kPrintCaptionGap, dpiY));
    return placement;
}

std::unique_ptr<QPrinter> OpenPrinter() {
    const QByteArray target = qgetenv(kPrintToVariable);
    if (!target.isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QFile::decodeName(target));
        // Geometry measured from the sheet's corner.
        printer->setFullPage(true);
        printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        return printer;
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return nullptr;
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid()) return nullptr;
    return printer;
}

bool PrintPicture(QPrinter& printer, const QImage& picture, const QString& caption) {
    if (picture.isNull()) return false;
    printer.setDocName(QString::fromLatin1(kPrintDocumentName));
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);

    const int dpiX = printer.logicalDpiX();
    const int dpiY = printer.logicalDpiY();
    if (dpiX <= 0 || dpiY <= 0) return false;
    // The caption's font, sized in page units: a printer painter's default font would be sized for the
    // printer's own resolution.
    QFont font;
    font.setPixelSize(std::max(ToDevice(kPrintCaptionFont, dpiY), 1));
    const QFontMetricsF metrics(font, &printer);
    const int captionUnits =
        caption.isEmpty() ? 0 : static_cast<int>(std::ceil(metrics.height() * kPrintUnitsPerInch / dpiY));
    const PrintPlacement placement =
        PlacePrint(picture.size(), QSize(printer.width(), printer.height()), dpiX, dpiY, captionUnits);

    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // A picture at its own size maps whole pixels onto whole units; only a reduced one is smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          placement.picture.width() < ToDevice(picture.width(), dpiX));
    painter.drawImage(placement.picture, picture);
    if (!caption.isEmpty()) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The caption is placed by its top; drawText places the baseline.
        painter.drawText(QPointF(placement.captionTop) + QPointF(0, metrics.ascent()), caption);
    }
    return painter.end();
}

}  // namespace kestrel
