/*
 * Runs a day's export from the command line without a window. RunBatchCommand parses the arguments
 * and builds the real environment. RunBatch then blocks SIGINT and SIGTERM, checks the folder,
 * loads and opens the record source through PpiTable, searches the recordings and checks free
 * space. It then drives a ConversionWorker on its own thread while the calling thread polls a
 * signalfd and the listener's eventfd. StopSignals, SourceSession and BatchListener are scoped
 * helpers whose destructors restore the signal mask, unload the table and close the eventfd. The
 * listener keeps the worker's summary, which RunBatch reads after the join to report each file and
 * choose the exit code.
 */
#include "batch_export.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "command_line.h"
#include "export_evidence.h"
#include "format_writers.h"
#include "ppi_table.h"
#include "utilities.h"

namespace kestrel::export_tool {

// Printed to standard output for a lone --help, and to standard error after the reason of a bad
// command line.
const char* const kBatchUsageText =
    "clipexport --batch /lib PLUGIN /par PARAMETER --channel N|all --day YYYY-MM-DD\n"
    "           [--from HH:MM:SS] [--to HH:MM:SS] --out FOLDER [--format avi|native|mp4] [--key FILE]\n"
    "Converts the recordings of a day whose start lies between --from and --to (00:00:00 and 23:59:59\n"
    "when not given) into AVI files in FOLDER, without a window or a display, by the rules of the\n"
    "window: recordings of 3 KB or less are left out, at most 2046 are taken, an existing file is never\n"
    "replaced (name-2.avi, name-3.avi, ...), every written file gets its trailer (also one stopped\n"
    "part-way), codecsetup.exe is copied beside them when the installation has one, and the folder\n"
    "must have room for the recordings' total size. Progress goes to standard error: one line per file\n"
    "and a percentage at most once a second. SIGINT or SIGTERM (Ctrl-C) stops after the file in hand\n"
    "is closed and given its trailer.\n"
    "--format native copies each recording bit for bit under its own name (name-2.mp4, ... when it\n"
    "exists), checked against the source's SHA-256 before it takes the name; a stopped copy leaves\n"
    "nothing. --format mp4 remuxes each recording that overlaps the span into an MP4 without\n"
    "re-encoding its video, trimmed to the span to the frame (an edit list), with a subtitle track of\n"
    "the wall-clock time of every second; a stopped one keeps the part written so far.\n"
    "After the last file (also after a stop) the folder gets its evidence package: SHA256SUMS,\n"
    "MANIFEST.json with every file, its hashes and the parts of the span without a recording, signed\n"
    "in MANIFEST.json.sig by the installation's key, or with --key FILE by that Ed25519 key (PKCS#8\n"
    "PEM, as openssl genpkey -algorithm ed25519 writes it). Without a usable key the package is written\n"
    "unsigned; a folder that already holds a package gets none (both are said on standard error; the\n"
    "exit status does not change). Check it with clipexport --verify FOLDER.\n"
    "\n"
    "Exit status: 0 every recording converted; 1 some not converted completely (listed) or stopped;\n"
    "2 bad command line; 3 the plug-in or its record source failed; 4 FOLDER is not a writable folder\n"
    "or has too little free space; 5 no recording found.\n"
    "Example: clipexport --batch /lib ppiRecordDisk /par /srv/dvr --channel all --day 2026-12-15 \\\n"
    "           --from 20:00:00 --to 23:59:59 --out /media/usb/night\n";

namespace {

// SIGINT and SIGTERM blocked in this thread (the worker and the converter's threads inherit the mask)
// and readable from a signalfd. Signals still pending at the end are consumed before the old mask
// returns, so none of them ends the process afterwards.
class StopSignals {
public:
    // The mask changes only for the calling thread and the threads it starts later. The signalfd
    // is made only when the block succeeded, so fd_ stays -1 and Usable() is false otherwise.
    // SFD_NONBLOCK lets Read() return 0 when nothing is pending.
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        blocked_ = pthread_sigmask(SIG_BLOCK, &set_, &old_) == 0;
        if (blocked_) fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    // The drain comes before the old mask returns. Once the signals are unblocked, a pending one
    // would be delivered with its default action instead of being read here.
    ~StopSignals() {
        if (fd_ >= 0) {
            while (Read() != 0) {
            }
            close(fd_);
        }
        if (blocked_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Usable() const { return fd_ >= 0; }
    // Waits up to `ms` for a signal or for `wakeFd` to become readable; the signal's number, or 0.
    int Wait(int ms, int wakeFd) {
        pollfd entries[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // With a negative wakeFd only the signalfd is polled. A timeout, a poll error, or a wake
        // by wakeFd alone returns 0 without reading the signalfd.
        if (poll(entries, wakeFd >= 0 ? 2 : 1, ms) <= 0 || (entries[0].revents & POLLIN) == 0) return 0;
        return Read();
    }

private:
    // A short or failed read gives 0, for example EAGAIN on the nonblocking descriptor when no
    // signal is pending. That 0 is what ends the destructor's drain loop.
    int Read() {
        signalfd_siginfo info{};
        const ssize_t got = read(fd_, &info, sizeof info);
        return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
    }

    sigset_t set_{};
    sigset_t old_{};
    bool blocked_ = false;
    int fd_ = -1;
};

// Progress lines on the stream, from the worker's thread: one per file, a percentage at most once a
// second.
class BatchListener : public ConversionListener {
public:
    // totalKb is the sum of the rows' sizes and the denominator of the percentage. The eventfd's
    // counter starts at 0, so DoneFd is not readable until OnFinished writes to it.
    BatchListener(std::FILE* err, std::size_t files, std::uint64_t totalKb, WorkerClock& clock)
        : err_(err), files_(files), totalKb_(totalKb), clock_(clock), doneFd_(eventfd(0, EFD_CLOEXEC)) {}
    ~BatchListener() override {
        if (doneFd_ >= 0) close(doneFd_);
    }
    BatchListener(const BatchListener&) = delete;
    BatchListener& operator=(const BatchListener&) = delete;

    void OnFile(const std::string& fileName) override {
        ++started_;
        std::fprintf(err_, "clipexport: [%zu/%zu] %s\n", started_, files_, fileName.c_str());
        std::fflush(err_);
    }
    void OnProgress(std::uint64_t doneKb) override {
        const std::int64_t now = clock_.NowMs();
        // The first call always prints; later ones print only after kProgressIntervalMs on the
        // injected clock. For example, calls at 0, 400 and 1100 ms print at 0 and 1100.
        if (reported_ && now - lastReport_ < kProgressIntervalMs) return;
        reported_ = true;
        lastReport_ = now;
        // For example, doneKb 1500 of totalKb 6000 prints 25. The result is capped at 100, and a
        // total of 0 prints 100 instead of dividing by zero.
        const std::uint64_t percent =
            totalKb_ == 0 ? 100 : std::min<std::uint64_t>(doneKb * 100 / totalKb_, 100);
        std::fprintf(err_, "clipexport: %llu%%\n", static_cast<unsigned long long>(percent));
        std::fflush(err_);
    }
    void OnFinished(const ConversionSummary& summary) override {
        summary_ = summary;
        if (doneFd_ >= 0) eventfd_write(doneFd_, 1);  // wakes the waiting thread at once
    }
    // Readable once the worker has finished (-1 when no eventfd could be made: the wait then times out).
    int DoneFd() const { return doneFd_; }

    // Counts OnFile calls. RunBatch uses it to list the rows the worker never took up and to tell
    // a finished export from a stopped one.
    std::size_t Started() const { return started_; }
    const ConversionSummary& Summary() const { return summary_; }

private:
    std::FILE* err_;
    std::size_t files_;
    std::uint64_t totalKb_;
    WorkerClock& clock_;
    std::size_t started_ = 0;
    bool reported_ = false;
    std::int64_t lastReport_ = 0;
    ConversionSummary summary_;
    int doneFd_;
};

// Built only after a successful Load. From then on every return of RunBatch unloads the table,
// including those after a failed Open or an empty search.
struct SourceSession {
    explicit SourceSession(PpiTable& table) : table_(table) {}
    ~SourceSession() { table_.Unload(); }
    PpiTable& table_;
};

// An empty path is refused before any filesystem call. The error_code form of is_directory returns
// false instead of throwing. access needs both write and search permission, since files are
// created inside the folder.
bool WritableFolder(const std::string& folder) {
    std::error_code error;
    return !folder.empty() && std::filesystem::is_directory(folder, error) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

// The request as the package states it: the record source, the channels asked for with their names,
// and the span from --from to the end of --to's second as instants of the day in the local time zone
// (the earliest reading of --from, the latest of the end, so a repeated hour is covered whole).
EvidenceRequest BatchEvidence(const BatchOptions& options, const BatchEnvironment& environment,
                              const std::vector<std::int32_t>& requested,
                              const std::vector<evidence::Channel>& sourceChannels, std::int64_t started) {
    EvidenceRequest request;
    request.library = options.pluginPath;
    request.parameter = options.openParameter;
    request.channels = NamedChannels(requested, sourceChannels);
    // Local midnight of the day in seconds, to which the chosen seconds of the day are added. The
    // end adds 1 so --to's whole second is inside the span; for example, --to 23:59:59 ends at
    // midnight + 86400.
    const std::int64_t midnight = StartSeconds(options.day.year, options.day.month, options.day.day, 0, 0, 0);
    request.span.begin = EarliestInstant(midnight + options.startSecond);
    request.span.end = LatestInstant(midnight + options.endSecond + 1);
    request.started = started;
    request.signing.keyFile = options.keyFile;
    request.signing.ownKeyPath = environment.ownKeyPath;
    return request;
}

}  // namespace

// ownKeyPath and err keep their defaults, empty and stderr, so the installation's usual key place
// and standard error are used.
BatchEnvironment BatchEnvironment::Real(PpiTable& table) {
    BatchEnvironment environment;
    environment.table = &table;
    environment.fileSize = [](const std::string& path) { return FileSize(path); };
    environment.freeBytes = StatvfsFreeBytes;
    environment.converter = ConverterFunctions::Library();
    environment.clock = std::make_shared<SteadyWorkerClock>();
    environment.programFolder = ModuleFolder();
    return environment;
}

// Each early return happens before the worker exists and gives its own BatchExit code. The order
// matters: signals are watched first, the folder is checked before the plug-in loads, and the
// source opens before its channels are read.
int RunBatch(const BatchOptions& options, BatchEnvironment& environment) {
    std::FILE* err = environment.err;
    const auto say = [err](const std::string& line) {
        std::fprintf(err, "clipexport: %s\n", line.c_str());
        std::fflush(err);
    };
    // Blocked first: a signal during the search is kept and stops the export before its first file.
    StopSignals stopSignals;
    // Wall-clock start of the run in seconds, stated in the evidence package as the request's
    // start.
    const std::int64_t started = static_cast<std::int64_t>(std::time(nullptr));
    // Without a signalfd a stop could not be seen, so the run ends with the same code as a failed
    // record source.
    if (!stopSignals.Usable()) {
        say(std::string("cannot watch SIGINT and SIGTERM: ") + std::strerror(errno));
        return kBatchSourceFailed;
    }

    std::error_code pathError;
    // Made absolute and normalized so that messages, destinations and the free-space check share
    // one full path. On an error the result is empty, which WritableFolder refuses.
    const std::string folder = std::filesystem::absolute(options.outFolder, pathError).lexically_normal();
    if (!WritableFolder(folder)) {
        say(options.outFolder + " is not a folder this user can write to");
        return kBatchFolderInvalid;
    }

    PpiTable& table = *environment.table;
    // Load reports failure as 0 and its reason through LastError.
    if (table.Load(options.pluginPath.c_str()) == 0) {
        say("cannot load the record source " + options.pluginPath + ": " + table.LastError());
        return kBatchSourceFailed;
    }
    SourceSession session(table);
    // Cleared so that a value left by an earlier call is not reported as Open's reason. A reason
    // is added to the message only when errno is nonzero.
    errno = 0;
    if (table.Open(options.openParameter.c_str()) == 0) {
        const int reason = errno;  // the parameter may hold credentials: not repeated
        say(std::string("the record source did not open") +
            (reason != 0 ? ": " + std::string(std::strerror(reason)) : ""));
        return kBatchSourceFailed;
    }

    const std::vector<evidence::Channel> sourceChannels = SourceChannels(table);
    std::vector<std::int32_t> channels;
    for (const evidence::Channel& channel : sourceChannels) channels.push_back(channel.number);
    SearchRequest request;
    request.day = options.day;
    request.startSecond = options.startSecond;
    request.endSecond = options.endSecond;
    // An MP4 is trimmed to the span: a recording that began before it but runs into it counts too.
    request.overlapping = options.format == ExportFormat::Mp4;
    // A channel the source does not list is a usage error (exit 2), and the message names the
    // listed ones. For example, channels 1, 2 and 4 with --channel 3 gives "(its channels: 1 2
    // 4)".
    if (options.channel) {
        if (std::find(channels.begin(), channels.end(), *options.channel) == channels.end()) {
            std::string list;
            for (std::int32_t channel : channels) {
                list += ' ';
                list.append(std::to_string(channel));
            }
            say("the record source has no channel " + std::to_string(*options.channel) +
                (list.empty() ? " (it lists none)" : " (its channels:" + list + ")"));
            return kBatchUsage;
        }
        request.channels.push_back(*options.channel);
    } else {
        request.channels = channels;
    }
    SearchSource source;
    // Adapts the table's enumeration to the search. The Day fields are narrowed to the 16-bit
    // values EnumDayRecord takes.
    source.enumDayRecord = [&table](std::int32_t channel, const Day& day, PpiDayRecordCallback callback,
                                    void* context) {
        return table.EnumDayRecord(channel, static_cast<std::uint16_t>(day.year),
                                   static_cast<std::uint16_t>(day.month), static_cast<std::uint16_t>(day.day),
                                   callback, context);
    };
    source.fileSize = environment.fileSize;
    SearchResult found = SearchRecordings(request, source);
    if (found.items.empty()) {
        say("no recording found");
        return kBatchNothingFound;
    }
    // A full search is still exported, but only up to kMaxResultRows recordings.
    if (found.full)
        say("the search stopped at " + std::to_string(kMaxResultRows) +
            " recordings; the later ones are not exported");

    const std::uint64_t totalKb = TotalKb(found.items);
    // Both an unknown and a too-small free space refuse the folder with exit 4.
    switch (CheckFreeSpace(folder, totalKb, environment.freeBytes)) {
        case SpaceCheck::Enough:
            break;
        case SpaceCheck::Unknown:
            say("cannot tell the free space of " + folder);
            return kBatchFolderInvalid;
        case SpaceCheck::TooLittle:
            say(folder + " has less free space than the " + std::to_string(totalKb) +
                " KB of the recordings");
            return kBatchFolderInvalid;
    }
    say(std::to_string(found.items.size()) + " recordings, " + std::to_string(totalKb) + " KB, into " +
        folder);

    // A zero timeout and no wake descriptor only look for a signal that arrived since the block,
    // for example during the search. Such a signal ends the run with exit 1 before any file is
    // made.
    if (const int signal = stopSignals.Wait(0, -1); signal != 0) {
        say(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
            " before the first file: nothing converted");
        return kBatchIncomplete;
    }
    // A copy kept for reporting after the worker, which takes its own copy of the rows, is gone.
    const std::vector<ExportItem> rows = found.items;
    // Declared outside the worker's block because the worker keeps a reference to it and calls
    // OnFinished from its thread. The summary must also outlive the worker for the reports below.
    BatchListener listener(err, rows.size(), totalKb, *environment.clock);
    {
        // The block ends the worker's lifetime before the summary is read. Its destructor requests
        // a stop and joins, which covers any path out of the block.
        ConversionWorker worker(rows, folder, environment.programFolder, environment.converter,
                                environment.clock, listener);
        const EvidenceRequest evidence =
            BatchEvidence(options, environment, request.channels, sourceChannels, started);
        // The format writer and the finish step must be set before Start, because they are read on
        // the worker's thread.
        worker.SetFormat(FormatWriterFor(options.format, evidence.span, evidence.channels));
        worker.SetFinishStep(PackageStep(rows, evidence));
        worker.Start();
        bool stopping = false;
        // The loop wakes every 100 ms, or at once when DoneFd turns readable. The worker clears
        // Running just before it calls OnFinished, so the loop can end before the summary has
        // arrived; Join waits for that.
        while (worker.Running()) {
            const int signal = stopSignals.Wait(100, listener.DoneFd());
            // Only the first signal is reported and requests a stop; later ones are read and have
            // no effect.
            if (signal != 0 && !stopping) {
                stopping = true;
                say(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                    ": stopping after the file in hand is closed and given its trailer");
                worker.RequestStop();
            }
        }
        worker.Join();
    }

    // Complete here, because OnFinished ran on the worker's thread before the join returned.
    const ConversionSummary& summary = listener.Summary();
    for (const IncompleteFile& file : summary.incomplete)
        say("not converted completely: " + file.name + ": " + IncompleteReasonText(file.reason));
    // Rows from Started() onward never reached OnFile, so a stop came before them.
    for (std::size_t i = listener.Started(); i < rows.size(); ++i)
        say("not converted: " + FileNameOf(rows[i].path) + ": the export was stopped before it");
    say(PackageLine(summary.package));
    // The count is of files the worker recorded as written, which for AVI means files that got
    // their trailer.
    say(std::to_string(summary.written.size()) + " files written to " + folder +
        (summary.package.written ? "" : "; no evidence package was written"));
    // A stop that arrives after the last file ended leaves a complete export.
    return summary.incomplete.empty() && listener.Started() == rows.size() ? kBatchAllConverted
                                                                           : kBatchIncomplete;
}

int RunBatchCommand(const std::vector<std::string>& arguments) {
    // Help is recognized only as the sole argument, and it exits with 0.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kBatchUsageText, stdout);
        return kBatchAllConverted;
    }
    std::string error;
    const std::optional<BatchOptions> options = ParseBatchArguments(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "clipexport: %s\n%s", error.c_str(), kBatchUsageText);
        return kBatchUsage;
    }
    // The table lives on this stack frame for the whole RunBatch call. The environment keeps only
    // a pointer to it.
    PpiTable table;
    BatchEnvironment environment = BatchEnvironment::Real(table);
    return RunBatch(*options, environment);
}

}  // namespace kestrel::export_tool
