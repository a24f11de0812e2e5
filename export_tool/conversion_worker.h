// The conversion of an export list on a thread of its own. It never touches a widget: it reports the
// file in hand, the progress and its end through a listener, which the dialog turns into queued calls
// on its GUI thread. The converter library and the clock are injected, so tests drive both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export_format.h"
#include "export_model.h"
#include "mp4toavi.h"

namespace kestrel::export_tool {

// The converter's two functions (libmp4toavi.so in the program, a fake in tests).
struct ConverterFunctions {
    std::function<Mp4ToAviStatus*(const std::string& source, const std::string& destination)> open;
    std::function<void(Mp4ToAviStatus*)> close;
    static ConverterFunctions Library();  // defined with the window, which links the library
};

// A format other than the AVI: its writer, run on the worker's thread for each row (no trailer is
// added to what it writes).
struct FormatWriter {
    ExportFormat format = ExportFormat::Avi;
    std::function<FormatOutcome(const ExportItem& row, const std::string& destination,
                                const FormatControl& control)>
        write;
};

// Milliseconds of a monotonic clock and a wait that ends early when `stopped` turns true.
class WorkerClock {
public:
    virtual ~WorkerClock() = default;
    virtual std::int64_t NowMs() = 0;
    virtual void Wait(int ms, const std::function<bool()>& stopped) = 0;
};

// Why a file was not converted completely; None for a complete one.
enum class Incomplete { None = 0, NotStarted, Failed, Stopped, TooLarge, NoTrailer };

struct IncompleteFile {
    std::string name;  // the recording's file name
    Incomplete reason = Incomplete::None;
};

// What became of a row the worker took up.
struct RowOutcome {
    std::size_t row = 0;      // index into the worker's rows
    std::string destination;  // the file in the folder; empty when none exists
    Incomplete reason = Incomplete::None;
    std::string sourceSha256;  // when the writer hashed the source (native copies)
    std::string error;         // a format writer's reason for a failure
};

// The evidence package written after the last file (see export_evidence.h).
struct PackageOutcome {
    bool attempted = false;
    bool written = false;
    bool isSigned = false;
    std::string fingerprint;     // of the signing key
    std::string unsignedReason;  // why a written package is unsigned
    std::string problem;         // why none was written
};

struct ConversionSummary {
    std::string folder;
    ExportFormat format = ExportFormat::Avi;
    std::vector<std::string> written;  // the files written (AVI files with their trailer)
    std::vector<IncompleteFile> incomplete;
    bool stopped = false;
    std::vector<RowOutcome> rows;  // in the order the rows were taken up
    std::string installer;         // the codec installer copied into the folder now; empty when none
    PackageOutcome package;
};

class ConversionListener {
public:
    virtual ~ConversionListener() = default;
    virtual void OnFile(const std::string& fileName) = 0;
    virtual void OnProgress(std::uint64_t doneKb) = 0;
    virtual void OnFinished(const ConversionSummary& summary) = 0;
};

inline constexpr int kPollMs = 50;
inline constexpr int kProgressIntervalMs = 1000;
inline constexpr const char* kCodecInstallerName = "codecsetup.exe";

class ConversionWorker {
public:
    // rows: a copy of the export list; programFolder: where an installer for recipients may lie.
    ConversionWorker(std::vector<ExportItem> rows, std::string folder, std::string programFolder,
                     ConverterFunctions converter, std::shared_ptr<WorkerClock> clock,
                     ConversionListener& listener);
    ~ConversionWorker();  // stops and joins
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    void Start();
    // A step run on the worker's thread after the last file (also after a stop) and before OnFinished;
    // it may fill in the summary's package. Set before Start.
    void SetFinishStep(std::function<void(ConversionSummary&)> step) { finishStep_ = std::move(step); }
    // Another format than the AVI (whose converter the constructor takes). Set before Start.
    void SetFormat(FormatWriter writer) { format_ = std::move(writer); }
    // Asks the thread to end after the file in hand (closed and watermarked); returns at once.
    void RequestStop();
    // Waits for the thread's end (after OnFinished).
    void Join();
    bool Running() const { return running_.load(); }

    // The steps of the thread, callable on the caller's thread in tests.
    ConversionSummary Run();

private:
    Incomplete WriteFormat(const ExportItem& item, const std::string& destination, std::uint64_t doneKb,
                           RowOutcome& outcome);

    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

    std::vector<ExportItem> rows_;
    std::string folder_;
    std::string programFolder_;
    ConverterFunctions converter_;
    std::shared_ptr<WorkerClock> clock_;
    ConversionListener& listener_;
    std::function<void(ConversionSummary&)> finishStep_;
    FormatWriter format_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The steady clock with a wait on a condition variable that a stop wakes.
class SteadyWorkerClock : public WorkerClock {
public:
    std::int64_t NowMs() override;
    void Wait(int ms, const std::function<bool()>& stopped) override;
    // Wakes a running Wait so that it looks at its stop condition again.
    void Wake();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace kestrel::export_tool
