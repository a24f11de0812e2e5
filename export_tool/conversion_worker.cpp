/*
 * Converts an export list on its own thread. Start launches Run, which for each row picks a free
 * destination, reports OnFile, and either hands the row to the format writer or drives the AVI
 * converter by polling its shared status fields. Every AVI file, stopped ones included, is given a
 * trailer. After the rows, Run copies the codec installer for AVI exports and runs the finish
 * step; the thread then clears running_ and calls OnFinished. RequestStop sets a flag that is
 * checked between rows and in each polling turn, and wakes a SteadyWorkerClock wait so the stop is
 * seen at once.
 */
#include "conversion_worker.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "watermark.h"

namespace kestrel::export_tool {
namespace {

// The status fields are plain integers written by the converter's thread. atomic_ref reads each
// one atomically with acquire order.
std::uint32_t Load(std::uint32_t& field) {
    return std::atomic_ref<std::uint32_t>(field).load(std::memory_order_acquire);
}

// symlink_status makes a dangling symbolic link count as existing, so its name is not taken. An
// error counts as not existing.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::int64_t SteadyWorkerClock::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The predicate is checked under the mutex before sleeping and after each wake, so a stop ends the
// wait before `ms` has passed.
void SteadyWorkerClock::Wait(int ms, const std::function<bool()>& stopped) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), stopped);
}

void SteadyWorkerClock::Wake() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

ConversionWorker::ConversionWorker(std::vector<ExportItem> rows, std::string folder,
                                   std::string programFolder, ConverterFunctions converter,
                                   std::shared_ptr<WorkerClock> clock, ConversionListener& listener)
    : rows_(std::move(rows)),
      folder_(std::move(folder)),
      programFolder_(std::move(programFolder)),
      converter_(std::move(converter)),
      clock_(std::move(clock)),
      listener_(listener) {}

// Stopping and joining here keeps the thread from running on after the members it uses are gone.
ConversionWorker::~ConversionWorker() {
    RequestStop();
    Join();
}

void ConversionWorker::Start() {
    // Set before the thread exists, so Running() is true as soon as Start returns. The thread
    // clears it before OnFinished.
    running_.store(true);
    thread_ = std::thread([this] {
        const ConversionSummary summary = Run();
        running_.store(false);
        listener_.OnFinished(summary);
    });
}

void ConversionWorker::RequestStop() {
    stop_.store(true, std::memory_order_release);
    // Only a SteadyWorkerClock can be woken. Any other clock's Wait ends by its own timeout or its
    // own check of the stop condition.
    if (auto* steady = dynamic_cast<SteadyWorkerClock*>(clock_.get())) steady->Wake();
}

void ConversionWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

Incomplete ConversionWorker::WriteFormat(const ExportItem& item, const std::string& destination,
                                         std::uint64_t doneKb, RowOutcome& outcome) {
    outcome.destination.clear();
    if (!format_.write) return Incomplete::NotStarted;
    std::int64_t lastReport = 0;
    bool first = true;
    FormatControl control;
    control.stopped = [this] { return StopRequested(); };
    // Throttled per row like the listener. Bytes are capped at the row's size, so a 4096 KB row
    // reporting 5 MB of bytes adds 4096 KB.
    control.progress = [&](std::uint64_t bytes) {
        const std::int64_t now = clock_->NowMs();
        if (!first && now - lastReport < kProgressIntervalMs) return;
        listener_.OnProgress(doneKb + std::min<std::uint64_t>(bytes / 1024, item.sizeKb));
        lastReport = now;
        first = false;
    };
    const FormatOutcome written = format_.write(item, destination, control);
    outcome.sourceSha256 = written.sourceSha256;
    outcome.error = written.error;
    // Only what the writer made counts: a file that appeared at the name meanwhile is not ours.
    if (written.written) outcome.destination = destination;
    switch (written.result) {
        case FormatResult::Complete:
            return Incomplete::None;
        case FormatResult::Stopped:
            return Incomplete::Stopped;
        case FormatResult::NotStarted:
            return Incomplete::NotStarted;
        case FormatResult::Failed:
            break;
    }
    return Incomplete::Failed;
}

ConversionSummary ConversionWorker::Run() {
    ConversionSummary summary;
    summary.folder = folder_;
    summary.format = format_.format;
    std::uint64_t doneKb = 0;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const ExportItem& item = rows_[row];
        // A stop is checked before each row, so rows after it get no outcome and no OnFile call.
        if (StopRequested()) break;
        const std::string fileName = FileNameOf(item.path);
        // A row without a file name is skipped with no OnFile, no outcome and no share of doneKb.
        if (fileName.empty()) continue;
        const std::string destination = FormatDestination(format_.format, folder_, fileName, Exists);
        listener_.OnFile(fileName);

        Incomplete reason = Incomplete::NotStarted;
        RowOutcome outcome{row, std::string(), reason, {}, {}};
        if (format_.format != ExportFormat::Avi) {
            reason = WriteFormat(item, destination, doneKb, outcome);
            if (!outcome.destination.empty()) summary.written.push_back(destination);
        } else if (Mp4ToAviStatus* status = converter_.open(item.path, destination)) {
            std::int64_t lastReport = 0;
            bool first = true;
            // The loop polls until the converter clears running or a stop arrives. Each turn waits
            // kPollMs, or less when a stop wakes the clock.
            while (!StopRequested() && Load(status->running) != 0) {
                const std::int64_t now = clock_->NowMs();
                if (first || now - lastReport >= kProgressIntervalMs) {
                    const std::uint64_t processedKb =
                        std::min<std::uint64_t>(Load(status->bytesProcessed) / 1024, item.sizeKb);
                    listener_.OnProgress(doneKb + processedKb);
                    lastReport = now;
                    first = false;
                }
                clock_->Wait(kPollMs, [this] { return StopRequested(); });
            }
            const bool ended = Load(status->running) == 0;
            // When a stop ends the loop while the converter still runs, its result field is not
            // read and the row counts as stopped. close then ends the converter.
            const std::uint32_t result = ended ? Load(status->result) : MP4TOAVI_RESULT_STOPPED;
            converter_.close(status);
            switch (result) {
                case MP4TOAVI_RESULT_OK:
                    reason = Incomplete::None;
                    break;
                case MP4TOAVI_RESULT_TOO_LARGE:
                    reason = Incomplete::TooLarge;
                    break;
                case MP4TOAVI_RESULT_STOPPED:
                    reason = Incomplete::Stopped;
                    break;
                default:
                    reason = Incomplete::Failed;
                    break;
            }
            // Also a file stopped part-way gets its trailer: what it holds can then be checked.
            if (WriteWatermark(destination) == 1)
                summary.written.push_back(destination);
            else if (reason == Incomplete::None)
                reason = Incomplete::NoTrailer;
        }
        if (reason != Incomplete::None) summary.incomplete.push_back({fileName, reason});
        // An AVI row records the destination whenever a file exists at the name, including a
        // failed or stopped one.
        if (format_.format == ExportFormat::Avi)
            outcome.destination = Exists(destination) ? destination : std::string();
        outcome.reason = reason;
        summary.rows.push_back(std::move(outcome));
        // The full size is added whatever the row's outcome, so the next row's progress starts
        // from the sum of the earlier rows' sizes.
        doneKb += item.sizeKb;
    }
    summary.stopped = StopRequested();

    // An installation that adds a codec installer for the AVI files' recipients gets it copied beside
    // them (the other formats play without it).
    if (format_.format != ExportFormat::Avi) {
        // The other formats skip the installer copy and finish at once.
        if (finishStep_) finishStep_(summary);
        return summary;
    }
    const std::filesystem::path installer = std::filesystem::path(programFolder_) / kCodecInstallerName;
    const std::filesystem::path target = std::filesystem::path(folder_) / kCodecInstallerName;
    std::error_code error;
    // The installer is copied only when it is a regular file in the program folder and nothing is
    // at the target yet. A failed copy leaves installer empty and does not stop the finish step.
    if (std::filesystem::is_regular_file(installer, error) && !Exists(target.string()) &&
        std::filesystem::copy_file(installer, target, error))
        summary.installer = target.string();
    if (finishStep_) finishStep_(summary);
    return summary;
}

}  // namespace kestrel::export_tool
