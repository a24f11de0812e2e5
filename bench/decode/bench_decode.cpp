// bench-decode: CPU time per frame of decoding and rendering 1, 4, 16 and 25 channels of a camera-like
// 704 x 576 H.264 stream into pane-sized surfaces, against FFmpeg decoding the same stream with the same
// thread layout (one decoding thread per channel), measured in the same run: once with every picture
// decoded in full (as the single view does) and once under the loop-filter rule (the panes show the
// picture at a quarter of its area or less). Then whether 25 channels play in real time at x1 (at least
// 99 % of their frames shown, no growing lag; the shown share per channel, slowest and median, and where
// the channels gave up their schedule), how many channels keep up, the resident memory each costs, and
// the most 1920 x 1080 channels that keep up in 4 x 4 panes beside FFmpeg's flat-out 1080p rate.
// First the render alone: CPU per picture into a pane beside FFmpeg's area scaler and its decode.
#include <dplay.h>
#include <malloc.h>
#include <play_channel.h>
#include <ppi.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kWidth1080 = 1920;
constexpr int kHeight1080 = 1080;
constexpr int kFps = 25;
constexpr double kRealTimeShown = 0.99;
constexpr int kFrameMs = 1000 / kFps;

struct Frame {
    FrameHeader header{};
    std::vector<uint8_t> bytes;  // header, payload, zero padding
    uint32_t length() const { return PPI_FRAME_HEADER_SIZE + header.dataLength; }
};

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long residentKib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A fixed camera-like stream: a fine static texture that pans slowly, with a bright object crossing
// it; about 1.5 Mbit/s at 704 x 576 (more for larger pictures), a key frame every 2 s, no B-frames.
std::vector<Frame> encodeStream(int seconds, int width = kWidth, int height = kHeight) {
    std::vector<Frame> frames;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return frames;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->time_base = AVRational{1, 1000};
    context->framerate = AVRational{kFps, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = 2 * kFps;
    context->max_b_frames = 0;
    const int64_t bitRate = int64_t{1500000} * width * height / (kWidth * kHeight) / 2 + 750000;
    context->bit_rate = bitRate;
    context->rc_max_rate = bitRate;
    context->rc_buffer_size = static_cast<int>(bitRate);
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    av_opt_set(context->priv_data, "x264-params", "log=-1:scenecut=0", 0);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return frames;
    }
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    av_frame_get_buffer(picture, 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> texture(static_cast<size_t>(width + 256) * (height + 256));
    uint32_t noise = 12345;
    for (auto& t : texture) {
        noise = noise * 1664525u + 1013904223u;
        t = static_cast<uint8_t>(60 + ((noise >> 24) % 120));
    }
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            Frame frame;
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            frame.header.codec = PPI_CODEC_H264;
            frame.header.type = key ? PPI_FRAME_VIDEO_KEY : PPI_FRAME_VIDEO;
            frame.header.flags = key ? PPI_FLAG_KEY_FRAME : 0;
            frame.header.dataLength = static_cast<uint32_t>(packet->size);
            frame.header.timestamp = static_cast<uint32_t>(packet->pts);
            frame.header.width = static_cast<uint16_t>(width);
            frame.header.height = static_cast<uint16_t>(height);
            frame.bytes.assign(PPI_FRAME_HEADER_SIZE + packet->size + DPLAY_INPUT_PADDING, 0);
            std::memcpy(frame.bytes.data(), &frame.header, PPI_FRAME_HEADER_SIZE);
            std::memcpy(frame.bytes.data() + PPI_FRAME_HEADER_SIZE, packet->data, packet->size);
            frames.push_back(std::move(frame));
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < seconds * kFps; ++i) {
        av_frame_make_writable(picture);
        const int panX = (i / 2) % 256;
        const int panY = (i / 5) % 256;
        for (int y = 0; y < height; ++y)
            std::memcpy(picture->data[0] + y * picture->linesize[0],
                        texture.data() + static_cast<size_t>(y + panY) * (width + 256) + panX, width);
        const int objectX = (i * 6) % (width - 80);
        for (int y = height / 3; y < height / 3 + 100; ++y)
            std::memset(picture->data[0] + y * picture->linesize[0] + objectX, 235, 80);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                std::memset(picture->data[p] + y * picture->linesize[p], p == 1 ? 120 : 136, width / 2);
        picture->pts = static_cast<int64_t>(i) * kFrameMs;
        avcodec_send_frame(context, picture);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&context);
    return frames;
}

// How many times each channel decodes the stream in a CPU-time measurement: at least about 1000 frames in
// all, so that a single channel's measurement is not dominated by its start (the decoder's and the
// scaler's set-up, first touches of memory, a processor still at a low clock).
int lapsFor(int channels) { return std::max(1, 4 / channels); }

// FFmpeg alone with the library's thread layout: `channels` threads, each decoding the whole stream with a
// decoder of its own on one thread. Returns the process CPU time per frame.
double baselineCpuPerFrame(const std::vector<Frame>& frames, int channels) {
    std::atomic<int> decoded{0};
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::vector<std::thread> threads;
    for (int c = 0; c < channels; ++c)
        threads.emplace_back([&] {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            AVCodecContext* context = avcodec_alloc_context3(codec);
            context->thread_count = 1;
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
            avcodec_open2(context, codec, nullptr);
            AVPacket* packet = av_packet_alloc();
            AVFrame* picture = av_frame_alloc();
            int count = 0;
            for (int lap = 0; lap < lapsFor(channels); ++lap)
                for (const Frame& frame : frames) {
                    packet->data = const_cast<uint8_t*>(frame.bytes.data()) + PPI_FRAME_HEADER_SIZE;
                    packet->size = static_cast<int>(frame.header.dataLength);
                    avcodec_send_packet(context, packet);
                    while (avcodec_receive_frame(context, picture) == 0) ++count;
                }
            decoded += count;
            av_frame_free(&picture);
            av_packet_free(&packet);
            avcodec_free_context(&context);
        });
    for (auto& t : threads) t.join();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    return decoded ? cpu / decoded : 0;
}

// FFmpeg's flat-out rate on every processor: one single-threaded decoder per processor, frames per
// second of wall-clock time.
double baselineThroughput(const std::vector<Frame>& frames, int seconds) {
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<long> total{0};
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            AVCodecContext* context = avcodec_alloc_context3(codec);
            context->thread_count = 1;
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
            avcodec_open2(context, codec, nullptr);
            AVPacket* packet = av_packet_alloc();
            AVFrame* picture = av_frame_alloc();
            long done = 0;
            for (size_t i = 0; std::chrono::steady_clock::now() < until; i = (i + 1) % frames.size()) {
                packet->data = const_cast<uint8_t*>(frames[i].bytes.data()) + PPI_FRAME_HEADER_SIZE;
                packet->size = static_cast<int>(frames[i].header.dataLength);
                avcodec_send_packet(context, packet);
                while (avcodec_receive_frame(context, picture) == 0) ++done;
            }
            total += done;
            av_frame_free(&picture);
            av_packet_free(&packet);
            avcodec_free_context(&context);
        });
    for (auto& w : workers) w.join();
    return total.load() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PaneSurface {
    PaneSurface(int w, int h) : width(w), height(h) {}
    int width;
    int height;
    std::vector<uint8_t> pixels;
    std::atomic<int> presents{0};

    DplaySurface surface() { return DplaySurface{this, &querySize, &present}; }
    static int32_t querySize(void* context, int32_t* w, int32_t* h) {
        auto* self = static_cast<PaneSurface*>(context);
        *w = self->width;
        *h = self->height;
        return 1;
    }
    // Copies the picture, as a pane's mailbox does.
    static void present(void* context, const uint8_t* pixels, int32_t w, int32_t h, int32_t pitch) {
        auto* self = static_cast<PaneSurface*>(context);
        self->pixels.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            std::memcpy(self->pixels.data() + static_cast<size_t>(y) * w * 4, pixels + y * pitch,
                        static_cast<size_t>(w) * 4);
        self->presents.fetch_add(1);
    }
};

// Every channel on its own thread decodes and renders the whole stream, without pacing. Returns the
// process CPU time per frame.
double libraryCpuPerFrame(const std::vector<Frame>& frames, int channels, int paneWidth, int paneHeight,
                          bool fullDecode) {
    std::vector<std::unique_ptr<PaneSurface>> surfaces;
    std::vector<DplayChannel> handles;
    for (int c = 0; c < channels; ++c) {
        surfaces.push_back(std::make_unique<PaneSurface>(paneWidth, paneHeight));
        const DplaySurface s = surfaces.back()->surface();
        handles.push_back(dplayChannelCreate(&s));
        dplaySetFullDecode(handles.back(), fullDecode ? 1 : 0);
    }
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::vector<std::thread> threads;
    for (int c = 0; c < channels; ++c)
        threads.emplace_back([&, c] {
            for (int lap = 0; lap < lapsFor(channels); ++lap)
                for (const Frame& frame : frames) {
                    dplayDecodeVideoFrame(handles[c], frame.bytes.data(), frame.length());
                    dplayRenderVideo(handles[c], nullptr);
                }
        });
    for (auto& t : threads) t.join();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    int shown = 0;
    for (int c = 0; c < channels; ++c) {
        shown += surfaces[c]->presents.load();
        dplayChannelDestroy(handles[c]);
    }
    return shown ? cpu / shown : 0;
}

// The render alone: one decoded picture shown again and again into a pane of the given size, thread CPU
// time per render; beside it, FFmpeg's own area-averaging scaler doing the same conversion (every second
// row read when the picture has twice the rows or more, its cheapest area set-up) and FFmpeg's decode of
// one frame of the same stream on one thread, all in this run.
struct RenderCost {
    double library = 0;
    double scaler = 0;
    double decode = 0;
};

RenderCost renderCost(const std::vector<Frame>& frames, int paneWidth, int paneHeight) {
    constexpr int kRenders = 400;
    RenderCost cost;
    PaneSurface surface(paneWidth, paneHeight);
    const DplaySurface s = surface.surface();
    DplayChannel channel = dplayChannelCreate(&s);
    dplayDecodeVideoFrame(channel, frames[0].bytes.data(), frames[0].length());
    dplayRenderVideo(channel, nullptr);
    double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kRenders; ++i) dplayRenderVideo(channel, nullptr);
    cost.library = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / kRenders;
    dplayChannelDestroy(channel);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    AVFrame* scratch = av_frame_alloc();
    int decoded = 0;
    start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (const Frame& frame : frames) {
        packet->data = const_cast<uint8_t*>(frame.bytes.data()) + PPI_FRAME_HEADER_SIZE;
        packet->size = static_cast<int>(frame.header.dataLength);
        avcodec_send_packet(context, packet);
        // A receive that finds nothing empties the frame it was given: the last picture moves aside.
        while (avcodec_receive_frame(context, scratch) == 0) {
            ++decoded;
            av_frame_unref(picture);
            av_frame_move_ref(picture, scratch);
        }
    }
    av_frame_free(&scratch);
    cost.decode = decoded ? (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / decoded : 0;
    if (decoded) {
        int rows = picture->height;
        int strides[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2], 0};
        if (rows >= 2 * paneHeight) {
            rows /= 2;
            for (int& stride : strides) stride *= 2;
        }
        SwsContext* scaler =
            sws_getContext(picture->width, rows, static_cast<AVPixelFormat>(picture->format), paneWidth,
                           paneHeight, AV_PIX_FMT_BGR0, SWS_AREA, nullptr, nullptr, nullptr);
        std::vector<uint8_t> pixels(static_cast<size_t>(paneWidth) * paneHeight * 4);
        uint8_t* target[4] = {pixels.data(), nullptr, nullptr, nullptr};
        const int targetStride[4] = {paneWidth * 4, 0, 0, 0};
        start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < kRenders; ++i) {
            sws_scale(scaler, picture->data, strides, 0, rows, target, targetStride);
            surface.present(&surface, pixels.data(), paneWidth, paneHeight, paneWidth * 4);
        }
        cost.scaler = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / kRenders;
        sws_freeContext(scaler);
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return cost;
}

void printRenderCost(const char* label, const std::vector<Frame>& frames, int paneWidth, int paneHeight,
                     std::string& results, const char* key) {
    const RenderCost cost = renderCost(frames, paneWidth, paneHeight);
    std::printf(
        "%s render into %dx%d: %.0f us CPU per picture (FFmpeg's area scaler %.0f us, %.1f times); FFmpeg's "
        "decode of a frame %.0f us, the render adds %.1f %%\n",
        label, paneWidth, paneHeight, cost.library * 1e6, cost.scaler * 1e6,
        cost.library > 0 ? cost.scaler / cost.library : 0, cost.decode * 1e6,
        cost.decode > 0 ? cost.library / cost.decode * 100 : 0);
    std::fflush(stdout);
    char part[96];
    std::snprintf(part, sizeof part, " render_us_%s=%.0f scaler_us_%s=%.0f", key, cost.library * 1e6, key,
                  cost.scaler * 1e6);
    results += part;
}

// An endless recording: the stream over and over, timestamps running on.
class LoopingReader final : public kestrel::RecordReader {
public:
    explicit LoopingReader(const std::vector<Frame>& frames) : frames_(frames) {}
    bool Open(const char*) override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool ReadFrame(void* buffer, uint32_t capacity, uint32_t* length) override {
        std::lock_guard lock(mutex_);
        const Frame& frame = frames_[position_ % frames_.size()];
        FrameHeader header = frame.header;
        header.timestamp += lap() * static_cast<uint32_t>(frames_.size()) * kFrameMs;
        ++position_;
        if (!buffer) return true;
        if (frame.length() > capacity) return false;
        std::memcpy(buffer, frame.bytes.data(), frame.length());
        std::memcpy(buffer, &header, sizeof header);
        *length = frame.length();
        return true;
    }
    bool PeekFrame(FrameHeader* header) override {
        std::lock_guard lock(mutex_);
        *header = frames_[position_ % frames_.size()].header;
        header->timestamp += lap() * static_cast<uint32_t>(frames_.size()) * kFrameMs;
        return true;
    }
    bool SeekToTime(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return false; }
    bool Seek(const SystemTime*) override { return false; }
    bool SeekMode2() override { return false; }
    bool SeekMode3() override { return false; }
    bool SeekNextKey() override { return true; }
    bool SeekPrevKey() override { return false; }
    bool SeekFirst() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return true;
    }
    bool SeekLast() override { return false; }
    bool GetRange(uint32_t*, uint32_t*) override { return false; }

private:
    uint32_t lap() const { return static_cast<uint32_t>(position_ / frames_.size()); }
    const std::vector<Frame>& frames_;
    std::mutex mutex_;
    size_t position_ = 0;
};

// Frames per second of wall-clock time that decoding and rendering reach with every processor busy.
double wallClockThroughput(const std::vector<Frame>& frames, int paneWidth, int paneHeight, int seconds) {
    const int threads = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<long> total{0};
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            PaneSurface surface(paneWidth, paneHeight);
            const DplaySurface s = surface.surface();
            DplayChannel channel = dplayChannelCreate(&s);
            long done = 0;
            for (size_t i = 0; std::chrono::steady_clock::now() < until;
                 i = (i + 1) % frames.size(), ++done) {
                dplayDecodeVideoFrame(channel, frames[i].bytes.data(), frames[i].length());
                dplayRenderVideo(channel, nullptr);
            }
            dplayChannelDestroy(channel);
            total += done;
        });
    for (auto& w : workers) w.join();
    return total.load() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct RealTimeRun {
    int channels = 0;
    int seconds = 0;
    double shownFraction = 0;    // of the frames due, for the slowest channel
    double medianShown = 0;      // of the frames due, for the median channel
    double lagGrowthFrames = 0;  // how much further the slowest channel fell behind in the second half
    double medianLagMiddle = 0;  // frames behind the clock at half time, median channel
    double medianLagEnd = 0;     // and at the end
    long residentKibPerChannel = 0;
    // Where the channels gave up their schedule (summed over all), and the pictures counted late.
    kestrel::PacingLosses losses;
    uint64_t late = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

RealTimeRun playRealTime(const std::vector<Frame>& frames, int channels, int seconds, int paneWidth,
                         int paneHeight) {
    // Memory freed by the earlier runs would be reused unseen: give it back first.
    malloc_trim(0);
    const long before = residentKib();
    std::vector<std::unique_ptr<PaneSurface>> surfaces;
    std::vector<std::unique_ptr<kestrel::PlayChannel>> players;
    for (int c = 0; c < channels; ++c) {
        surfaces.push_back(std::make_unique<PaneSurface>(paneWidth, paneHeight));
        players.push_back(std::make_unique<kestrel::PlayChannel>(std::make_unique<LoopingReader>(frames)));
        const DplaySurface s = surfaces.back()->surface();
        players.back()->Create(&s);
        players.back()->OpenFile("/bench/stream");
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto& p : players) p->Play();
    // Frames due minus frames shown, per channel, at a moment.
    const auto lags = [&] {
        const double due =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * kFps;
        std::vector<double> lag;
        for (auto& s : surfaces) lag.push_back(due - s->presents.load());
        return lag;
    };
    std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds / 2, 3)));
    RealTimeRun run;
    run.channels = channels;
    run.seconds = seconds;
    run.residentKibPerChannel = (residentKib() - before) / channels;
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds / 2));
    const std::vector<double> middle = lags();
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const std::vector<double> end = lags();
    std::vector<double> shown;
    for (int c = 0; c < channels; ++c) {
        players[c]->Destroy();
        shown.push_back(static_cast<double>(surfaces[c]->presents.load()) / (seconds * kFps));
        run.lagGrowthFrames = std::max(run.lagGrowthFrames, end[c] - middle[c]);
        const kestrel::PacingLosses losses = players[c]->Losses();
        run.losses.wakeCount += losses.wakeCount;
        run.losses.wakeMs += losses.wakeMs;
        run.losses.decodeCount += losses.decodeCount;
        run.losses.decodeMs += losses.decodeMs;
        run.late += players[c]->Stats().late;
    }
    run.shownFraction = *std::min_element(shown.begin(), shown.end());
    run.medianShown = median(shown);
    run.medianLagMiddle = median(middle);
    run.medianLagEnd = median(end);
    return run;
}

void printRealTime(const char* label, const RealTimeRun& run) {
    std::printf(
        "%s: %2d channels at x1 for %d s: shown %.1f %% of their frames on the slowest channel, %.1f %% "
        "median; lag (frames behind the clock, median channel) %.1f at half time, %.1f at the end, the "
        "slowest's grew by %.1f frames in the second half; %ld KiB resident each\n",
        label, run.channels, run.seconds, run.shownFraction * 100, run.medianShown * 100, run.medianLagMiddle,
        run.medianLagEnd, run.lagGrowthFrames, run.residentKibPerChannel);
    std::printf(
        "%s: %2d channels: schedule given up %llu times for %llu ms in all (sleep ended late: %llu times, "
        "%llu ms; picture ready after its due tick: %llu times, %llu ms); %llu pictures more than 20 ms "
        "late\n",
        label, run.channels, static_cast<unsigned long long>(run.losses.wakeCount + run.losses.decodeCount),
        static_cast<unsigned long long>(run.losses.wakeMs + run.losses.decodeMs),
        static_cast<unsigned long long>(run.losses.wakeCount),
        static_cast<unsigned long long>(run.losses.wakeMs),
        static_cast<unsigned long long>(run.losses.decodeCount),
        static_cast<unsigned long long>(run.losses.decodeMs), static_cast<unsigned long long>(run.late));
    std::fflush(stdout);
}

// Plays `channels`, fewer by a quarter after each miss, until they keep up; returns the count (0: none).
int realTimeChannels(const std::vector<Frame>& frames, int channels, int seconds, int paneWidth,
                     int paneHeight, const char* label, RealTimeRun& run) {
    for (int attempt = 0; attempt < 4 && channels > 0; ++attempt) {
        run = playRealTime(frames, channels, seconds, paneWidth, paneHeight);
        printRealTime(label, run);
        if (run.shownFraction >= kRealTimeShown) return channels;
        channels = std::min(channels - 1, channels * 3 / 4 + 1);
    }
    return 0;
}

// The most channels, 1 to `most`, that keep at least 99 % of their frames: the estimate first, then one
// count towards the answer (it is usually close), then a bisection between the largest count that kept
// up and the smallest that did not.
int mostRealTimeChannels(const std::vector<Frame>& frames, int estimate, int most, int seconds, int paneWidth,
                         int paneHeight, const char* label) {
    int kept = 0;           // kept up (0: none known)
    int missed = most + 1;  // did not
    const int first = std::clamp(estimate, 1, most);
    int next = first;
    while (missed - kept > 1) {
        const RealTimeRun run = playRealTime(frames, next, seconds, paneWidth, paneHeight);
        printRealTime(label, run);
        if (run.shownFraction >= kRealTimeShown)
            kept = next;
        else
            missed = next;
        next = next == first ? (kept == next ? next + 1 : next - 1) : (kept + missed) / 2;
        if (next <= kept || next >= missed) next = (kept + missed) / 2;
    }
    return kept;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int seconds1080 = 20;
    int paneWidth = 160;
    int paneHeight = 128;
    int repeats = 2;
    int flatOutSeconds = 5;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--quick") == 0) {
            // A check that everything runs, in about a minute; its figures are rough.
            seconds = 6;
            seconds1080 = 4;
            repeats = 1;
            flatOutSeconds = 2;
        } else if (valued && std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(4, std::atoi(argv[++i]));
        } else if (valued && std::strcmp(argv[i], "--seconds-1080") == 0) {
            seconds1080 = std::max(0, std::atoi(argv[++i]));
        } else if (valued && std::strcmp(argv[i], "--pane") == 0) {
            std::sscanf(argv[++i], "%dx%d", &paneWidth, &paneHeight);
        } else {
            std::fprintf(stderr,
                         "usage: bench-decode [--quick] [--seconds S] [--seconds-1080 S] [--pane WxH]\n");
            return 2;
        }
    }
    dplayInit();
    std::printf("bench-decode: %dx%d H.264 at %d fps into %dx%d panes\n", kWidth, kHeight, kFps, paneWidth,
                paneHeight);
    const std::vector<Frame> frames = encodeStream(10);
    if (frames.empty()) {
        std::printf("bench-decode: no H.264 encoder\n");
        return 1;
    }
    size_t bytes = 0;
    for (const Frame& f : frames) bytes += f.header.dataLength;
    std::printf("stream: %zu frames, %.2f Mbit/s\n", frames.size(), bytes * 8.0 / 10.0 / 1e6);

    // The machine may be shared: each measurement is repeated with the baseline measured right beside
    // it, and the least CPU time of each is kept.
    double worstFull = 0;
    double worstSkipped = 0;
    std::string ratios;
    printRenderCost("704x576", frames, paneWidth, paneHeight, ratios, "pane");
    printRenderCost("704x576", frames, kWidth / 2, kHeight / 2, ratios, "half");
    double perFrame25 = 0;
    double baseline25 = 0;
    for (int channels : {1, 4, 16, 25}) {
        double baseline = 1e9;
        double full = 1e9;
        double skipped = 1e9;
        // The baseline runs first in even repeats and last in odd ones, so that neither side always
        // meets the machine as the other left it.
        for (int r = 0; r < repeats; ++r) {
            if (r % 2 == 0) baseline = std::min(baseline, baselineCpuPerFrame(frames, channels));
            full = std::min(full, libraryCpuPerFrame(frames, channels, paneWidth, paneHeight, true));
            skipped = std::min(skipped, libraryCpuPerFrame(frames, channels, paneWidth, paneHeight, false));
            if (r % 2 == 1) baseline = std::min(baseline, baselineCpuPerFrame(frames, channels));
        }
        worstFull = std::max(worstFull, full / baseline);
        worstSkipped = std::max(worstSkipped, skipped / baseline);
        if (channels == 25) {
            perFrame25 = skipped;
            baseline25 = baseline;
        }
        std::printf(
            "%2d channels: FFmpeg on %d threads %.0f us CPU per frame; decoded and rendered in full %.0f us "
            "(ratio %.3f), under the loop-filter rule %.0f us (ratio %.3f, %.0f %% saved)\n",
            channels, channels, baseline * 1e6, full * 1e6, full / baseline, skipped * 1e6,
            skipped / baseline, (1 - skipped / full) * 100);
        std::fflush(stdout);
        char part[96];
        std::snprintf(part, sizeof part, " ratio_full_%d=%.3f ratio_rule_%d=%.3f", channels, full / baseline,
                      channels, skipped / baseline);
        ratios += part;
    }

    // 25 channels at x1, as the 5 x 5 layout plays them.
    const RealTimeRun run25 = playRealTime(frames, 25, seconds, paneWidth, paneHeight);
    printRealTime("704x576", run25);

    // Channels that the machine, as loaded as it is now, decodes and renders in real time at x1:
    // estimated from the wall-clock throughput of a few seconds flat out, then checked by playing them.
    const double framesPerSecond = wallClockThroughput(frames, paneWidth, paneHeight, flatOutSeconds);
    std::printf("flat out: %.0f frames per second decoded and rendered (%.1f channels of %d fps)\n",
                framesPerSecond, framesPerSecond / kFps, kFps);
    RealTimeRun run;
    const int realTime =
        run25.shownFraction >= kRealTimeShown && framesPerSecond / kFps < 26
            ? 25
            : realTimeChannels(frames, std::clamp(static_cast<int>(framesPerSecond / kFps), 1, 64), seconds,
                               paneWidth, paneHeight, "704x576", run);

    // 1920 x 1080 channels in the 4 x 4 layout of a 1920 x 1080 screen (480 x 270 panes): the most
    // channels, up to the layout's 16, that keep 99 % of their frames, beside FFmpeg's flat-out rate.
    int realTime1080 = 0;
    double ffmpeg1080 = 0;
    double library1080 = 0;
    if (seconds1080 > 0) {
        const std::vector<Frame> frames1080 = encodeStream(4, kWidth1080, kHeight1080);
        printRenderCost("1920x1080", frames1080, 480, 270, ratios, "1080");
        ffmpeg1080 = baselineThroughput(frames1080, flatOutSeconds);
        library1080 = wallClockThroughput(frames1080, 480, 270, flatOutSeconds);
        std::printf(
            "1920x1080 flat out on every processor: FFmpeg %.0f frames per second (%.1f channels), the "
            "library into 480x270 panes %.0f (%.1f channels)\n",
            ffmpeg1080, ffmpeg1080 / kFps, library1080, library1080 / kFps);
        std::fflush(stdout);
        realTime1080 = mostRealTimeChannels(frames1080, static_cast<int>(library1080 / kFps), 16, seconds1080,
                                            480, 270, "1920x1080");
        std::printf(
            "1920x1080: %d channels keep 99 %% of their frames at x1 in 4 x 4 panes; FFmpeg flat out decodes "
            "%.1f channels' worth: %.2f of it\n",
            realTime1080, ffmpeg1080 / kFps, ffmpeg1080 > 0 ? realTime1080 / (ffmpeg1080 / kFps) : 0);
        std::fflush(stdout);
    }
    dplayUnInit();
    std::printf(
        "RESULT ratio_full=%.3f ratio_rule=%.3f%s baseline_us_per_frame_25=%.0f us_per_frame_25=%.0f "
        "shown_25=%.3f shown_median_25=%.3f lag_growth_25=%.1f lost_wake_ms_25=%llu lost_decode_ms_25=%llu "
        "realtime_channels=%d rss_kib_per_channel=%ld realtime_channels_1080=%d ffmpeg_channels_1080=%.1f "
        "realtime_1080_of_ffmpeg=%.2f\n",
        worstFull, worstSkipped, ratios.c_str(), baseline25 * 1e6, perFrame25 * 1e6, run25.shownFraction,
        run25.medianShown, run25.lagGrowthFrames, static_cast<unsigned long long>(run25.losses.wakeMs),
        static_cast<unsigned long long>(run25.losses.decodeMs), realTime, run25.residentKibPerChannel,
        realTime1080, ffmpeg1080 / kFps, ffmpeg1080 > 0 ? realTime1080 / (ffmpeg1080 / kFps) : 0);
    return 0;
}
