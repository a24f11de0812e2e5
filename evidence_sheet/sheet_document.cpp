/*
 * Builds the evidence sheet's text lines, lays its pictures out in page units and writes the PNG
 * files and the PDF. WriteEvidenceSheet saves each picture as a PNG beside the PDF, lays out the
 * picture sizes with LayOutSheet, then draws each page's header (SheetHeaderLines) and each
 * picture with its caption (SheetCaption) through a QPdfWriter into a QSaveFile. On any failure
 * RemoveAll deletes the PNGs written so far and the save file is cancelled, so the PDF's target is
 * replaced only on a successful commit.
 */
#include "sheet_document.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimeZone>
#include <cstdlib>

#include "print_picture.h"
#include "res_string.h"
#include "snapshot_naming.h"

namespace kestrel {

namespace {

constexpr int kPdfResolution = 600;  // dots per inch of the PDF's drawing
constexpr int kTitleString = 150;    // "Evidence Sheet"
constexpr int kPaneLabel = 154;
constexpr int kRecordingLabel = 155;
constexpr int kPictureLabel = 156;
constexpr int kMadeLabel = 157;
constexpr int kHostLabel = 158;
constexpr int kUserLabel = 159;

QString SheetText(int id) { return QString::fromStdString(LoadResString(id)); }

QString FileName(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// The header's height: its lines and a gap below them.
constexpr int kHeaderUnits = kPrintOrigin + kSheetHeaderLines * kSheetLineHeight + kPrintOrigin;
// Five caption lines of 20 units: 100 units below each picture.
constexpr int kCaptionUnits = kSheetCaptionLines * kSheetLineHeight;

// The login name of the real user id from the password database; the USER variable only when there
// is no entry or name.
std::string LoginName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return qEnvironmentVariable("USER").toStdString();
}

// Removes the PNGs written so far.
void RemoveAll(std::vector<SheetEntry>& entries) {
    for (SheetEntry& entry : entries) {
        // Cleared after removal, so a later RemoveAll does not remove the same path again.
        if (!entry.pictureFile.empty()) QFile::remove(QString::fromStdString(entry.pictureFile));
        entry.pictureFile.clear();
    }
}

}  // namespace

SheetHeader CurrentSheetHeader() {
    SheetHeader header;
    header.made = QDateTime::currentDateTime();
    header.host = QSysInfo::machineHostName();
    header.user = QString::fromStdString(LoginName());
    return header;
}

QStringList SheetCaption(const SheetEntry& entry) {
    QStringList lines;
    lines << PrintCaption(entry.channel, entry.time) +
                 QStringLiteral("   %1 %2").arg(SheetText(kPaneLabel)).arg(entry.pane);
    lines << SheetText(kRecordingLabel) + QStringLiteral(": ") + FileName(entry.recordPath);
    lines << QStringLiteral("SHA-256: ") + QString::fromStdString(entry.sha256);
    lines << SheetText(kPictureLabel) + QStringLiteral(": %1 (%2 x %3)")
                                            .arg(FileName(entry.pictureFile))
                                            .arg(entry.picture.width())
                                            .arg(entry.picture.height());
    return lines;
}

QStringList SheetHeaderLines(const SheetHeader& header, int page, int pages) {
    // Both views of the same instant, so the local and UTC times printed always agree.
    const QDateTime local = header.made.toLocalTime();
    const QDateTime utc = header.made.toUTC();
    QStringList lines;
    lines << SheetText(kTitleString) + QStringLiteral("   %1/%2").arg(page).arg(pages);
    // For UTC-03:30 the offset is -210 minutes; the sign is taken apart and std::abs keeps both
    // fields positive, giving "-03:30".
    const int offset = local.offsetFromUtc() / 60;  // minutes east of UTC
    const QString zone = QStringLiteral("%1%2:%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    lines << SheetText(kMadeLabel) + QStringLiteral(": ") +
                 local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + zone + QStringLiteral(" (") +
                 utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC)");
    lines << SheetText(kHostLabel) + QStringLiteral(": ") + header.host + QStringLiteral("   ") +
                 SheetText(kUserLabel) + QStringLiteral(": ") + header.user;
    return lines;
}

std::vector<SheetBlock> LayOutSheet(const std::vector<QSize>& pictures) {
    std::vector<SheetBlock> blocks;
    // The room a picture may take is the page below the header.
    const QSize room(kSheetPageWidth, kSheetPageHeight - kHeaderUnits);
    int page = 0;
    int top = kHeaderUnits;  // where the next block begins on the page
    bool pageEmpty = true;
    for (const QSize& size : pictures) {
        // Placed as a print is, at one pixel per unit: reduced only when it would not fit an empty page.
        const PrintPlacement placement =
            PlacePrint(size, room, kPrintUnitsPerInch, kPrintUnitsPerInch, kCaptionUnits);
        // A block's height is the picture with its caption top offset plus the caption.
        const int height = placement.captionTop.y() + kCaptionUnits;
        // Moves to a new page only when this page already holds a block: with top 500 and a
        // 700-unit block, 1200 plus the margin passes 1122. A block too tall for an empty page
        // stays there, as PlacePrint has reduced it.
        if (!pageEmpty && top + height + kPrintOrigin > kSheetPageHeight) {
            ++page;
            top = kHeaderUnits;
        }
        SheetBlock block;
        block.page = page;
        // PlacePrint places relative to the block's top; shifted down to where this block starts.
        block.picture = placement.picture.translated(0, top);
        block.captionTop = placement.captionTop + QPoint(0, top);
        blocks.push_back(block);
        top += height;
        pageEmpty = false;
    }
    return blocks;
}

SheetResult WriteEvidenceSheet(const QString& pdfPath, const SheetHeader& header,
                               std::vector<SheetEntry>& entries) {
    SheetResult result;
    // Cleared first, so a failure's RemoveAll removes only files written by this call.
    for (SheetEntry& entry : entries) entry.pictureFile.clear();
    // Also keeps blocks.back() below from reading an empty vector.
    if (entries.empty()) {
        result.error = QStringLiteral("no pictures");
        return result;
    }
    const std::string folder = QFileInfo(pdfPath).absolutePath().toStdString();
    for (SheetEntry& entry : entries) {
        std::string path = SnapshotPath(folder, entry.channel, entry.time);
        // The last four characters of SnapshotPath's name give way to ".png".
        path.replace(path.size() - 4, 4, ".png");
        const QImage& picture = entry.picture;
        entry.pictureFile = SaveSnapshotWithoutOverwriting(
            path, [&picture](const char* file) { return picture.save(QString::fromUtf8(file), "PNG"); });
        if (entry.pictureFile.empty()) {
            result.error = QStringLiteral("%1: cannot write the picture").arg(QString::fromStdString(path));
            RemoveAll(entries);
            return result;
        }
    }

    std::vector<QSize> sizes;
    for (const SheetEntry& entry : entries) sizes.push_back(entry.picture.size());
    const std::vector<SheetBlock> blocks = LayOutSheet(sizes);
    // Blocks come in page order, so the last block's page plus one is the page count.
    result.pages = blocks.back().page + 1;

    // QSaveFile writes a temporary file and renames it over pdfPath only on commit.
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = pdfPath + QStringLiteral(": ") + file.errorString();
        RemoveAll(entries);
        return result;
    }
    bool drawn = false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setTitle(SheetText(kTitleString));
        writer.setCreator(QStringLiteral("kestrel"));
        QPainter painter;
        if (painter.begin(&writer)) {
            // Everything below is drawn in page units.
            const double scale = double(kPdfResolution) / kPrintUnitsPerInch;
            painter.scale(scale, scale);
            // A fixed-pitch font: hashes and file names read column by column, and it has no ligatures
            // (a proportional font joins "ff" into one glyph, which a PDF reader copies as one letter).
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPixelSize(kPrintCaptionFont);
            painter.setFont(font);
            painter.setPen(Qt::black);
            const int ascent = kPrintCaptionFont;  // baseline below a line's top, within its 20 units
            auto drawLines = [&](QPoint top, const QStringList& lines) {
                for (int i = 0; i < lines.size(); ++i)
                    painter.drawText(QPointF(top.x(), top.y() + i * kSheetLineHeight + ascent), lines[i]);
            };
            int page = 0;
            drawLines(QPoint(kPrintOrigin, kPrintOrigin), SheetHeaderLines(header, 1, result.pages));
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const SheetBlock& block = blocks[i];
                // A new page starts when a block's page changes, and each page repeats the header
                // with its own number.
                if (block.page != page) {
                    writer.newPage();
                    page = block.page;
                    drawLines(QPoint(kPrintOrigin, kPrintOrigin),
                              SheetHeaderLines(header, page + 1, result.pages));
                }
                // Whole pixels onto whole units unless the picture was reduced.
                painter.setRenderHint(QPainter::SmoothPixmapTransform,
                                      block.picture.size() != entries[i].picture.size());
                painter.drawImage(block.picture, entries[i].picture);
                drawLines(block.captionTop, SheetCaption(entries[i]));
            }
            drawn = painter.end();
        }
    }
    // Either failure drops the temporary PDF and the PNGs; the error tells a drawing failure from
    // a write failure.
    if (!drawn || !file.commit()) {
        result.error = pdfPath + QStringLiteral(": ") +
                       (drawn ? file.errorString() : QStringLiteral("cannot draw the pages"));
        file.cancelWriting();
        RemoveAll(entries);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace kestrel
