/*
 * Captures each visible pane's picture along with the frame time and recording path it belongs to,
 * then hashes each distinct recording and passes everything to WriteEvidenceSheet.
 * CaptureSheetEntries runs first and yields the entries. MakeEvidenceSheet starts a
 * RecordingHashJob on the distinct paths and turns a local event loop, woken every 20 ms, until
 * the worker finishes. The same timer feeds an optional progress dialog, whose Cancel sets the
 * job's cancel flag. Each entry then takes its sha256 from the job's results through a map from
 * recording path to result index.
 */
#include "pane_evidence.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <map>

#include "play_area.h"
#include "recording_hashes.h"
#include "res_string.h"
#include "snapshot_naming.h"

namespace kestrel {

namespace {

constexpr int kHashProgressTitle = 151;  // "Hashing the recordings, please wait ..."
constexpr int kPollMs = 20;
// A pane whose time or path keeps changing across three attempts is left off the sheet.
constexpr int kCaptureTries = 3;

// Every field down to the milliseconds must match, so a frame that advanced during LoadSnapshot
// counts as a different frame.
bool SameTime(const SystemTime& a, const SystemTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.milliseconds == b.milliseconds;
}

}  // namespace

std::vector<SheetEntry> CaptureSheetEntries(const std::vector<SheetSource>& sources) {
    std::vector<SheetEntry> entries;
    for (const SheetSource& item : sources) {
        PrintSource& source = *item.source;
        if (!source.Visible()) continue;
        SheetEntry entry;
        entry.pane = item.pane;
        bool taken = false;
        for (int attempt = 0; attempt < kCaptureTries && !taken; ++attempt) {
            SystemTime before{};
            SystemTime after{};
            // When the time cannot be read at all, the attempts end with taken false and the pane
            // is skipped.
            if (!source.GetCurrentTime(&before)) break;
            entry.recordPath = source.GetCurrentRecordPath();
            entry.picture = LoadSnapshot(source);
            // The picture is kept only when the time and the record path read the same before and
            // after it was taken; otherwise the next attempt tries again.
            taken = !entry.picture.isNull() && source.GetCurrentTime(&after) && SameTime(before, after) &&
                    source.GetCurrentRecordPath() == entry.recordPath;
            entry.time = before;
        }
        // An entry without a recording has nothing to hash, so it is dropped like a failed
        // capture.
        if (!taken || entry.recordPath.empty()) continue;
        entry.channel = ChannelNameOfRecordPath(entry.recordPath);
        entries.push_back(std::move(entry));
    }
    return entries;
}

SheetResult MakeEvidenceSheet(QWidget* parent, const QString& pdfPath, const SheetHeader& header,
                              std::vector<SheetEntry>& entries) {
    SheetResult result;
    std::vector<std::string> paths;
    // For entries on recordings A, B, A: paths becomes [A, B] and index {A:0, B:1}, so A is hashed
    // once and both its entries share the result.
    std::map<std::string, std::size_t> index;  // each recording once
    for (const SheetEntry& entry : entries)
        if (index.emplace(entry.recordPath, paths.size()).second) paths.push_back(entry.recordPath);

    RecordingHashJob job(paths);
    QProgressDialog* progress = nullptr;
    if (job.TotalBytes() > kHashProgressBytes) {
        progress = new QProgressDialog(parent);
        progress->setWindowTitle(QString::fromStdString(LoadResString(kHashProgressTitle)));
        progress->setLabelText(progress->windowTitle());
        progress->setWindowModality(Qt::WindowModal);
        progress->setRange(0, 1000);
        progress->setMinimumDuration(0);
        progress->setValue(0);
        // The lambda holds job by reference; the dialog is deleted before job goes out of scope.
        QObject::connect(progress, &QProgressDialog::canceled, progress, [&job] { job.Cancel(); });
    }
    // The window stays responsive (repaints, the progress dialog) while the worker reads.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (progress && job.TotalBytes() > 0)
            progress->setValue(int(std::min<uint64_t>(job.DoneBytes() * 1000 / job.TotalBytes(), 999)));
        if (job.Finished()) loop.quit();
    });
    poll.start(kPollMs);
    // Skips the loop when the worker is already done, as with an empty path list.
    if (!job.Finished()) loop.exec();
    poll.stop();
    // Joining after Finished makes Results safe to read on this thread.
    job.Join();
    // Read before the dialog is deleted on the next line.
    const bool cancelled = progress != nullptr && progress->wasCanceled();
    delete progress;

    // The first recording without a hash ends the sheet with its path and error, nothing written;
    // after a Cancel this error is "cancelled".
    for (const RecordingHash& hash : job.Results()) {
        if (!hash.sha256.empty()) continue;
        result.cancelled = cancelled;
        result.error = QString::fromStdString(hash.path + ": " + hash.error);
        return result;
    }
    for (SheetEntry& entry : entries) entry.sha256 = job.Results()[index[entry.recordPath]].sha256;
    return WriteEvidenceSheet(pdfPath, header, entries);
}

}  // namespace kestrel
