// The evidence sheet's document: the caption of each picture, the pages' layout in 1/96-inch units, and
// the writing of the PDF with the PNG files beside it, all or nothing.
#pragma once

#include <ppi.h>

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace kestrel {

// One picture of the sheet: what a pane showed.
struct SheetEntry {
    QImage picture;           // at its recorded size
    int pane = 0;             // the pane's number, from 1
    std::string channel;      // the channel name of the record path (may be empty)
    SystemTime time{};        // of the picture's frame
    std::string recordPath;   // the recording the frame comes from
    std::string sha256;       // of that recording
    std::string pictureFile;  // the PNG written beside the sheet (its path; set by WriteEvidenceSheet)
};

// Who made the sheet, where and when.
struct SheetHeader {
    QDateTime made;
    QString host;
    QString user;
};

// The sheet's header on this machine now: the local time, the host name and the user's login name.
SheetHeader CurrentSheetHeader();

// The caption lines below a picture: "[<channel>] yyyy-mm-dd hh:mm:ss" (as a print's caption) with the
// pane, the recording's file name, its SHA-256, and the PNG's file name with the picture's size.
QStringList SheetCaption(const SheetEntry& entry);
// The header lines at the top of every page: the title, the time the sheet was made in local time with
// its offset and in UTC, the host and the user, and "page/pages".
QStringList SheetHeaderLines(const SheetHeader& header, int page, int pages);

// Page geometry in 1/96-inch units (A4 portrait).
inline constexpr int kSheetPageWidth = 793;
inline constexpr int kSheetPageHeight = 1122;
inline constexpr int kSheetLineHeight = 20;  // one caption or header line; the font is 12 points
inline constexpr int kSheetHeaderLines = 3;
inline constexpr int kSheetCaptionLines = 5;

// Where a picture and its caption go: the page (from 0) and the places on it.
struct SheetBlock {
    int page = 0;
    QRect picture;      // the picture's target: its own size, or reduced to fit a page keeping its aspect
    QPoint captionTop;  // the first caption line's top-left corner
};

// The pictures one below the other in the given order, each with its caption; a picture that does not
// fit below the previous one starts a new page. Every page begins with the header.
std::vector<SheetBlock> LayOutSheet(const std::vector<QSize>& pictures);

struct SheetResult {
    bool ok = false;
    bool cancelled = false;  // the person cancelled the hashing: nothing written, nothing to report
    QString error;           // why nothing was written
    int pages = 0;
};

// Saves every entry's picture as "<folder of pdf>/<channel>_<yyyymmdd>_<hhmmss>.png" (a numbered copy
// name when taken, never replacing a file; its path goes into pictureFile), then the PDF through a
// temporary file renamed into place. When anything fails, nothing stays: neither the PNGs written nor
// a part of the PDF (an existing file of the PDF's name is left as it was).
SheetResult WriteEvidenceSheet(const QString& pdfPath, const SheetHeader& header,
                               std::vector<SheetEntry>& entries);

}  // namespace kestrel
