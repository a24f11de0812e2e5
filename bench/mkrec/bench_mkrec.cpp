// bench-mkrec: how fast kestrel-mkrec writes 704 x 576 at 25 fps, in seconds of video per second of
// wall time, against two baselines measured in the same run with the same number of frames and the same
// parallelism: encoding a flat picture with the same encoder settings (no synthesis, no muxing), and
// synthesising the pictures without encoding them.
//
// bench-mkrec [--quick] [--channels N] [--seconds M] [--jobs J]
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive_generator.h"
#include "archive_plan.h"
#include "picture.h"
#include "recording_writer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system clock during a run does not bend the measured
// durations; the result is in fractional seconds.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process (all threads), in seconds: on a shared machine it shows the cost
// that the wall time hides.
double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Runs work(channel) for channels 1..channels on `jobs` threads.
void forEachChannel(int channels, int jobs, const std::function<void(int)>& work) {
    // Channels are numbered from 1, and each next++ hands out one channel number to exactly one
    // thread, so with 8 channels and 3 threads each thread takes the next free channel until the
    // counter passes 8.
    std::atomic<int> next{1};
    const auto worker = [&] {
        for (int channel = next++; channel <= channels; channel = next++) work(channel);
    };
    std::vector<std::thread> pool;
    // The calling thread runs the worker as well, so only min(jobs, channels) - 1 helpers are
    // started: jobs 4 with 2 channels gives one helper plus the caller, and 1 job or 1 channel
    // starts none.
    for (int t = 1; t < std::min(jobs, channels); ++t) pool.emplace_back(worker);
    worker();
    // Every helper is joined before returning because the workers hold references to the local
    // counter and to work.
    for (std::thread& thread : pool) thread.join();
}

// Accepts only a whole positive number: from_chars must stop at the end, so "12x" fails; "0" and
// "-3" fail value > 0; a value too big for int sets ec to an out-of-range error.
bool parseCount(const char* text, int& value) {
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    int channels = 8;
    int seconds = 60;
    // hardware_concurrency may report 0 when it cannot tell, and the max keeps at least one job.
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Arguments are read in order, so --quick replaces values given before it, and a later
        // --channels or --seconds still overrides it.
        if (arg == "--quick") {
            channels = 2;
            seconds = 4;
        } else if ((arg == "--channels" || arg == "--seconds" || arg == "--jobs") && i + 1 < argc) {
            // Binds a reference to whichever variable the option names, so one parse and one error
            // path serve all three options.
            int& target = arg == "--channels" ? channels : arg == "--seconds" ? seconds : jobs;
            if (!parseCount(argv[++i], target)) {
                std::fprintf(stderr, "bench-mkrec: invalid %s\n", arg.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: bench-mkrec [--quick] [--channels N] [--seconds M] [--jobs J]\n");
            return 2;
        }
    }
    // Drops libav's informational and warning output, leaving only errors.
    av_log_set_level(AV_LOG_ERROR);

    mkrec::ArchiveOptions options;
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("bench-mkrec-" + std::to_string(getpid()));
    options.outDir = out.string();
    options.channels = channels;
    options.days = {{2026, 12, 16}};
    // Seconds of the day: 8 * 3600 is 08:00:00, and the range ends `seconds` later.
    options.fromSecond = 8 * 3600;
    options.toSecond = options.fromSecond + seconds;
    // The file length is clamped to 1..60 seconds: --seconds 4 gives 4-second files, and 60 or
    // more gives 60-second files.
    options.fileSeconds = std::max(1, std::min(seconds, 60));
    options.width = 704;
    options.height = 576;
    options.fps = 25;
    // Motion starts half way through the range, e.g. 30 s in for 60 s; baseline 2 makes its object
    // visible from the same half of the frames.
    options.motionSecond = options.fromSecond + seconds / 2;
    options.jobs = jobs;
    // 60 s at 25 fps gives 1500 frames a channel; both baselines loop over exactly this count, so
    // their frame rates compare with the generator's.
    const int64_t framesPerChannel = static_cast<int64_t>(seconds) * options.fps;
    // 8 channels x 60 s is 480 s of video; divided by wall seconds it gives the realtime factor
    // printed below.
    const double videoSeconds = static_cast<double>(channels) * seconds;
    std::printf("bench-mkrec: %d channels x %d s of %dx%d at %d fps (h264, mp4), %d jobs\n", channels,
                seconds, options.width, options.height, options.fps, jobs);

    // The generator itself.
    std::string error;
    auto start = Clock::now();
    // std::clock counts processor time of every thread of the process, so it can exceed the wall
    // time when jobs run in parallel.
    const double processorStart = processorSeconds();
    const bool generated = mkrec::generateArchive(options, {}, error);
    const double generateSeconds = secondsSince(start);
    const double generateProcessorSeconds = processorSeconds() - processorStart;
    std::error_code ec;
    // The output is removed before the result is checked, so a failed run leaves no folder behind
    // either; the error_code overload does not throw.
    std::filesystem::remove_all(out, ec);
    if (!generated) {
        std::fprintf(stderr, "bench-mkrec: %s\n", error.c_str());
        return 1;
    }

    // Baseline 1: the same encoder on a flat grey picture, packets dropped.
    const mkrec::EncoderSettings settings = mkrec::encoderSettingsOf(options);
    // Atomic because any worker thread may set it; a failure ends only that channel's loop, and
    // the others run on.
    std::atomic<bool> encodeFailed{false};
    start = Clock::now();
    forEachChannel(channels, jobs, [&](int) {
        mkrec::VideoEncoder encoder;
        std::string encodeError;
        mkrec::FramePtr frame;
        if (!encoder.open(settings, true, encodeError) || !(frame = encoder.allocateFrame(encodeError))) {
            encodeFailed = true;
            return;
        }
        // Every packet is dropped, so the baseline times the encoder alone, with no muxing and no
        // writing.
        const auto drop = [](AVPacket*) { return true; };
        for (int64_t n = 0; n < framesPerChannel; ++n) {
            // The frame's buffers may still be referenced by the encoder from the previous
            // picture; av_frame_make_writable gives the frame its own buffers first, so the fill
            // below cannot change a picture still in use.
            if (av_frame_make_writable(frame.get()) < 0) {
                encodeFailed = true;
                return;
            }
            // Luma is set to 100 and both chroma planes to 128; chroma covers half the rows, and
            // each memset spans whole line sizes, padding included.
            for (int plane = 0; plane < 3; ++plane)
                std::memset(frame->data[plane], plane == 0 ? 100 : 128,
                            static_cast<size_t>(frame->linesize[plane]) *
                                (plane == 0 ? frame->height : frame->height / 2));
            frame->pts = n;
            // The second argument is true at n = 0, 25, 50, ..., once per second of video at 25
            // fps.
            if (!encoder.encode(frame.get(), n % options.fps == 0, drop, encodeError)) {
                encodeFailed = true;
                return;
            }
        }
        // The last call passes no frame after the final picture; its result is not checked, so it
        // cannot set encodeFailed.
        encoder.encode(nullptr, false, drop, encodeError);
    });
    const double flatEncodeSeconds = secondsSince(start);
    if (encodeFailed) {
        std::fprintf(stderr, "bench-mkrec: the flat-picture encode failed\n");
        return 1;
    }

    // Baseline 2: picture synthesis alone.
    start = Clock::now();
    std::atomic<uint64_t> checksum{0};
    forEachChannel(channels, jobs, [&](int channel) {
        const mkrec::PictureSynthesizer synthesizer(options.width, options.height, options.fps, channel);
        // Planes sized for 4:2:0: at 704 x 576 the luma plane is 405504 bytes, each chroma plane a
        // quarter of that (101376), with strides 704 and 352.
        std::vector<uint8_t> y(static_cast<size_t>(options.width) * options.height);
        std::vector<uint8_t> u(y.size() / 4), v(y.size() / 4);
        uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {options.width, options.width / 2, options.width / 2};
        uint64_t sum = 0;
        for (int64_t n = 0; n < framesPerChannel; ++n) {
            mkrec::FrameStamp stamp;
            stamp.date = options.days.front();
            // Frame n maps to a second and a frame within it: n = 1530 at 25 fps gives 61 s after
            // the start, frame 5.
            stamp.secondOfDay = options.fromSecond + static_cast<int>(n / options.fps);
            stamp.frame = static_cast<int>(n % options.fps);
            stamp.objectVisible = n >= framesPerChannel / 2;
            stamp.objectPhase = n;
            synthesizer.render(planes, strides, stamp);
            // One luma byte per frame, at a position that moves with n, is added to the sum, so
            // the renders have a result that is used and cannot be dropped as dead work.
            sum += y[static_cast<size_t>(n) % y.size()];
        }
        checksum += sum;  // keeps the renders observable
    });
    const double synthesisSeconds = secondsSince(start);

    // Both baselines ran this same number of frames, so the three frames-per-second figures
    // compare directly.
    const double frames = static_cast<double>(framesPerChannel) * channels;
    std::printf("generate:      %8.2f s  %8.1f frames/s  %6.1f s of video per s, %.2f s of processor time\n",
                generateSeconds, frames / generateSeconds, videoSeconds / generateSeconds,
                generateProcessorSeconds);
    std::printf("flat encode:   %8.2f s  %8.1f frames/s\n", flatEncodeSeconds, frames / flatEncodeSeconds);
    std::printf("synthesis:     %8.2f s  %8.1f frames/s  (checksum %llu)\n", synthesisSeconds,
                frames / synthesisSeconds, static_cast<unsigned long long>(checksum.load()));
    // Ratios above 1 mean the generator took longer than the baseline: 12 s against an 8 s flat
    // encode gives ratio_vs_encode_only 1.500.
    std::printf(
        "RESULT realtime_factor=%.2f frames_per_second=%.1f ratio_vs_encode_only=%.3f "
        "ratio_vs_synthesis_only=%.3f video_seconds_per_processor_second=%.2f video_seconds=%.0f "
        "wall_seconds=%.3f\n",
        videoSeconds / generateSeconds, frames / generateSeconds, generateSeconds / flatEncodeSeconds,
        generateSeconds / synthesisSeconds, videoSeconds / generateProcessorSeconds, videoSeconds,
        generateSeconds);
    return 0;
}
