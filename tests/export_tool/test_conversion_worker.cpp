// The conversion worker with a fake converter and a clock the test drives: progress at most once a
// second, names that never overwrite, a stop part-way (file closed and watermarked, full size counted,
// installer copied, the file reported as incomplete), and joining from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conversion_worker.h"
#include "temp_folder.h"
#include "trailer_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel::export_tool;

void Store(std::uint32_t& field, std::uint32_t value) { std::atomic_ref<std::uint32_t>(field).store(value); }

// A converter that writes a small file at the destination on open and then runs for `pollsToRun` waits
// of the clock, processing `bytesPerPoll` input bytes each.
class FakeConverter {
public:
    struct Plan {
        bool starts = true;
        int pollsToRun = 3;
        std::uint32_t bytesPerPoll = 100 * 1024;
        std::uint32_t result = MP4TOAVI_RESULT_OK;
    };

    std::map<std::string, Plan> plans;  // by source file name; others use the default plan

    ConverterFunctions Functions() {
        return {[this](const std::string& source, const std::string& destination) -> Mp4ToAviStatus* {
                    std::lock_guard lock(mutex_);
                    opened_.emplace_back(source, destination);
                    const Plan plan = PlanOf(source);
                    if (!plan.starts) return nullptr;
                    std::ofstream(destination, std::ios::binary) << std::string(1001, 'v');
                    current_ = std::make_unique<Mp4ToAviStatus>();
                    plan_ = plan;
                    polls_ = 0;
                    Store(current_->running, 1);
                    return current_.get();
                },
                [this](Mp4ToAviStatus* status) {
                    std::lock_guard lock(mutex_);
                    EXPECT_EQ(status, current_.get());
                    current_.reset();
                    ++closed_;
                }};
    }

    // One clock wait: the running conversion moves on.
    void Advance() {
        std::lock_guard lock(mutex_);
        if (!current_) return;
        ++polls_;
        Store(current_->bytesProcessed, plan_.bytesPerPoll * static_cast<std::uint32_t>(polls_));
        if (polls_ >= plan_.pollsToRun) {
            Store(current_->result, plan_.result);
            Store(current_->running, 0);
        }
    }

    std::vector<std::pair<std::string, std::string>> Opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    int Closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    Plan PlanOf(const std::string& source) const {
        const auto found = plans.find(fs::path(source).filename().string());
        return found == plans.end() ? Plan{} : found->second;
    }
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> opened_;
    int closed_ = 0;
    std::unique_ptr<Mp4ToAviStatus> current_;
    Plan plan_;
    int polls_ = 0;
};

class FakeClock : public WorkerClock {
public:
    explicit FakeClock(FakeConverter& converter) : converter_(converter) {}
    std::int64_t NowMs() override { return now_.load(); }
    void Wait(int ms, const std::function<bool()>& stopped) override {
        now_ += ms;
        const int waits = ++waits_;
        if (onWait) onWait(waits);
        if (!stopped()) converter_.Advance();
    }
    std::function<void(int)> onWait;

private:
    FakeConverter& converter_;
    std::atomic<std::int64_t> now_{0};
    std::atomic<int> waits_{0};
};

class Recorder : public ConversionListener {
public:
    void OnFile(const std::string& fileName) override {
        std::lock_guard lock(mutex_);
        files.push_back(fileName);
    }
    void OnProgress(std::uint64_t doneKb) override {
        std::lock_guard lock(mutex_);
        progress.emplace_back(clock ? clock->NowMs() : 0, doneKb);
    }
    void OnFinished(const ConversionSummary& result) override {
        std::lock_guard lock(mutex_);
        summary = result;
        finished = true;
    }
    FakeClock* clock = nullptr;
    std::vector<std::string> files;
    std::vector<std::pair<std::int64_t, std::uint64_t>> progress;  // (ms, done KB)
    ConversionSummary summary;
    std::atomic<bool> finished{false};

private:
    std::mutex mutex_;
};

class Worker : public ::testing::Test {
protected:
    kestrel::test::TempFolder root_{"kestrel-worker"};
    fs::path Out() {
        fs::create_directories(root_.Path() / "out");
        return root_.Path() / "out";
    }
    fs::path Program() {
        fs::create_directories(root_.Path() / "program");
        return root_.Path() / "program";
    }
    FakeConverter converter_;
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(converter_);
    Recorder recorder_;
};

TEST_F(Worker, ProgressAtMostOnceASecondAndNamesNeverOverwrite) {
    converter_.plans["long.mp4"] = {true, 75, 10 * 1024, MP4TOAVI_RESULT_OK};  // 75 polls of 50 ms
    recorder_.clock = clock_.get();
    std::ofstream(Out() / "CH01_080000.avi") << "an earlier export";
    const std::vector<ExportItem> rows = {
        {1, 0, 1, 500, "/rec/CH01/CH01_080000.mp4"},
        {2, 0, 1, 600, "/rec/CH02/CH01_080000.mp4"},  // the same file name in another channel
        {1, 0, 1, 2000, "/rec/CH01/long.mp4"},
        {1, 0, 1, 9, "/rec/CH01/"},  // no file name: skipped, not counted
    };
    ConversionWorker worker(rows, Out().string(), Program().string(), converter_.Functions(), clock_,
                            recorder_);
    const ConversionSummary summary = worker.Run();

    const auto opened = converter_.Opened();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].second, (Out() / "CH01_080000-2.avi").string());
    EXPECT_EQ(opened[1].second, (Out() / "CH01_080000-3.avi").string());
    EXPECT_EQ(opened[2].second, (Out() / "long.avi").string());
    EXPECT_EQ(recorder_.files, (std::vector<std::string>{"CH01_080000.mp4", "CH01_080000.mp4", "long.mp4"}));
    EXPECT_EQ(converter_.Closed(), 3);
    EXPECT_TRUE(summary.incomplete.empty());
    ASSERT_EQ(summary.written.size(), 3u);
    for (const auto& file : summary.written)
        EXPECT_TRUE(kestrel::test::TrailerMatches(kestrel::test::ReadWholeFile(file))) << file;

    // The long file's reports: at its first poll, then one a second; done KB counts the earlier files
    // (500 + 600) and never more than the file's own size on top.
    std::vector<std::pair<std::int64_t, std::uint64_t>> longReports;
    for (const auto& report : recorder_.progress)
        if (report.second >= 1100) longReports.push_back(report);
    ASSERT_EQ(longReports.size(), 4u);  // 75 polls of 50 ms: at 0, 1000, 2000 and 3000 ms after the first
    EXPECT_EQ(longReports.front().second, 1100u);
    for (std::size_t i = 1; i < longReports.size(); ++i) {
        EXPECT_EQ(longReports[i].first - longReports[i - 1].first, 1000);
        EXPECT_GT(longReports[i].second, longReports[i - 1].second);
        EXPECT_LE(longReports[i].second, 1100u + 2000u);
    }
}

TEST_F(Worker, StopPartWayWatermarksCountsCopiesAndReports) {
    converter_.plans["b.mp4"] = {true, 1000000, 1024, MP4TOAVI_RESULT_OK};
    converter_.plans["a.mp4"] = {false};
    std::ofstream(Program() / kCodecInstallerName) << "installer";
    const std::vector<ExportItem> rows = {
        {1, 0, 1, 100, "/rec/a.mp4"},
        {1, 0, 1, 300, "/rec/b.mp4"},
        {1, 0, 1, 300, "/rec/c.mp4"},
    };
    recorder_.clock = clock_.get();
    std::atomic<ConversionWorker*> running{nullptr};
    clock_->onWait = [&](int waits) {
        if (waits == 10) running.load()->RequestStop();
    };
    ConversionWorker worker(rows, Out().string(), Program().string(), converter_.Functions(), clock_,
                            recorder_);
    running = &worker;
    worker.Start();
    worker.Join();

    ASSERT_TRUE(recorder_.finished);
    const ConversionSummary& summary = recorder_.summary;
    EXPECT_TRUE(summary.stopped);
    ASSERT_EQ(summary.incomplete.size(), 2u);
    EXPECT_EQ(summary.incomplete[0].name, "a.mp4");
    EXPECT_EQ(summary.incomplete[0].reason, Incomplete::NotStarted);
    EXPECT_EQ(summary.incomplete[1].name, "b.mp4");
    EXPECT_EQ(summary.incomplete[1].reason, Incomplete::Stopped);
    EXPECT_EQ(converter_.Opened().size(), 2u);  // c.mp4 never starts
    EXPECT_EQ(converter_.Closed(), 1);
    // Progress of b counted a's size although a never started.
    ASSERT_FALSE(recorder_.progress.empty());
    EXPECT_GE(recorder_.progress.front().second, 100u);
    // The partial file carries a valid trailer; the installer lies beside it.
    EXPECT_TRUE(kestrel::test::TrailerMatches(kestrel::test::ReadWholeFile((Out() / "b.avi").string())));
    EXPECT_TRUE(fs::exists(Out() / kCodecInstallerName));
    EXPECT_FALSE(worker.Running());
}

// An installer already at the destination is kept.
TEST_F(Worker, InstallerIsNeverOverwritten) {
    std::ofstream(Program() / kCodecInstallerName) << "new";
    std::ofstream(Out() / kCodecInstallerName) << "old";
    ConversionWorker worker({{1, 0, 1, 10, "/rec/a.mp4"}}, Out().string(), Program().string(),
                            converter_.Functions(), clock_, recorder_);
    worker.Run();
    std::ifstream kept(Out() / kCodecInstallerName);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "old");
}

// With the real clock a stop from another thread wakes the worker's wait at once, and destroying the
// worker joins its thread.
TEST_F(Worker, StopFromAnotherThreadWithTheSteadyClock) {
    converter_.plans["a.mp4"] = {true, 1000000, 1024, MP4TOAVI_RESULT_OK};
    auto steady = std::make_shared<SteadyWorkerClock>();
    auto worker = std::make_unique<ConversionWorker>(std::vector<ExportItem>{{1, 0, 1, 10, "/rec/a.mp4"}},
                                                     Out().string(), Program().string(),
                                                     converter_.Functions(), steady, recorder_);
    worker->Start();
    while (converter_.Opened().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto before = std::chrono::steady_clock::now();
    std::thread stopper([&] { worker->RequestStop(); });
    stopper.join();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_TRUE(recorder_.finished);
    EXPECT_EQ(converter_.Closed(), 1);
}

}  // namespace
