// The Print command: the focused pane's picture, taken through its snapshot (so a stretched or adjusted
// picture prints as it is saved), printed with the channel name and the picture's time below it.
#pragma once

#include <ppi.h>

#include <QImage>
#include <memory>
#include <string>

namespace kestrel {

class PlayArea;

// What printing needs of a pane.
class PrintSource {
public:
    virtual ~PrintSource() = default;
    virtual bool Visible() const = 0;
    // The time of the picture shown; false when no file is open.
    virtual bool GetCurrentTime(SystemTime* time) = 0;
    virtual std::string GetCurrentRecordPath() const = 0;
    // Writes the picture to `path`, in the format its extension names.
    virtual bool SaveSnapshot(const std::string& path) = 0;
};

// The source's picture through a private temporary BMP file, which is gone again when this returns
// (also when the snapshot or the load failed); a null image on failure.
QImage LoadSnapshot(PrintSource& source);

// Prints the source's picture with its caption when it is visible and shows a picture, on the printer
// of OpenPrinter. Every failure is silent: no default printer, no snapshot, a document that does not
// start. True when a page was printed.
bool PrintSnapshot(PrintSource& source);

// A pane of the main window as a PrintSource (also the evidence sheet's).
std::unique_ptr<PrintSource> MakePanePrintSource(PlayArea& pane);

// PrintSnapshot of a pane of the main window.
bool PrintPane(PlayArea& pane);

}  // namespace kestrel
