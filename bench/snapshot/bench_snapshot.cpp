// bench-snapshot: frames per second of a continuous snapshot (frame step, decode, JPEG file) of a
// generated 704 x 576 and 1920 x 1080 recording (25 fps, a key frame every second) read through the disk
// plug-in, beside stepping and decoding the same frames alone, measured in the same run. A series of
// frames after the picture only steps forward; one of frames before it first counts the frames between
// key frames and then steps forward again.
//   bench-snapshot [--frames N]
#include <dplay.h>
#include <play_channel.h>
#include <ppi.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive_generator.h"
#include "continuous_capture.h"
#include "ppi_table.h"
#include "utilities.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Every wait on the channel (halting, a frame step, a seek's cycle) gives up after this, so a
// stalled decoder fails the run instead of hanging it.
constexpr auto kStepTimeout = std::chrono::seconds(30);

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A pane-sized surface that takes every picture (the decoder scales to it, as for a pane).
struct Surface {
    std::atomic<int> presents{0};
    // Reports 704 x 576 whatever the recording, so the 1920 x 1080 run is also decoded and scaled
    // to pane size.
    static int32_t QuerySize(void*, int32_t* width, int32_t* height) {
        *width = 704;
        *height = 576;
        return 1;
    }
    static void Present(void* context, const uint8_t*, int32_t, int32_t, int32_t) {
        ++static_cast<Surface*>(context)->presents;
    }
    DplaySurface Get() { return DplaySurface{this, &QuerySize, &Present}; }
};

// The capture's target over a bare channel, as the pane's is.
class ChannelTarget final : public kestrel::CaptureTarget {
public:
    explicit ChannelTarget(kestrel::PlayChannel& channel) : channel_(channel) {}
    kestrel::CaptureStep Halt() override {
        SystemTime time{};
        // A timeout or an unreadable current time returns a default CaptureStep; otherwise the
        // halted frame counts as shown at the channel's current timestamp.
        if (!channel_.WaitUntilHalted(kStepTimeout) || !channel_.GetCurrentTime(&time)) return {};
        return {kestrel::CaptureStep::Kind::Shown, {channel_.CurrentTimestamp(), time}};
    }
    kestrel::CaptureStep Forward() override {
        return From(channel_.Step(kestrel::PlayMode::FrameForward, kStepTimeout));
    }
    kestrel::CaptureStep Backward() override {
        return From(channel_.Step(kestrel::PlayMode::FrameBackward, kStepTimeout));
    }
    kestrel::CaptureStep ShowSecond(const SystemTime& second) override {
        // The seek's command takes the next number, so waiting for cycle before + 1 skips the end
        // of any earlier cycle and takes the seek's own picture.
        const uint64_t before = channel_.CommandNumber();
        if (!channel_.SeekToTime(second)) return {};
        return From(channel_.WaitForCycle(before + 1, kStepTimeout));
    }
    bool Save(const std::string& path) override { return channel_.SaveImage(path.c_str()); }

private:
    // A shown cycle keeps its timestamp and time; an ended one becomes End, and any other kind
    // becomes Failed, with an empty position in both cases.
    static kestrel::CaptureStep From(const kestrel::CycleEnd& end) {
        if (end.kind == kestrel::CycleEnd::Kind::Shown)
            return {kestrel::CaptureStep::Kind::Shown, {end.timestamp, end.time}};
        return {end.kind == kestrel::CycleEnd::Kind::Ended ? kestrel::CaptureStep::Kind::End
                                                           : kestrel::CaptureStep::Kind::Failed,
                {}};
    }
    kestrel::PlayChannel& channel_;
};

struct Result {
    double decodeFps = 0;
    double afterFps = 0;
    double beforeFps = 0;
};

bool Measure(const fs::path& root, int width, int height, int frames, Result& result) {
    mkrec::ArchiveOptions options;
    options.outDir = (root / ("archive-" + std::to_string(width))).string();
    options.channels = 1;
    options.days = {{2026, 12, 16}};
    options.fromSecond = 8 * 3600;
    // Enough recording for about two series of steps plus slack. For example, frames = 100 gives
    // 200 / 25 + 3 = 11 s, which is 275 frames, while the run walks about 201 frames forward.
    const int seconds = 2 * frames / 25 + 3;
    options.toSecond = options.fromSecond + seconds;
    // One file spans the whole recording, so the search below expects a single .mp4; with several,
    // the last one listed wins.
    options.fileSeconds = seconds;
    options.width = width;
    options.height = height;
    options.fps = 25;
    // At 25 fps this puts a key frame every 25 frames, so the before series crosses key frames and
    // has to count between them.
    options.gopSeconds = 1;
    options.motionSecond = options.fromSecond;
    options.quiet = true;
    std::string error;
    if (!mkrec::generateArchive(options, {}, error)) {
        std::fprintf(stderr, "bench-snapshot: %s\n", error.c_str());
        return false;
    }
    fs::path file;
    for (const auto& entry : fs::recursive_directory_iterator(options.outDir))
        if (entry.path().extension() == ".mp4") file = entry.path();
    if (file.empty() || kestrel::GlobalPpiTable().Open(options.outDir.c_str()) == 0) return false;

    Surface surface;
    const DplaySurface s = surface.Get();
    kestrel::PlayChannel channel;
    channel.SetChannelNumber(1);
    // The channel keeps s, whose context is surface; both live on this stack frame until the
    // Destroy below.
    if (!channel.Create(&s) || !channel.OpenFile(file.c_str())) return false;
    ChannelTarget target(channel);

    // Decoding alone: the same frame steps, nothing saved.
    auto start = Clock::now();
    // Decoding alone: frames forward steps from the file's start, timed with nothing saved, as the
    // reference rate.
    for (int i = 0; i < frames; ++i)
        if (!target.Forward().Shown()) return false;
    result.decodeFps = frames / SecondsSince(start);

    // A series after the picture: step, decode, JPEG.
    const fs::path pictures = root / ("pictures-" + std::to_string(width));
    fs::create_directories(pictures);
    // Rewinding and then stepping once leaves a shown picture at the first frame, which the after
    // series starts from.
    channel.Rewind();
    if (!target.Forward().Shown()) return false;
    start = Clock::now();
    kestrel::CaptureResult capture =
        kestrel::RunContinuousCapture(target, {pictures.string(), "CH01", 0, frames - 1}, {}, {});
    // The rate uses the files actually written; the check below fails the run unless there are
    // exactly frames of them.
    result.afterFps = double(capture.files.size()) / SecondsSince(start);
    if (int(capture.files.size()) != frames) return false;

    // A series before the picture, from the frame the last one ended on (counting included).
    for (int i = 0; i < frames; ++i)
        if (!target.Forward().Shown()) return false;
    // Empties the folder, so that the before series' file count and pictures are its own.
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    start = Clock::now();
    // The range runs from frames - 1 down to 0, the reverse of the after series.
    capture = kestrel::RunContinuousCapture(target, {pictures.string(), "CH01", frames - 1, 0}, {}, {});
    result.beforeFps = double(capture.files.size()) / SecondsSince(start);
    channel.Destroy();
    return int(capture.files.size()) == frames;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 100;
    // Only the exact form --frames N is read; a non-numeric N gives 0 from atoi and is raised to
    // 2.
    if (argc == 3 && std::string(argv[1]) == "--frames") frames = std::max(2, std::atoi(argv[2]));
    // A folder named after the process id keeps concurrent runs apart; it holds the archives,
    // pictures and cache and is removed at the end.
    const fs::path root = fs::temp_directory_path() / ("bench-snapshot-" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // Sends any audio to ALSA's null device, which discards it.
    setenv("KESTREL_ALSA_PCM", "null", 1);
    dplayInit();
    const std::string plugin = kestrel::ModuleFolder() + "/libppiRecordDisk.so";
    if (kestrel::LoadRecordSource(plugin.c_str()) == 0) {
        std::fprintf(stderr, "bench-snapshot: cannot load %s\n", plugin.c_str());
        return 1;
    }
    std::printf("bench-snapshot: %d frames a series, 25 fps recordings with a key frame every second\n",
                frames);
    std::string line = "RESULT";
    bool ok = true;
    // The sizes run in this order; the first failure stops the loop, and the RESULT line still
    // prints with the parts already measured.
    for (auto [width, height] : {std::pair{704, 576}, std::pair{1920, 1080}}) {
        Result r;
        if (!Measure(root, width, height, frames, r)) {
            std::fprintf(stderr, "bench-snapshot: the %dx%d run failed\n", width, height);
            ok = false;
            break;
        }
        std::printf(
            "%4dx%-4d  decode alone %6.1f fps   series after %6.1f fps (%.2f of decoding)   "
            "series before %6.1f fps (%.2f)\n",
            width, height, r.decodeFps, r.afterFps, r.afterFps / r.decodeFps, r.beforeFps,
            r.beforeFps / r.decodeFps);
        char part[160];
        // The keys carry the height, e.g. decode_fps_576 and decode_fps_1080; 160 bytes fits the
        // three values.
        std::snprintf(part, sizeof part, " decode_fps_%d=%.1f after_fps_%d=%.1f before_fps_%d=%.1f", height,
                      r.decodeFps, height, r.afterFps, height, r.beforeFps);
        line += part;
    }
    std::printf("%s\n", line.c_str());
    kestrel::UnloadRecordSource();
    dplayUnInit();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing past the exit code.
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
