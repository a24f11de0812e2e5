// bench-seek: seeks of 16 panes bound to a generated day (704 x 576 H.264 at 25 fps, a key frame every
// 2 s, recordings of 30 minutes from 08:00 to 10:00), through the path of a timeline click: every bound
// pane's PlayArea::SeekTo, as the main window's seek of its bound panes calls it. A seek is timed from the
// call until every pane has presented the sought picture (the key frame at or before the second; its
// barcode is checked); one pane's seek to the same seconds, measured in the same run, is the baseline.
// The same seek with threads started for each click (the way before the persistent workers) and the
// panes one after another are measured alternately in the same run.
//
//   bench-seek CACHE-FOLDER [--seeks N]
// The archive is generated into CACHE-FOLDER once (minutes, about 0.5 GB) and reused by later
// runs; the 16 channels are hard links of one generated channel.
#include <dplay.h>
#include <ppi.h>
#include <sys/wait.h>
#include <time.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "barcode.h"
#include "channel_record.h"
#include "parallel_for.h"
#include "play_area.h"
#include "play_channel.h"
#include "ppi_table.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPanes = 16;
constexpr int kPaneWidth = 256;
constexpr int kPaneHeight = 192;
constexpr int kFirstSecond = 8 * 3600;
constexpr int kLastSecond = 10 * 3600 - 2;
constexpr int kFileSeconds = 1800;
constexpr SystemTime kDay{2026, 12, 0, 16, 0, 0, 0, 0};
constexpr auto kPresentWait = std::chrono::milliseconds(5000);

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

bool Run(const std::vector<std::string>& argv) {
    const kestrel::process::SpawnResult started =
        kestrel::process::Spawn(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (!started) return false;
    const std::optional<int> status = kestrel::process::WaitForChild(started.pid);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Generates channel 1 once and links it as channels 2..16.
bool PrepareArchive(const fs::path& cache, const fs::path& archive) {
    if (fs::exists(cache / "complete")) return true;
    const fs::path source = cache / "source";
    fs::remove_all(source);
    fs::remove_all(archive);
    std::printf("generating 2 hours of 704 x 576 at 25 fps (minutes; cached in %s)...\n", cache.c_str());
    std::fflush(stdout);
    if (!Run({(ProgramFolder() / "kestrel-mkrec").string(),
              "--out",
              source.string(),
              "--quiet",
              "--channels",
              "1",
              "--day",
              "2026-12-16",
              "--from",
              "08:00:00",
              "--to",
              "09:59:59",
              "--file-seconds",
              "1800",
              "--size",
              "704x576",
              "--fps",
              "25",
              "--gop-seconds",
              "2"}))
        return false;
    for (int c = 1; c <= kPanes; ++c) {
        char name[8];
        std::snprintf(name, sizeof name, "CH%02d", c);
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            if (!entry.is_regular_file()) continue;
            const fs::path target =
                archive / Replace(fs::relative(entry.path(), source).string(), "CH01", name);
            fs::create_directories(target.parent_path());
            fs::create_hard_link(entry.path(), target);
        }
    }
    std::FILE* done = std::fopen((cache / "complete").c_str(), "w");
    if (done) std::fclose(done);
    return done != nullptr;
}

int32_t AddRecording(void* context, uint32_t type, const char* path, SystemTime* begin, SystemTime* end) {
    kestrel::RecordItem item;
    item.begin = *begin;
    item.end = *end;
    item.recordType = type;
    if (item.SetPath(path)) static_cast<kestrel::ChannelRecord*>(context)->AddItem(item);
    return 1;
}

// The processor time of the whole process so far (every thread), in milliseconds: on a machine that other
// work keeps busy it tells the work a seek costs apart from the wait for a processor.
double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timing {
    double ms = 0;
    double cpuMs = 0;    // processor time of the process during the seek
    double callsMs = 0;  // inside the SeekTo calls (the rest is waiting for the decode threads)
    bool exact = true;
};

// How the panes' seeks are run: on the persistent workers as the main window does, on threads started for
// the one click (one per processor beside the caller, as before the workers were kept), one after another.
enum class Runner { Pool, Spawn, Serial };

// The way of the threads started per click, kept as the baseline of the persistent workers.
void ForEachOnNewThreads(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    };
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (std::size_t h = 1; h < std::min(count, processors); ++h) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
}

// Seeks the panes to `second` as a click does, then waits for each pane's cycle after its seek and
// reads the barcode of the picture it presented.
Timing Seek(const std::vector<kestrel::PlayArea*>& panes, int second, Runner run) {
    std::vector<uint64_t> commands(panes.size());
    const double cpuStart = ProcessCpuMs();
    const auto start = Clock::now();
    const auto seek = [&](std::size_t i) {
        panes[i]->SeekTo(kDay.year, kDay.month, kDay.day, uint16_t(second / 3600),
                         uint16_t(second % 3600 / 60), uint16_t(second % 60));
        commands[i] = panes[i]->Channel().CommandNumber();
    };
    switch (run) {
        case Runner::Pool:
            kestrel::ForEachInParallel(panes.size(), seek);
            break;
        case Runner::Spawn:
            ForEachOnNewThreads(panes.size(), seek);
            break;
        case Runner::Serial:
            for (std::size_t i = 0; i < panes.size(); ++i) seek(i);
            break;
    }
    Timing timing;
    timing.callsMs = MsSince(start);
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const kestrel::CycleEnd end = panes[i]->Channel().WaitForCycle(commands[i], kPresentWait);
        if (end.kind != kestrel::CycleEnd::Kind::Shown) timing.exact = false;
    }
    timing.ms = MsSince(start);
    timing.cpuMs = ProcessCpuMs() - cpuStart;
    const int expected = second - (second - kFirstSecond) % 2;  // the key frame at or before
    for (kestrel::PlayArea* pane : panes) {
        const QImage picture = pane->PresentedPicture().convertToFormat(QImage::Format_RGB32);
        const BarcodeReading reading = readBarcode(picture.constBits(), picture.width(), picture.height(),
                                                   int(picture.bytesPerLine()), BarcodePixels::Bgrx32);
        if (!reading.valid || reading.secondsOfDay != expected || reading.frame != 0) timing.exact = false;
    }
    return timing;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-seek CACHE-FOLDER [--seeks N]\n");
        return 2;
    }
    int seeks = 50;
    for (int i = 2; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--seeks") == 0) seeks = std::max(1, std::atoi(argv[i + 1]));
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const fs::path cache = fs::absolute(argv[1]);
    const fs::path archive = cache / "archive";
    fs::create_directories(cache);
    setenv("XDG_CACHE_HOME", (cache / "xdg-cache").c_str(), 1);
    if (!PrepareArchive(cache, archive)) {
        std::fprintf(stderr, "bench-seek: generating the archive failed\n");
        return 1;
    }
    dplayInit();
    kestrel::PpiTable& table = kestrel::GlobalPpiTable();
    if (table.Load((ProgramFolder() / "libppiRecordDisk.so").c_str()) != 1 ||
        table.Open(archive.c_str()) == 0) {
        std::fprintf(stderr, "bench-seek: the disk plug-in did not open the archive\n");
        return 1;
    }
    table.GetMonthRecord(kDay.year, kDay.month, 31);

    // The 4 x 4 layout: 16 panes of 256 x 192 in a 1024 x 768 play area.
    QWidget area;
    area.resize(4 * kPaneWidth, 4 * kPaneHeight);
    std::vector<std::unique_ptr<kestrel::ChannelRecord>> records;
    std::vector<kestrel::PlayArea*> panes;
    for (int i = 0; i < kPanes; ++i) {
        records.push_back(std::make_unique<kestrel::ChannelRecord>(uint32_t(i + 1), "", ""));
        table.EnumDayRecord(i + 1, kDay.year, kDay.month, kDay.day, &AddRecording, records.back().get());
        auto* pane = new kestrel::PlayArea(&area);
        pane->SetIndex(i);
        pane->setGeometry(i % 4 * kPaneWidth, i / 4 * kPaneHeight, kPaneWidth, kPaneHeight);
        pane->show();
        panes.push_back(pane);
    }
    area.show();
    // The first paint creates each pane's decode channel.
    const auto created = [&] {
        return std::all_of(panes.begin(), panes.end(), [](kestrel::PlayArea* p) {
            return p->Channel().State() != kestrel::PlayMode::Closed;
        });
    };
    for (int round = 0; round < 200 && !created(); ++round) {
        for (kestrel::PlayArea* pane : panes) pane->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!created()) {
        std::fprintf(stderr, "bench-seek: the panes created no decode channels\n");
        return 1;
    }
    for (int i = 0; i < kPanes; ++i) panes[i]->BindChannel(records[i].get());

    std::mt19937 random(17);
    std::uniform_int_distribution<int> anySecond(kFirstSecond, kLastSecond);
    const std::vector<kestrel::PlayArea*> one{panes[0]};
    // A first seek of each kind opens files and warms caches; it is not counted.
    Seek(panes, anySecond(random), Runner::Pool);
    Seek(one, anySecond(random), Runner::Pool);
    std::vector<double> all, serial, single, calls, inFile, allCpu, singleCpu, inFileCpu, spawned, spawnedCpu;
    bool exact = true;
    for (int i = 0; i < seeks; ++i) {
        // Alternated, so that a change of the machine's load meets every kind: the click's seek (the panes
        // side by side, as the main window seeks its bound panes), the panes one after another (as it did
        // before), one pane alone.
        const Timing many = Seek(panes, anySecond(random), Runner::Pool);
        const Timing newThreads = Seek(panes, anySecond(random), Runner::Spawn);
        const int lastSecond = anySecond(random);
        const Timing oneByOne = Seek(panes, lastSecond, Runner::Serial);
        const Timing alone = Seek(one, anySecond(random), Runner::Pool);
        // Within the recording that the panes have open: no recording is opened.
        const int fileBegin = kFirstSecond + (lastSecond - kFirstSecond) / kFileSeconds * kFileSeconds;
        const Timing sameFile = Seek(panes, fileBegin + anySecond(random) % (kFileSeconds - 2), Runner::Pool);
        inFile.push_back(sameFile.ms);
        allCpu.push_back(many.cpuMs);
        singleCpu.push_back(alone.cpuMs);
        inFileCpu.push_back(sameFile.cpuMs);
        all.push_back(many.ms);
        calls.push_back(many.callsMs);
        serial.push_back(oneByOne.ms);
        spawned.push_back(newThreads.ms);
        spawnedCpu.push_back(newThreads.cpuMs);
        single.push_back(alone.ms);
        exact = exact && many.exact && newThreads.exact && oneByOne.exact && alone.exact && sameFile.exact;
        QCoreApplication::processEvents();
    }
    for (kestrel::PlayArea* pane : panes) pane->BindChannel(nullptr);
    for (kestrel::PlayArea* pane : panes) pane->Channel().Destroy();
    table.Unload();
    dplayUnInit();

    const double median = Percentile(all, 0.5);
    const double p95 = Percentile(all, 0.95);
    const double singleMedian = Percentile(single, 0.5);
    std::printf("16 panes: median %.1f ms, 95th percentile %.1f ms (SeekTo calls median %.1f ms), %d seeks\n",
                median, p95, Percentile(calls, 0.5), seeks);
    std::printf(
        "16 panes on threads started per click: median %.1f ms, 95th percentile %.1f ms, processor time "
        "%.1f ms\n",
        Percentile(spawned, 0.5), Percentile(spawned, 0.95), Percentile(spawnedCpu, 0.5));
    std::printf("16 panes one after another: median %.1f ms, 95th percentile %.1f ms\n",
                Percentile(serial, 0.5), Percentile(serial, 0.95));
    std::printf("16 panes within the open recordings: median %.1f ms, 95th percentile %.1f ms\n",
                Percentile(inFile, 0.5), Percentile(inFile, 0.95));
    std::printf("one pane: median %.1f ms, 95th percentile %.1f ms\n", singleMedian,
                Percentile(single, 0.95));
    std::printf(
        "processor time per seek (all threads), median: 16 panes %.1f ms, within the open recordings "
        "%.1f ms, one pane %.1f ms\n",
        Percentile(allCpu, 0.5), Percentile(inFileCpu, 0.5), Percentile(singleCpu, 0.5));
    std::printf("targets: median at most 150 ms, 95th percentile at most 300 ms; pictures %s\n",
                exact ? "exact" : "WRONG");
    std::printf(
        "RESULT median_ms=%.1f p95_ms=%.1f calls_median_ms=%.1f serial_median_ms=%.1f serial_p95_ms=%.1f "
        "single_median_ms=%.1f single_p95_ms=%.1f in_file_median_ms=%.1f ratio=%.2f cpu_median_ms=%.1f "
        "in_file_cpu_median_ms=%.1f "
        "single_cpu_median_ms=%.1f spawn_median_ms=%.1f spawn_cpu_median_ms=%.1f exact=%d\n",
        median, p95, Percentile(calls, 0.5), Percentile(serial, 0.5), Percentile(serial, 0.95), singleMedian,
        Percentile(single, 0.95), Percentile(inFile, 0.5), singleMedian > 0 ? median / singleMedian : 0,
        Percentile(allCpu, 0.5), Percentile(inFileCpu, 0.5), Percentile(singleCpu, 0.5),
        Percentile(spawned, 0.5), Percentile(spawnedCpu, 0.5), exact ? 1 : 0);
    return exact ? 0 : 1;
}
