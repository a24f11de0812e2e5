// bench-smartsearch: whole-day smart searches on a generated day of 9 channels (704 x 576, 2 fps, a key
// frame every 2 s, the square from a known second on). Each search runs SmartSearch with its worker, its
// waits and the frame callback on a real decode channel; the baseline, measured in the same run, is the
// same sequence of seeks with one decoded picture each, straight through the plug-in and the decoder.
// Each search's time is also split into its phases (opening recordings, the channel's seek to the picture
// reaching the hook, rendering, the picture to the worker's next seek).
//
//   bench-smartsearch CACHE-FOLDER
// The archive is generated into CACHE-FOLDER once (minutes) and reused by later runs; the 9 channels are
// hard links of one generated channel.
#include <dplay.h>
#include <ppi.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "play_channel.h"
#include "ppi_table.h"
#include "process.h"
#include "record_reader.h"
#include "smart_search.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 9;
constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kSquareAppears = 14 * 3600 + 27 * 60 + 13;
// A seek shows the key frame at or before its second, and key frames come on even seconds: the last
// second whose seek still shows no square is the square's own when it appears on an odd second.
constexpr int kExpected = kSquareAppears % 2 != 0 ? kSquareAppears : kSquareAppears - 1;
constexpr SystemTime kDay{2026, 12, 0, 16, 0, 0, 0, 0};
constexpr double kTargetSeconds = 1.5;
constexpr double kTargetRatio = 1.5;
constexpr int kTargetSeeks = 17;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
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

// Generates channel 1 once and links it as channels 2..9.
bool PrepareArchive(const fs::path& cache, const fs::path& archive) {
    if (fs::exists(cache / "complete")) return true;
    const fs::path source = cache / "source";
    fs::remove_all(source);
    fs::remove_all(archive);
    std::printf("generating a day of 704 x 576 at 2 fps (minutes; cached in %s)...\n", cache.c_str());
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
              "00:00:00",
              "--to",
              "23:59:59",
              "--file-seconds",
              "3600",
              "--size",
              "704x576",
              "--fps",
              "2",
              "--gop-seconds",
              "2",
              "--motion",
              "14:27:13"}))
        return false;
    for (int c = 1; c <= kChannels; ++c) {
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

struct Recording {
    int begin = 0, end = 0;
    std::string path;
};

int32_t AddRecording(void* context, uint32_t, const char* path, SystemTime* begin, SystemTime* end) {
    const auto seconds = [](const SystemTime* t) { return (t->hour * 60 + t->minute) * 60 + t->second; };
    static_cast<std::vector<Recording>*>(context)->push_back({seconds(begin), seconds(end), path});
    return 1;
}

const Recording* Covering(const std::vector<Recording>& day, int second) {
    for (const Recording& r : day)
        if (r.begin <= second && second <= r.end) return &r;
    return nullptr;
}

int32_t QuerySize(void*, int32_t* width, int32_t* height) {
    *width = 176;
    *height = 144;
    return 1;
}

void PresentNothing(void*, const uint8_t*, int32_t, int32_t, int32_t) {}

// Where a search's time goes, summed over its seeks: opening recordings; from the channel's seek call
// to its picture reaching the search's hook (the reader's seek, waking the decode thread, reading,
// decoding, the B,G,R,x conversion); from the hook to the picture rendered on the surface; from the hook
// to the worker's next seek (waking the worker, the bisection).
struct Phases {
    double open = 0, toPicture = 0, render = 0, toNextSeek = 0;
};

// A decode channel as the search's pane: opens the recording that covers a time and seeks there. Its
// seconds are kept for the baseline.
class ChannelPane final : public kestrel::SearchPane {
public:
    ChannelPane(int channel, const std::vector<Recording>& day)
        : day_(day), channel_(std::make_unique<kestrel::PpiRecordReader>()) {
        channel_.SetChannelNumber(channel);
        channel_.Create(&surface_);
    }
    ~ChannelPane() override { channel_.Destroy(); }

    bool SeekTo(const SystemTime& t, uint64_t& serial) override {
        const auto entered = Clock::now();
        if (delivered_) phases.toNextSeek += std::chrono::duration<double>(entered - *delivered_).count();
        delivered_.reset();
        const int second = (t.hour * 60 + t.minute) * 60 + t.second;
        seconds.push_back(second);
        const Recording* recording = Covering(day_, second);
        if (recording == nullptr) return false;
        const auto start = entered;
        if (recording->path != open_) {
            if (!channel_.OpenFile(recording->path.c_str())) return false;
            open_ = recording->path;
        }
        seekIssued_ = Clock::now();
        phases.open += std::chrono::duration<double>(seekIssued_ - start).count();
        const bool sought = channel_.SeekToTime(t);
        serial = channel_.Serial();
        return sought;
    }
    uint64_t PictureSerial() const override { return channel_.PictureSerial(); }
    void EnableMotionSearch(bool enable) override {
        channel_.SetImageCallback2(enable ? &StampedFrameCallback : nullptr, this);
    }
    const void* CallbackUser() const override { return this; }

    // Ends the decode thread, so that the phases stay still.
    Phases Halt() {
        channel_.Destroy();
        return phases;
    }

    std::vector<int> seconds;

private:
    // The decode thread: the picture reaches the search's hook, then the surface.
    static void StampedFrameCallback(void* user, uint8_t* data, int32_t format, int32_t width, int32_t height,
                                     int32_t pitch) {
        auto* pane = static_cast<ChannelPane*>(user);
        const auto now = Clock::now();
        pane->phases.toPicture += std::chrono::duration<double>(now - pane->seekIssued_).count();
        pane->delivered_ = now;
        pane->deliveredForRender_ = now;
        kestrel::SmartSearch::FrameCallback(user, data, format, width, height, pitch);
    }
    static void Present(void* context, const uint8_t*, int32_t, int32_t, int32_t) {
        auto* pane = static_cast<ChannelPane*>(context);
        if (pane->deliveredForRender_)
            pane->phases.render +=
                std::chrono::duration<double>(Clock::now() - *pane->deliveredForRender_).count();
        pane->deliveredForRender_.reset();
    }

    Phases phases;
    const std::vector<Recording>& day_;
    DplaySurface surface_{this, &QuerySize, &Present};
    // Written by the worker and the decode thread in turn: they hand over through the seek's command and
    // the search's wake event.
    Clock::time_point seekIssued_{};
    std::optional<Clock::time_point> delivered_;
    std::optional<Clock::time_point> deliveredForRender_;  // the decode thread's
    kestrel::PlayChannel channel_;
    std::string open_;
};

// The baseline: the same seeks, each followed by reading and decoding frames until one picture came.
bool DecodeAt(kestrel::PpiRecordReader& reader, DplayChannel decoder, std::vector<uint8_t>& buffer,
              const std::vector<Recording>& day, int second, std::string& open) {
    const Recording* recording = Covering(day, second);
    if (recording == nullptr) return false;
    if (recording->path != open) {
        if (!reader.Open(recording->path.c_str())) return false;
        open = recording->path;
    }
    SystemTime t = kDay;
    t.hour = uint16_t(second / 3600);
    t.minute = uint16_t(second % 3600 / 60);
    t.second = uint16_t(second % 60);
    if (!reader.Seek(&t)) return false;
    for (int frames = 0; frames < 64; ++frames) {
        uint32_t length = 0;
        if (!reader.ReadFrame(buffer.data(), uint32_t(buffer.size() - DPLAY_INPUT_PADDING), &length))
            return false;
        std::fill(buffer.begin() + length, buffer.begin() + length + DPLAY_INPUT_PADDING, 0);
        FrameHeader header{};
        std::memcpy(&header, buffer.data(), sizeof header);
        if (header.type != PPI_FRAME_VIDEO_KEY && header.type != PPI_FRAME_VIDEO) continue;
        if (dplayDecodeVideoFrame(decoder, buffer.data(), length)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-smartsearch CACHE-FOLDER\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const fs::path cache = fs::absolute(argv[1]);
    const fs::path archive = cache / "archive";
    fs::create_directories(cache);
    setenv("XDG_CACHE_HOME", (cache / "xdg-cache").c_str(), 1);
    if (!PrepareArchive(cache, archive)) {
        std::fprintf(stderr, "bench-smartsearch: generating the archive failed\n");
        return 1;
    }
    dplayInit();
    kestrel::PpiTable& table = kestrel::GlobalPpiTable();
    if (table.Load((ProgramFolder() / "libppiRecordDisk.so").c_str()) != 1 ||
        table.Open(archive.c_str()) == 0) {
        std::fprintf(stderr, "bench-smartsearch: the disk plug-in did not open the archive\n");
        return 1;
    }
    table.GetMonthRecord(kDay.year, kDay.month, 31);

    const SystemTime begin{kDay.year, kDay.month, 0, kDay.day, 0, 0, 0, 0};
    const SystemTime end{kDay.year, kDay.month, 0, kDay.day, 23, 59, 59, 0};
    const kestrel::SearchArea area{kWidth / 2 - 40, kHeight / 2 - 40, kWidth / 2 + 40, kHeight / 2 + 40};
    kestrel::SmartSearch search(nullptr, nullptr);

    double searchTotal = 0, baselineTotal = 0, slowest = 0;
    int mostSeeks = 0;
    bool correct = true;
    std::vector<uint8_t> buffer(kestrel::PlayChannel::kFrameCapacity + DPLAY_INPUT_PADDING);
    for (int channel = 1; channel <= kChannels; ++channel) {
        std::vector<Recording> day;
        table.EnumDayRecord(channel, kDay.year, kDay.month, kDay.day, &AddRecording, &day);
        if (day.empty()) {
            std::fprintf(stderr, "bench-smartsearch: channel %d has no recordings\n", channel);
            return 1;
        }
        std::vector<int> seconds;
        {
            ChannelPane pane(channel, day);
            const auto start = Clock::now();
            if (!search.Start(&pane, &begin, &end, &area)) return 1;
            while (search.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const double took = SecondsSince(start);
            searchTotal += took;
            slowest = std::max(slowest, took);
            const std::optional<int> result = search.Result();
            correct = correct && result == kExpected;
            mostSeeks = std::max(mostSeeks, search.SeekCount() - 1);  // the probes, without the reference
            const Phases p = pane.Halt();
            std::printf(
                "channel %d: %d seeks, %.3f s (opening %.3f, seek to picture %.3f, render %.3f, "
                "picture to next seek %.3f), result %d\n",
                channel, search.SeekCount(), took, p.open, p.toPicture, p.render, p.toNextSeek,
                result.value_or(-1));
            seconds = pane.seconds;
        }
        kestrel::PpiRecordReader reader;
        reader.SetChannelNumber(channel);
        DplaySurface surface{nullptr, &QuerySize, &PresentNothing};
        DplayChannel decoder = dplayChannelCreate(&surface);
        std::string open;
        const auto start = Clock::now();
        for (int second : seconds) DecodeAt(reader, decoder, buffer, day, second, open);
        baselineTotal += SecondsSince(start);
        reader.Close();
        dplayChannelDestroy(decoder);
    }
    table.Unload();
    dplayUnInit();

    const double perSearch = searchTotal / kChannels;
    const double perBaseline = baselineTotal / kChannels;
    const double ratio = perBaseline > 0 ? perSearch / perBaseline : 0;
    std::printf(
        "search %.3f s per whole day (slowest %.3f s), baseline %.3f s, ratio %.2f, at most %d probes\n",
        perSearch, slowest, perBaseline, ratio, mostSeeks);
    std::printf("targets: at most %d probes, %.1f s per search, %.1f x the baseline; results %s\n",
                kTargetSeeks, kTargetSeconds, kTargetRatio, correct ? "correct" : "WRONG");
    std::printf("RESULT search_s=%.3f baseline_s=%.3f ratio=%.2f probes=%d correct=%d\n", perSearch,
                perBaseline, ratio, mostSeeks, correct ? 1 : 0);
    return correct ? 0 : 1;
}
