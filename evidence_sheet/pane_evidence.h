// Making the evidence sheet of the player's panes: their pictures and recordings taken as printing takes
// a pane's picture, the recordings hashed on a worker thread while the window waits (with a progress
// dialog when there is much to read), and the document written.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "pane_print.h"
#include "sheet_document.h"

class QWidget;

namespace kestrel {

class PlayArea;

// Above this many bytes of recordings to hash, a progress dialog with Cancel shows.
inline constexpr uint64_t kHashProgressBytes = 32ull << 20;

// A pane as printing sees it, with its number from 1.
struct SheetSource {
    int pane = 0;
    PrintSource* source = nullptr;
};

// An entry for every source that is visible and shows a picture: its picture at the recorded size, the
// frame's time, the recording's path and the channel name. The time is read before and after the
// picture, which is taken again (a few times) when they differ, so that the two belong together.
std::vector<SheetEntry> CaptureSheetEntries(const std::vector<SheetSource>& sources);

// Hashes the entries' recordings (each file once) on a worker thread while the event loop turns, then
// writes the sheet (WriteEvidenceSheet). A recording that cannot be read ends it with that reason and
// nothing written; Cancel in the progress dialog ends it as cancelled.
SheetResult MakeEvidenceSheet(QWidget* parent, const QString& pdfPath, const SheetHeader& header,
                              std::vector<SheetEntry>& entries);

}  // namespace kestrel
