// clipexport --batch: the command line, the search rules it shares with the window, the exit codes on a
// generated day through the disk plug-in (with a converter and a free-space query of the test's own),
// the progress lines, SIGTERM during a file, and the whole program without a display writing verified,
// playable files that never replace an existing one; the evidence package every export folder gets (the
// program's verifier and sha256sum accept it, a stop lists the partial file, an unusable key or a
// folder that already holds a package is said on stderr), and local times turned into instants across
// daylight-saving changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_export.h"
#include "child_process.h"
#include "decoder_environment.h"
#include "export_evidence.h"
#include "generated_archive.h"
#include "ppi_table.h"
#include "scoped_env.h"
#include "signing_key.h"
#include "temp_folder.h"
#include "watermark.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel::export_tool;
using kestrel::test::RunProgram;
using kestrel::test::Stream;

void Store(std::uint32_t& field, std::uint32_t value) { std::atomic_ref<std::uint32_t>(field).store(value); }

std::string DiskPlugin() { return (kestrel::test::BinDir() / "libppiRecordDisk.so").string(); }

// The recordings of the generated day: 2 channels, 08:00:00 to 08:00:04 in files of 2 seconds.
constexpr const char* kDay = "2026-12-16";
const std::vector<std::string> kFiles = {"CH01_20261216_080000", "CH01_20261216_080002",
                                         "CH02_20261216_080000", "CH02_20261216_080002"};

std::vector<std::string> Arguments(const std::string& archive, const std::string& out,
                                   std::vector<std::string> extra = {}, const std::string& channel = "all") {
    std::vector<std::string> arguments{"/lib",  DiskPlugin(), "/par", archive, "--channel",
                                       channel, "--day",      kDay,   "--out", out};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

QJsonObject Manifest(const fs::path& folder) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Slurp(folder / "MANIFEST.json"))).object();
}

// The manifest's files by name (the produced file's name, else its source's file name).
std::map<std::string, QJsonObject> ManifestFiles(const QJsonObject& manifest) {
    std::map<std::string, QJsonObject> files;
    for (const QJsonValue& value : manifest["files"].toArray()) {
        const QJsonObject file = value.toObject();
        const std::string name =
            file.contains("name") ? file["name"].toString().toStdString()
                                  : fs::path(file["sourcePath"].toString().toStdString()).filename().string();
        files[name] = file;
    }
    return files;
}

// `clipexport --verify FOLDER [--trust FINGERPRINT]` and `sha256sum -c SHA256SUMS` in the folder.
kestrel::test::ProgramResult VerifyPackage(const fs::path& folder, const std::string& trust = {}) {
    std::vector<std::string> argv{(kestrel::test::BinDir() / "clipexport").string(), "--verify",
                                  folder.string()};
    if (!trust.empty()) argv.insert(argv.end(), {"--trust", trust});
    return RunProgram(argv, kestrel::test::ChildOptions().Out(Stream::Capture).Err(Stream::Capture));
}
kestrel::test::ProgramResult Sha256sumCheck(const fs::path& folder) {
    return RunProgram({"/bin/sh", "-c", "cd \"$0\" && sha256sum --strict -c SHA256SUMS", folder.string()},
                      kestrel::test::ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Capture));
}

std::string FingerprintOf(const fs::path& keyFile) {
    const kestrel::evidence::KeyLoad load = kestrel::evidence::LoadKeyFile(keyFile.string());
    return load.key != nullptr ? kestrel::evidence::Fingerprint(load.key->Public()) : std::string();
}

// A clock on the worker's thread that moves 250 ms per wait; the conversion in hand ends after six.
class StepClock : public WorkerClock {
public:
    std::int64_t NowMs() override { return now_; }
    void Wait(int, const std::function<bool()>&) override {
        now_ += 250;
        if (status_ != nullptr && ++waits_ == 6) {
            Store(status_->bytesProcessed, 1u << 20);
            Store(status_->result, MP4TOAVI_RESULT_OK);
            Store(status_->running, 0);
            status_ = nullptr;
        }
    }
    void Started(Mp4ToAviStatus* status) {
        status_ = status;
        waits_ = 0;
    }

private:
    std::int64_t now_ = 5000;
    Mp4ToAviStatus* status_ = nullptr;
    int waits_ = 0;
};

class BatchExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        archive_ = new kestrel::test::GeneratedArchive("batch-day");
        ASSERT_TRUE(
            archive_->Generate({"--channels", "2", "--day", kDay, "--from", "08:00:00", "--to", "08:00:04",
                                "--file-seconds", "2", "--size", "96x64", "--fps", "10", "--jobs", "1"}))
            << archive_->Errors();
    }
    static void TearDownTestSuite() {
        delete archive_;
        archive_ = nullptr;
    }
    static std::string Archive() { return archive_->Path().string(); }

    // Runs the batch in this process with the disk plug-in and the test's converter, which writes a
    // small file per recording and either ends at once, or (stopAtOpen) raises SIGTERM and runs until
    // it is stopped, or (with a StepClock) ends after some of that clock's waits.
    int Run(const std::vector<std::string>& arguments) {
        std::string error;
        const std::optional<BatchOptions> options = ParseBatchArguments(arguments, &error);
        if (!options) return kBatchUsage;
        BatchEnvironment environment = BatchEnvironment::Real(table_);
        environment.freeBytes = [this](const std::string& folder) { return freeBytes_(folder); };
        environment.programFolder = program_.Path().string();
        environment.ownKeyPath = ownKey_.empty() ? (keys_.Path() / "key.pem").string() : ownKey_;
        if (clock_) environment.clock = clock_;
        environment.converter = {[this](const std::string& source, const std::string& destination) {
                                     opened_.push_back(fs::path(source).filename().string());
                                     std::ofstream(destination, std::ios::binary) << std::string(1001, 'v');
                                     status_ = std::make_unique<Mp4ToAviStatus>();
                                     if (stopAtOpen_) {
                                         Store(status_->running, 1);
                                         kill(getpid(), SIGTERM);
                                     } else if (clock_) {
                                         Store(status_->running, 1);
                                         clock_->Started(status_.get());
                                     } else {
                                         Store(status_->result, MP4TOAVI_RESULT_OK);
                                     }
                                     return status_.get();
                                 },
                                 [this](Mp4ToAviStatus*) { status_.reset(); }};
        std::FILE* err = std::tmpfile();
        environment.err = err;
        const int code = RunBatch(*options, environment);
        std::fflush(err);
        std::rewind(err);
        errors_.clear();
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, err)) > 0;)
            errors_.append(buffer, got);
        std::fclose(err);
        return code;
    }

    static kestrel::test::GeneratedArchive* archive_;
    kestrel::PpiTable table_;
    kestrel::test::TempFolder out_{"kestrel-batch-out"};
    kestrel::test::TempFolder program_{"kestrel-batch-program"};
    kestrel::test::TempFolder keys_{"kestrel-batch-keys"};
    std::string ownKey_;  // the installation's key file; empty: key.pem in keys_
    FreeSpaceQuery freeBytes_ = [](const std::string&) { return std::optional<std::uint64_t>(1ull << 40); };
    bool stopAtOpen_ = false;
    std::shared_ptr<StepClock> clock_;
    std::vector<std::string> opened_;
    std::unique_ptr<Mp4ToAviStatus> status_;
    std::string errors_;
};
kestrel::test::GeneratedArchive* BatchExport::archive_ = nullptr;

TEST(BatchArguments, RefusesBadCommandLinesAndReadsGoodOnes) {
    const std::vector<std::string> base{"/lib", "p",     "/par",       "x",     "--channel",
                                        "all",  "--day", "2026-12-16", "--out", "/o"};
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case refused[] = {
        {"no arguments", {}},
        {"unknown option", with({"--speed", "2"})},
        {"option without value", with({"--from"})},
        {"option twice", with({"--day", "2026-12-17"})},
        {"no /lib", {"/par", "x", "--channel", "1", "--day", "2026-12-16", "--out", "/o"}},
        {"no --out", {"/lib", "p", "--channel", "1", "--day", "2026-12-16"}},
        {"no --channel", {"/lib", "p", "--day", "2026-12-16", "--out", "/o"}},
        {"day not real", {"/lib", "p", "--channel", "1", "--day", "2026-02-30", "--out", "/o"}},
        {"day in another form", {"/lib", "p", "--channel", "1", "--day", "20261216", "--out", "/o"}},
        {"channel not a number", {"/lib", "p", "--channel", "-1", "--day", "2026-12-16", "--out", "/o"}},
        {"time out of range", with({"--from", "24:00:00"})},
        {"time in another form", with({"--to", "8:00:00"})},
        {"span backwards", with({"--from", "10:00:00", "--to", "09:59:59"})},
        {"format unknown", with({"--format", "mkv"})},
        {"format in capitals", with({"--format", "MP4"})},
        {"key without a file", with({"--key", ""})},
        {"plug-in path too long",
         {"/lib", std::string(300, 'p'), "--channel", "1", "--day", "2026-12-16", "--out", "/o"}},
    };
    for (const Case& c : refused) {
        std::string error;
        EXPECT_FALSE(ParseBatchArguments(c.arguments, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }

    const std::optional<BatchOptions> all = ParseBatchArguments(base, nullptr);
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->channel);
    EXPECT_EQ(all->day, (Day{2026, 12, 16}));
    EXPECT_EQ(all->startSecond, 0);
    EXPECT_EQ(all->endSecond, 86399);
    const std::optional<BatchOptions> one =
        ParseBatchArguments({"--out", "/o", "--to", "08:30:15", "--channel", "7", "/lib", "p", "--from",
                             "08:00:01", "--day", "2026-12-16", "--format", "avi", "--key", "/k/org.pem"},
                            nullptr);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->channel, 7);
    EXPECT_EQ(one->startSecond, 8 * 3600 + 1);
    EXPECT_EQ(one->endSecond, 8 * 3600 + 30 * 60 + 15);
    EXPECT_EQ(one->pluginPath, "p");
    EXPECT_EQ(one->outFolder, "/o");
    EXPECT_EQ(one->keyFile, "/k/org.pem");
    EXPECT_TRUE(all->keyFile.empty());
    EXPECT_EQ(all->format, ExportFormat::Avi);
    EXPECT_EQ(one->format, ExportFormat::Avi);
    for (const auto& [name, format] :
         {std::pair{"native", ExportFormat::Native}, std::pair{"mp4", ExportFormat::Mp4}}) {
        const std::optional<BatchOptions> chosen = ParseBatchArguments(with({"--format", name}), nullptr);
        ASSERT_TRUE(chosen) << name;
        EXPECT_EQ(chosen->format, format) << name;
    }
}

// What the package states of the other formats' rows: the format, the hash the native copy computed, a
// stopped native copy (no file kept) as failed rather than partial, and an MP4's recording cut to the span.
TEST(ProducedFiles, FormatsHashesStoppedCopiesAndTrimmedSpans) {
    std::vector<ExportItem> rows(2);
    rows[0].channel = 1;
    rows[0].path = "/a/CH01_080000.mp4";
    rows[0].start = StartSeconds(2026, 12, 16, 8, 0, 0);
    rows[0].end = StartSeconds(2026, 12, 16, 8, 1, 0);
    rows[1] = rows[0];
    rows[1].path = "/a/CH01_080100.mp4";
    ConversionSummary summary;
    summary.format = ExportFormat::Native;
    summary.rows.push_back({0, "/out/CH01_080000.mp4", Incomplete::None, std::string(64, 'a'), {}});
    summary.rows.push_back({1, "", Incomplete::Stopped, {}, {}});
    std::vector<kestrel::evidence::ProducedFile> files = ProducedFiles(rows, summary, {{1, "Gate"}});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].format, "native");
    EXPECT_EQ(files[0].sourceSha256, std::string(64, 'a'));
    EXPECT_EQ(files[0].result, kestrel::evidence::FileResult::Complete);
    EXPECT_EQ(files[1].result, kestrel::evidence::FileResult::Failed);
    EXPECT_EQ(files[1].reason, "stopped part-way; nothing was kept");

    summary.format = ExportFormat::Mp4;
    summary.rows[1] = {1, "/out/CH01_080100.mp4", Incomplete::Failed, {}, "cannot read it"};
    const kestrel::evidence::Span span{EarliestInstant(rows[0].start + 20),
                                       EarliestInstant(rows[0].start + 40)};
    files = ProducedFiles(rows, summary, {{1, "Gate"}}, &span);
    EXPECT_EQ(files[0].format, "mp4");
    EXPECT_EQ(files[0].recording, span);
    EXPECT_EQ(files[1].result, kestrel::evidence::FileResult::Failed);
    EXPECT_EQ(files[1].reason, "cannot read it");
}

// The search rules the window and the batch share, over a listing of the test's own: sizes around the
// 3 KB rule, starts at and beside the span's ends, and the row limit ending the whole search.
TEST(SearchRecordings, SizeSpanAndLimit) {
    struct Record {
        const char* path;
        int second;  // of the day
        std::int64_t bytes;
    };
    const std::vector<Record> listed = {
        {"/a/3kb", 3600, 3 * 1024 + 1023},  // 3 KB after rounding down: left out
        {"/a/4kb", 3600, 4 * 1024},        {"/a/early", 3599, 8192}, {"/a/first", 3600, 8192},
        {"/a/last", 7200, 8192},           {"/a/late", 7201, 8192},  {"/a/gone", 5000, -1},
    };
    std::vector<std::int32_t> asked;
    int rowsPerChannel = 0;
    SearchSource source;
    source.fileSize = [&](const std::string& path) -> std::int64_t {
        for (const Record& record : listed)
            if (path == record.path) return record.bytes;
        return 8192;
    };
    source.enumDayRecord = [&](std::int32_t channel, const Day& day, PpiDayRecordCallback callback,
                               void* context) {
        asked.push_back(channel);
        const auto call = [&](const std::string& path, int second) {
            SystemTime begin{static_cast<std::uint16_t>(day.year),
                             static_cast<std::uint16_t>(day.month),
                             0,
                             static_cast<std::uint16_t>(day.day),
                             static_cast<std::uint16_t>(second / 3600),
                             static_cast<std::uint16_t>(second / 60 % 60),
                             static_cast<std::uint16_t>(second % 60),
                             0};
            return callback(context, PPI_RECORD_ALARM, path.c_str(), &begin, &begin);
        };
        if (rowsPerChannel == 0) {
            for (const Record& record : listed)
                if (call(record.path, record.second) == 0) return 0;
            return 1;
        }
        for (int i = 0; i < rowsPerChannel; ++i)
            if (call("/b/" + std::to_string(channel) + "-" + std::to_string(i), 4000) == 0) return 0;
        return 1;
    };

    SearchRequest request;
    request.day = {2026, 12, 16};
    request.startSecond = 3600;
    request.endSecond = 7200;
    request.channels = {3};
    const SearchResult result = SearchRecordings(request, source);
    std::vector<std::string> paths;
    for (const ExportItem& item : result.items) paths.push_back(item.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/4kb", "/a/first", "/a/last"}));
    EXPECT_FALSE(result.full);
    ASSERT_FALSE(result.items.empty());
    EXPECT_EQ(result.items[0].channel, 3);
    EXPECT_EQ(result.items[0].sizeKb, 4u);
    EXPECT_EQ(result.items[0].type, static_cast<std::uint32_t>(PPI_RECORD_ALARM));
    EXPECT_EQ(FormatStart(result.items[0].start), "2026-12-16 01:00:00");

    // 1500 rows per channel: the second channel fills the list, the third is never asked.
    rowsPerChannel = 1500;
    asked.clear();
    request.channels = {1, 2, 3};
    const SearchResult full = SearchRecordings(request, source);
    EXPECT_TRUE(full.full);
    EXPECT_EQ(full.items.size(), static_cast<std::size_t>(kMaxResultRows));
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(BatchExport, ExitCodes) {
    const std::string out = out_.Path().string();
    const std::string missing = (out_.Path() / "missing").string();
    const auto none = [](const std::string&) { return std::optional<std::uint64_t>(); };
    // The recordings are about 10 KB each: 4 of them need a little over 40 KB.
    const auto little = [](const std::string&) { return std::optional<std::uint64_t>(20 * 1024); };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        FreeSpaceQuery freeBytes;
        int code;
    };
    const Case cases[] = {
        {"bad option", Arguments(Archive(), out, {"--bogus", "1"}), {}, kBatchUsage},
        {"channel the source lacks", Arguments(Archive(), out, {}, "9"), {}, kBatchUsage},
        {"plug-in does not load",
         {"/lib", "/nonexistent/libplugin.so", "--channel", "all", "--day", kDay, "--out", out},
         {},
         kBatchSourceFailed},
        {"record source does not open", Arguments("/nonexistent/archive", out), {}, kBatchSourceFailed},
        {"folder missing", Arguments(Archive(), missing), {}, kBatchFolderInvalid},
        {"too little space", Arguments(Archive(), out), little, kBatchFolderInvalid},
        {"free space unknown", Arguments(Archive(), out), none, kBatchFolderInvalid},
        {"another day",
         {"/lib", DiskPlugin(), "/par", Archive(), "--channel", "all", "--day", "2026-12-15", "--out", out},
         {},
         kBatchNothingFound},
        {"span without recordings",
         Arguments(Archive(), out, {"--from", "09:00:00"}),
         {},
         kBatchNothingFound},
    };
    for (const Case& c : cases) {
        if (c.freeBytes) freeBytes_ = c.freeBytes;
        opened_.clear();
        EXPECT_EQ(Run(c.arguments), c.code) << c.what << "\n" << errors_;
        EXPECT_TRUE(opened_.empty()) << c.what;
        freeBytes_ = [](const std::string&) { return std::optional<std::uint64_t>(1ull << 40); };
    }
    EXPECT_TRUE(fs::is_empty(out_.Path()));

    // Channel 2 from 08:00:01 is one recording: its whole KB are needed, exactly that is enough.
    const std::uint64_t needed =
        fs::file_size(archive_->Path() / "CH02" / "20261216" / (kFiles[3] + ".mp4")) / 1024 * 1024;
    for (const std::uint64_t available : {needed - 1, needed}) {
        freeBytes_ = [available](const std::string&) { return std::optional<std::uint64_t>(available); };
        opened_.clear();
        EXPECT_EQ(Run(Arguments(Archive(), out, {"--from", "08:00:01"}, "2")),
                  available < needed ? kBatchFolderInvalid : kBatchAllConverted)
            << available << "\n"
            << errors_;
    }
    EXPECT_EQ(opened_, (std::vector<std::string>{kFiles[3] + ".mp4"}));
}

TEST_F(BatchExport, ConvertsTheSpanWithTrailersAndTheInstaller) {
    std::ofstream(program_.Path() / "codecsetup.exe") << "installer";
    EXPECT_EQ(Run(Arguments(Archive(), out_.Path().string(), {"--from", "08:00:01"})), kBatchAllConverted)
        << errors_;
    // 08:00:00 lies before the span; the rest in the plug-in's order.
    EXPECT_EQ(opened_, (std::vector<std::string>{kFiles[1] + ".mp4", kFiles[3] + ".mp4"}));
    for (int i : {1, 3})
        EXPECT_EQ(VerifyWatermark((out_.Path() / (kFiles[static_cast<std::size_t>(i)] + ".avi")).string()),
                  VerifyResult::Ok);
    EXPECT_EQ(Slurp(out_.Path() / "codecsetup.exe"), "installer");
    EXPECT_NE(errors_.find("[1/2] " + kFiles[1] + ".mp4"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find("[2/2] " + kFiles[3] + ".mp4"), std::string::npos) << errors_;
}

// Four files of 1.5 seconds each: a line per file, and percentages at least a second apart also across
// files (the worker reports at each file's start and then once a second: at 0, 1, 1.5, 2.5, 3, 4, 4.5
// and 5.5 s; of those 0, 1, 2.5, 4 and 5.5 s are printed).
TEST_F(BatchExport, ProgressLinesPerFileAndAtMostOnceASecond) {
    clock_ = std::make_shared<StepClock>();
    ASSERT_EQ(Run(Arguments(Archive(), out_.Path().string())), kBatchAllConverted) << errors_;
    std::vector<int> percentages;
    std::vector<std::string> files;
    std::istringstream lines(errors_);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 13 && line.back() == '%') percentages.push_back(std::stoi(line.substr(12)));
        if (line.rfind("clipexport: [", 0) == 0) files.push_back(line);
    }
    EXPECT_EQ(files.size(), kFiles.size()) << errors_;
    EXPECT_EQ(percentages.size(), 5u) << errors_;
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << errors_;
    EXPECT_EQ(percentages.front(), 0) << errors_;
}

TEST_F(BatchExport, SigtermDuringAFileLeavesItWatermarkedAndEndsWithOne) {
    stopAtOpen_ = true;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(Arguments(Archive(), out_.Path().string())), kBatchIncomplete) << errors_;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(opened_, (std::vector<std::string>{kFiles[0] + ".mp4"}));
    const fs::path partial = out_.Path() / (kFiles[0] + ".avi");
    EXPECT_EQ(VerifyWatermark(partial.string()), VerifyResult::Ok);
    EXPECT_EQ(fs::file_size(partial), 1004u + kTrailerBytes);  // padded to a multiple of 4
    for (std::size_t i = 1; i < kFiles.size(); ++i)
        EXPECT_FALSE(fs::exists(out_.Path() / (kFiles[i] + ".avi")));
    EXPECT_NE(errors_.find("SIGTERM"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find(kFiles[0] + ".mp4: stopped part-way"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find(kFiles[3] + ".mp4: the export was stopped before it"), std::string::npos)
        << errors_;
    // The signal was taken by the batch, not left pending for the process.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGTERM));

    // The package lists the stopped file as partial and the rows after it as failed (not absent: their
    // recordings exist), and it verifies.
    EXPECT_NE(errors_.find("evidence package was written and signed"), std::string::npos) << errors_;
    const QJsonObject manifest = Manifest(out_.Path());
    const std::map<std::string, QJsonObject> files = ManifestFiles(manifest);
    ASSERT_EQ(files.size(), kFiles.size()) << Slurp(out_.Path() / "MANIFEST.json");
    EXPECT_EQ(files.at(kFiles[0] + ".avi")[u"result"].toString(), "partial");
    EXPECT_EQ(files.at(kFiles[0] + ".avi")[u"reason"].toString(), "stopped part-way");
    for (std::size_t i = 1; i < kFiles.size(); ++i) {
        const QJsonObject& file = files.at(kFiles[i] + ".mp4");
        EXPECT_EQ(file["result"].toString(), "failed") << kFiles[i];
        EXPECT_FALSE(file.contains("name")) << kFiles[i];
        EXPECT_TRUE(file["reason"].toString().contains("stopped before it")) << kFiles[i];
    }
    for (const QJsonValue& value : manifest["completeness"].toArray()) {
        const QJsonObject channel = value.toObject();
        EXPECT_EQ(channel["failed"].toArray().isEmpty(), false);
        EXPECT_EQ(channel["partial"].toArray().isEmpty(), channel["channel"][u"number"].toInt() != 1);
    }
    const auto verified = VerifyPackage(out_.Path());
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

// Every export folder gets its package, signed by the installation's key or by --key FILE (a key made
// with standard tools): the program's verifier (also trusting that key's fingerprint) and sha256sum
// accept it; the codec installer copied beside the files is listed; the completeness names the day
// outside the recordings as absent and nothing as failed.
TEST_F(BatchExport, EveryExportFolderGetsAPackageThatVerifies) {
    std::ofstream(program_.Path() / "codecsetup.exe") << "installer";
    const fs::path organisation = keys_.Path() / "organisation.pem";
    const auto made =
        RunProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-out", organisation.string()},
                   kestrel::test::ChildOptions().SearchPath().Err(Stream::Capture));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::permissions(organisation, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        fs::path key;
    };
    const Case cases[] = {
        {"installation", {}, keys_.Path() / "key.pem"},
        {"organisation", {"--key", organisation.string()}, organisation},
    };
    for (const Case& c : cases) {
        const fs::path folder = out_.Path() / c.what;
        fs::create_directories(folder);
        ASSERT_EQ(Run(Arguments(Archive(), folder.string(), c.extra)), kBatchAllConverted) << errors_;
        const std::string fingerprint = FingerprintOf(c.key);
        ASSERT_FALSE(fingerprint.empty()) << c.what;
        EXPECT_NE(errors_.find("written and signed by the key " + fingerprint), std::string::npos)
            << c.what << "\n"
            << errors_;

        const QJsonObject manifest = Manifest(folder);
        EXPECT_EQ(manifest["signature"][u"publicKeyFingerprint"].toString().toStdString(), fingerprint);
        const std::map<std::string, QJsonObject> files = ManifestFiles(manifest);
        ASSERT_EQ(files.size(), kFiles.size() + 1) << c.what;
        for (const std::string& name : kFiles) {
            const QJsonObject& file = files.at(name + ".avi");
            EXPECT_EQ(file["result"].toString(), "complete") << name;
            EXPECT_EQ(file["format"].toString(), "avi") << name;
            EXPECT_EQ(file["channel"][u"number"].toInt(), std::stoi(name.substr(2, 2))) << name;
            EXPECT_LT(file["recordingBegin"][u"utc"].toString(), file["recordingEnd"][u"utc"].toString())
                << name;
        }
        EXPECT_EQ(files.at("codecsetup.exe")[u"format"].toString(), "installer");
        const QJsonArray completeness = manifest["completeness"].toArray();
        ASSERT_EQ(completeness.size(), 2);
        for (const QJsonValue& value : completeness) {
            const QJsonArray absent = value["absent"].toArray();
            ASSERT_EQ(absent.size(), 2) << c.what;
            EXPECT_EQ(absent[0][u"begin"][u"utc"], manifest["request"][u"begin"][u"utc"]);
            EXPECT_EQ(absent[1][u"end"][u"utc"], manifest["request"][u"end"][u"utc"]);
            EXPECT_TRUE(value["failed"].toArray().isEmpty());
            EXPECT_TRUE(value["partial"].toArray().isEmpty());
        }

        const auto verified = VerifyPackage(folder, fingerprint);
        EXPECT_EQ(verified.exitCode, 0) << c.what << "\n" << verified.out << verified.err;
        const auto summed = Sha256sumCheck(folder);
        EXPECT_EQ(summed.exitCode, 0) << c.what << "\n" << summed.out << summed.err;
    }
}

// --format native: every recording copied bit for bit under its own name, listed as native with the
// source's hash (which sha256sum confirms), no codec installer, and the package verifies. --format mp4
// with a span from 08:00:01 takes the recordings that run into it, trimmed to it: the manifest states
// the trimmed times, the files hold one second each, and the package verifies.
TEST_F(BatchExport, NativeAndMp4ExportsListTheirFormatAndVerify) {
    std::ofstream(program_.Path() / "codecsetup.exe") << "installer";
    const fs::path native = out_.Path() / "native";
    fs::create_directories(native);
    ASSERT_EQ(Run(Arguments(Archive(), native.string(), {"--format", "native"})), kBatchAllConverted)
        << errors_;
    EXPECT_TRUE(opened_.empty());  // the AVI converter had nothing to do
    EXPECT_FALSE(fs::exists(native / "codecsetup.exe"));
    const QJsonObject manifest = Manifest(native);
    EXPECT_EQ(manifest["request"][u"format"].toString(), "native") << Slurp(native / "MANIFEST.json");
    const std::map<std::string, QJsonObject> files = ManifestFiles(manifest);
    ASSERT_EQ(files.size(), kFiles.size());
    for (const std::string& name : kFiles) {
        const fs::path source = archive_->Path() / name.substr(0, 4) / "20261216" / (name + ".mp4");
        EXPECT_EQ(Slurp(native / (name + ".mp4")), Slurp(source)) << name;
        const QJsonObject& file = files.at(name + ".mp4");
        EXPECT_EQ(file["format"].toString(), "native") << name;
        EXPECT_EQ(file["result"].toString(), "complete") << name;
        const auto summed = RunProgram({"sha256sum", source.string()},
                                       kestrel::test::ChildOptions().SearchPath().Out(Stream::Capture));
        EXPECT_EQ(file["sourceSha256"].toString().toStdString(), summed.out.substr(0, 64)) << name;
        EXPECT_EQ(file["sha256"].toString(), file["sourceSha256"].toString()) << name;
    }
    const auto verified = VerifyPackage(native);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

    const fs::path mp4 = out_.Path() / "mp4";
    fs::create_directories(mp4);
    ASSERT_EQ(Run(Arguments(Archive(), mp4.string(),
                            {"--format", "mp4", "--from", "08:00:01", "--to", "08:00:02"})),
              kBatchAllConverted)
        << errors_;
    const QJsonObject trimmed = Manifest(mp4);
    const std::map<std::string, QJsonObject> clips = ManifestFiles(trimmed);
    ASSERT_EQ(clips.size(), kFiles.size()) << Slurp(mp4 / "MANIFEST.json");
    for (const std::string& name : kFiles) {
        const QJsonObject& file = clips.at(name + ".mp4");
        EXPECT_EQ(file["format"].toString(), "mp4") << name;
        EXPECT_EQ(file["result"].toString(), "complete") << name;
        const bool first = name.ends_with("080000");
        EXPECT_TRUE(file["recordingBegin"][u"local"].toString().startsWith(first ? "2026-12-16T08:00:01"
                                                                                 : "2026-12-16T08:00:02"))
            << name << " " << file["recordingBegin"][u"local"].toString().toStdString();
        EXPECT_TRUE(file["recordingEnd"][u"local"].toString().startsWith(first ? "2026-12-16T08:00:02"
                                                                               : "2026-12-16T08:00:03"))
            << name;
        const auto frames =
            RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", (mp4 / (name + ".mp4")).string()},
                       kestrel::test::ChildOptions().SearchPath().Out(Stream::Capture));
        EXPECT_EQ(std::atoi(frames.out.c_str()), 10) << name;
    }
    const auto clipsVerified = VerifyPackage(mp4);
    EXPECT_EQ(clipsVerified.exitCode, 0) << clipsVerified.out << clipsVerified.err;
}

// A key that cannot be used gives an unsigned package, said in one line; a folder that already holds a
// package gets no second one, said in the summary; neither changes the exit status.
TEST_F(BatchExport, UnsignedOrRefusedPackagesAreSaidOnStderr) {
    const fs::path open = keys_.Path() / "readable-by-all.pem";
    std::ofstream(open) << "not a key";
    fs::permissions(open, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ownKey_ = open.string();
    const fs::path folder = out_.Path();
    ASSERT_EQ(Run(Arguments(Archive(), folder.string(), {}, "1")), kBatchAllConverted) << errors_;
    EXPECT_NE(errors_.find("the evidence package was written UNSIGNED: no usable signing key"),
              std::string::npos)
        << errors_;
    EXPECT_EQ(Slurp(open), "not a key");  // never replaced or repaired
    EXPECT_FALSE(Manifest(folder)[u"signature"][u"signed"].toBool());
    EXPECT_FALSE(fs::exists(folder / "MANIFEST.json.sig"));
    EXPECT_EQ(Sha256sumCheck(folder).exitCode, 0);
    EXPECT_EQ(VerifyPackage(folder).exitCode, 1);  // nothing shows whose manifest it is

    ownKey_.clear();
    const std::string manifestBefore = Slurp(folder / "MANIFEST.json");
    ASSERT_EQ(Run(Arguments(Archive(), folder.string(), {}, "1")), kBatchAllConverted) << errors_;
    EXPECT_NE(errors_.find("no evidence package was written: the export folder already holds"),
              std::string::npos)
        << errors_;
    EXPECT_NE(errors_.find("2 files written to " + folder.string() + "; no evidence package was written"),
              std::string::npos)
        << errors_;
    EXPECT_EQ(Slurp(folder / "MANIFEST.json"), manifestBefore);
    EXPECT_TRUE(fs::exists(folder / (kFiles[0] + "-2.avi")));
}

// A day whose 02:00-03:00 repeats (TZ set here): the requested day is 25 hours long and written with
// both offsets, and the recordings at 02:30 local time carry an offset, so none is ambiguous.
TEST_F(BatchExport, ADayWithTheRepeatedHourListsUnambiguousTimes) {
    kestrel::test::GeneratedArchive archive("batch-repeated-hour");
    ASSERT_TRUE(
        archive.Generate({"--channels", "1", "--day", "2026-10-25", "--from", "02:30:00", "--to", "02:30:02",
                          "--file-seconds", "2", "--size", "96x64", "--fps", "10", "--jobs", "1"}))
        << archive.Errors();
    kestrel::test::ScopedEnv env;
    env.Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    std::vector<std::string> arguments = Arguments(archive.Path().string(), out_.Path().string());
    arguments[7] = "2026-10-25";  // --day
    const int code = Run(arguments);
    env.Restore();
    tzset();
    ASSERT_EQ(code, kBatchAllConverted) << errors_;

    const QJsonObject manifest = Manifest(out_.Path());
    EXPECT_EQ(manifest[u"request"][u"begin"][u"local"].toString(), "2026-10-25T00:00:00+02:00");
    EXPECT_EQ(manifest[u"request"][u"begin"][u"utc"].toString(), "2026-10-24T22:00:00Z");
    EXPECT_EQ(manifest[u"request"][u"end"][u"local"].toString(), "2026-10-26T00:00:00+01:00");
    const std::map<std::string, QJsonObject> files = ManifestFiles(manifest);
    ASSERT_EQ(files.size(), 1u) << Slurp(out_.Path() / "MANIFEST.json");
    const QJsonObject& file = files.begin()->second;
    EXPECT_EQ(file[u"recordingBegin"][u"local"].toString(), "2026-10-25T02:30:00+02:00");
    EXPECT_EQ(file[u"recordingBegin"][u"utc"].toString(), "2026-10-25T00:30:00Z");
    const QJsonArray absent = manifest[u"completeness"][0][u"absent"].toArray();
    ASSERT_EQ(absent.size(), 2);
    EXPECT_EQ(absent[0][u"end"][u"utc"].toString(), "2026-10-25T00:30:00Z");
}

// Local wall-clock times of the rows as instants in a zone with daylight saving: the repeated hour has
// two readings (a recording across it keeps its true length), the skipped hour takes the offset before
// the change, other times one reading.
TEST(LocalTimes, InstantsAcrossDaylightSavingChanges) {
    kestrel::test::ScopedEnv env;
    env.Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    const auto wall = [](int month, int day, int hour, int minute) {
        return StartSeconds(2026, month, day, hour, minute, 0);
    };
    const auto utc = [](int month, int day, int hour, int minute) {
        return StartSeconds(2026, month, day, hour, minute, 0);  // the fields read as UTC are that instant
    };
    struct Case {
        const char* what;
        std::int64_t wallClock;
        std::vector<std::int64_t> instants;
    };
    const Case cases[] = {
        {"winter", wall(12, 16, 8, 0), {utc(12, 16, 7, 0)}},
        {"summer", wall(7, 1, 8, 0), {utc(7, 1, 6, 0)}},
        {"repeated hour", wall(10, 25, 2, 30), {utc(10, 25, 0, 30), utc(10, 25, 1, 30)}},
        {"skipped hour", wall(3, 29, 2, 30), {utc(3, 29, 1, 30)}},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalInstants(c.wallClock), c.instants) << c.what;

    // 02:50 to 02:10 across the change is 20 minutes, not backwards; 02:10 to 02:50 stays in one reading.
    ExportItem across;
    across.start = wall(10, 25, 2, 50);
    across.end = wall(10, 25, 2, 10);
    EXPECT_EQ(RecordingSpan(across), (kestrel::evidence::Span{utc(10, 25, 0, 50), utc(10, 25, 1, 10)}));
    ExportItem within;
    within.start = wall(10, 25, 2, 10);
    within.end = wall(10, 25, 2, 50);
    EXPECT_EQ(RecordingSpan(within), (kestrel::evidence::Span{utc(10, 25, 0, 10), utc(10, 25, 0, 50)}));
    EXPECT_EQ(kestrel::evidence::LocalText(RecordingSpan(across).end), "2026-10-25T02:10:00+01:00");
    env.Restore();
    tzset();
}

// The whole program without DISPLAY: real AVI files that --verify and ffprobe accept, and a file of the
// same name already in the folder kept, the new one named -2.
TEST_F(BatchExport, WholeProgramWritesVerifiedPlayableFilesWithoutADisplay) {
    const fs::path taken = out_.Path() / (kFiles[0] + ".avi");
    std::ofstream(taken) << "earlier export";
    const std::string program = (kestrel::test::BinDir() / "clipexport").string();
    std::vector<std::string> argv{program, "--batch"};
    for (const std::string& argument : Arguments(Archive(), out_.Path().string(), {}, "1"))
        argv.push_back(argument);
    const auto result =
        RunProgram(argv,
                   kestrel::test::ChildOptions()
                       .Unset("DISPLAY")
                       .Unset("WAYLAND_DISPLAY")
                       .Env({"QT_QPA_PLATFORM=xcb", "XDG_DATA_HOME=" + (keys_.Path() / "data").string()})
                       .Out(Stream::Capture)
                       .Err(Stream::Capture),
                   std::chrono::seconds(60));
    ASSERT_EQ(result.exitCode, kBatchAllConverted) << result.err;
    EXPECT_EQ(Slurp(taken), "earlier export");

    const std::vector<fs::path> written{out_.Path() / (kFiles[0] + "-2.avi"),
                                        out_.Path() / (kFiles[1] + ".avi")};
    std::vector<std::string> verify{program, "--verify"};
    for (const fs::path& file : written) verify.push_back(file.string());
    const auto verified =
        RunProgram(verify, kestrel::test::ChildOptions().Out(Stream::Capture).Err(Stream::Capture));
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    for (const fs::path& file : written) {
        const auto probe =
            RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames,width,height", "-of", "csv=p=0", file.string()},
                       kestrel::test::ChildOptions().SearchPath().Out(Stream::Capture).Err(Stream::Capture));
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.out, "96,64,20\n") << file;
    }
    EXPECT_FALSE(fs::exists(out_.Path() / (kFiles[2] + ".avi")));  // channel 2 was not asked for
}

}  // namespace
