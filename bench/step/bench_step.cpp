// bench-step: milliseconds per exact step back on a generated 704 x 576 and 1920 x 1080 recording
// (25 fps, a key frame every 2 seconds) read through the disk plug-in and shown at its own size, beside
// one frame's decode (a frame step forward) in the same run. The first step back from a key frame
// decodes the whole group before it; the further steps take kept pictures while they last and decode
// the group again when they run out.
//   bench-step [--groups N]
#include <dplay.h>
#include <play_channel.h>
#include <ppi.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive_generator.h"
#include "ppi_table.h"
#include "utilities.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrel::CycleEnd;
using kestrel::PlayMode;
constexpr auto kStepTimeout = std::chrono::seconds(30);
constexpr int kGopSeconds = 2;
constexpr int kFurtherSteps = 24;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A surface of the picture's own size that takes every picture, as a full-size single pane does.
struct Surface {
    int width = 0;
    int height = 0;
    static int32_t QuerySize(void* context, int32_t* w, int32_t* h) {
        *w = static_cast<Surface*>(context)->width;
        *h = static_cast<Surface*>(context)->height;
        return 1;
    }
    static void Present(void*, const uint8_t*, int32_t, int32_t, int32_t) {}
    DplaySurface Get() { return DplaySurface{this, &QuerySize, &Present}; }
};

struct Result {
    double decodeMs = 0;   // one frame step forward
    double firstMs = 0;    // the first step back from a key frame
    double furtherMs = 0;  // each of the next kFurtherSteps steps back
    double cacheMiB = 0;   // the step cache after the steps
};

bool Shown(const CycleEnd& end) { return end.kind == CycleEnd::Kind::Shown; }

bool Measure(const fs::path& root, int width, int height, int groups, Result& result) {
    mkrec::ArchiveOptions options;
    options.outDir = (root / ("archive-" + std::to_string(width))).string();
    options.channels = 1;
    options.days = {{2026, 12, 16}};
    options.fromSecond = 8 * 3600;
    const int seconds = (groups + 1) * kGopSeconds + 1;
    options.toSecond = options.fromSecond + seconds;
    options.fileSeconds = seconds;
    options.width = width;
    options.height = height;
    options.fps = 25;
    options.gopSeconds = kGopSeconds;
    options.motionSecond = options.fromSecond;
    options.quiet = true;
    std::string error;
    if (!mkrec::generateArchive(options, {}, error)) {
        std::fprintf(stderr, "bench-step: %s\n", error.c_str());
        return false;
    }
    fs::path file;
    for (const auto& entry : fs::recursive_directory_iterator(options.outDir))
        if (entry.path().extension() == ".mp4") file = entry.path();
    if (file.empty() || kestrel::GlobalPpiTable().Open(options.outDir.c_str()) == 0) return false;

    Surface surface{width, height};
    const DplaySurface s = surface.Get();
    kestrel::PlayChannel channel;
    channel.SetChannelNumber(1);
    if (!channel.Create(&s) || !channel.OpenFile(file.c_str())) return false;

    // One frame's decode: frame steps forward over the first group.
    const int frames = 25 * kGopSeconds;
    if (!Shown(channel.Step(PlayMode::FrameForward, kStepTimeout))) return false;
    auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
        if (!Shown(channel.Step(PlayMode::FrameForward, kStepTimeout))) return false;
    result.decodeMs = MsSince(start) / frames;

    double firstMs = 0;
    double furtherMs = 0;
    for (int group = 1; group <= groups; ++group) {
        // The key frame that starts group `group` + 1: the first step back decodes all of group `group`.
        const int second = options.fromSecond + group * kGopSeconds + 1;
        const SystemTime time{2026,
                              12,
                              0,
                              16,
                              static_cast<uint16_t>(second / 3600),
                              static_cast<uint16_t>(second / 60 % 60),
                              static_cast<uint16_t>(second % 60),
                              0};
        const uint64_t before = channel.CommandNumber();
        if (!channel.SeekToTime(time) || !Shown(channel.WaitForCycle(before + 1, kStepTimeout))) return false;
        start = Clock::now();
        if (!Shown(channel.Step(PlayMode::StepBackward, kStepTimeout))) return false;
        firstMs += MsSince(start);
        start = Clock::now();
        for (int i = 0; i < kFurtherSteps; ++i)
            if (!Shown(channel.Step(PlayMode::StepBackward, kStepTimeout))) return false;
        furtherMs += MsSince(start) / kFurtherSteps;
    }
    result.firstMs = firstMs / groups;
    result.furtherMs = furtherMs / groups;
    result.cacheMiB = double(channel.StepCacheBytes()) / (1024.0 * 1024.0);
    channel.Destroy();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int groups = 3;
    if (argc == 3 && std::string(argv[1]) == "--groups") groups = std::max(1, std::atoi(argv[2]));
    const fs::path root = fs::temp_directory_path() / ("bench-step-" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("KESTREL_ALSA_PCM", "null", 1);
    dplayInit();
    const std::string plugin = kestrel::ModuleFolder() + "/libppiRecordDisk.so";
    if (kestrel::LoadRecordSource(plugin.c_str()) == 0) {
        std::fprintf(stderr, "bench-step: cannot load %s\n", plugin.c_str());
        return 1;
    }
    std::printf(
        "bench-step: 25 fps, a key frame every %d s, shown at the picture's size; %d groups, "
        "%d further steps each\n",
        kGopSeconds, groups, kFurtherSteps);
    std::string line = "RESULT";
    bool ok = true;
    for (auto [width, height] : {std::pair{704, 576}, std::pair{1920, 1080}}) {
        Result r;
        if (!Measure(root, width, height, groups, r)) {
            std::fprintf(stderr, "bench-step: the %dx%d run failed\n", width, height);
            ok = false;
            break;
        }
        std::printf(
            "%4dx%-4d  one frame's decode %6.2f ms   first step back %7.1f ms (%.1f frames)   "
            "further steps %6.2f ms (%.2f frames)   cache %.1f MiB\n",
            width, height, r.decodeMs, r.firstMs, r.firstMs / r.decodeMs, r.furtherMs,
            r.furtherMs / r.decodeMs, r.cacheMiB);
        char part[200];
        std::snprintf(part, sizeof part, " decode_ms_%d=%.2f first_step_ms_%d=%.1f further_step_ms_%d=%.2f",
                      height, r.decodeMs, height, r.firstMs, height, r.furtherMs);
        line += part;
    }
    std::printf("%s\n", line.c_str());
    kestrel::UnloadRecordSource();
    dplayUnInit();
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
