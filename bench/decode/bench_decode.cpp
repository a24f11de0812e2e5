// bench-decode: CPU time per frame of decoding and rendering 1, 4, 16 and 25 channels of a camera-like
// 704 x 576 H.264 stream into pane-sized surfaces, against FFmpeg decoding the same stream alone in
// one thread, measured in the same run; then how many channels keep up in real time at x1 and the
// resident memory each costs.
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
}

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFps = 25;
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
// it; about 1.5 Mbit/s, a key frame every 2 s, no B-frames.
std::vector<Frame> encodeStream(int seconds) {
    std::vector<Frame> frames;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return frames;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->time_base = AVRational{1, 1000};
    context->framerate = AVRational{kFps, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = 2 * kFps;
    context->max_b_frames = 0;
    context->bit_rate = 1500000;
    context->rc_max_rate = 1500000;
    context->rc_buffer_size = 1500000;
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    av_opt_set(context->priv_data, "x264-params", "log=-1:scenecut=0", 0);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return frames;
    }
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    av_frame_get_buffer(picture, 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> texture(static_cast<size_t>(kWidth + 256) * (kHeight + 256));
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
            frame.header.width = kWidth;
            frame.header.height = kHeight;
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
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(picture->data[0] + y * picture->linesize[0],
                        texture.data() + static_cast<size_t>(y + panY) * (kWidth + 256) + panX, kWidth);
        const int objectX = (i * 6) % (kWidth - 80);
        for (int y = 200; y < 300; ++y)
            std::memset(picture->data[0] + y * picture->linesize[0] + objectX, 235, 80);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < kHeight / 2; ++y)
                std::memset(picture->data[p] + y * picture->linesize[p], p == 1 ? 120 : 136, kWidth / 2);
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

// FFmpeg alone, one thread: the limit for the decoder library's cost.
double baselineCpuPerFrame(const std::vector<Frame>& frames, int rounds) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    int decoded = 0;
    for (int r = 0; r < rounds; ++r)
        for (const Frame& frame : frames) {
            packet->data = const_cast<uint8_t*>(frame.bytes.data()) + PPI_FRAME_HEADER_SIZE;
            packet->size = static_cast<int>(frame.header.dataLength);
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, picture) == 0) ++decoded;
        }
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return decoded ? cpu / decoded : 0;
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
double libraryCpuPerFrame(const std::vector<Frame>& frames, int channels, int paneWidth, int paneHeight) {
    std::vector<std::unique_ptr<PaneSurface>> surfaces;
    std::vector<DplayChannel> handles;
    for (int c = 0; c < channels; ++c) {
        surfaces.push_back(std::make_unique<PaneSurface>(paneWidth, paneHeight));
        const DplaySurface s = surfaces.back()->surface();
        handles.push_back(dplayChannelCreate(&s));
    }
    const double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::vector<std::thread> threads;
    for (int c = 0; c < channels; ++c)
        threads.emplace_back([&, c] {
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
    double shownFraction = 0;  // of the frames due, for the slowest channel
    long residentKibPerChannel = 0;
};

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
    for (auto& p : players) p->Play();
    std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 3)));
    RealTimeRun run;
    run.residentKibPerChannel = (residentKib() - before) / channels;
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, seconds - 3)));
    int slowest = INT32_MAX;
    for (int c = 0; c < channels; ++c) {
        players[c]->Destroy();
        slowest = std::min(slowest, surfaces[c]->presents.load());
    }
    run.shownFraction = static_cast<double>(slowest) / (seconds * kFps);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    int paneWidth = 160;
    int paneHeight = 128;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(4, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--pane") == 0)
            std::sscanf(argv[i + 1], "%dx%d", &paneWidth, &paneHeight);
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
    constexpr int kRepeats = 3;
    double baseline = 1e9;
    double worst = 0;
    std::string ratios;
    double perFrame25 = 0;
    for (int channels : {1, 4, 16, 25}) {
        double perFrame = 1e9;
        for (int r = 0; r < kRepeats; ++r) {
            baseline = std::min(baseline, baselineCpuPerFrame(frames, 1));
            perFrame = std::min(perFrame, libraryCpuPerFrame(frames, channels, paneWidth, paneHeight));
        }
        const double ratio = perFrame / baseline;
        worst = std::max(worst, ratio);
        if (channels == 25) perFrame25 = perFrame;
        std::printf(
            "%2d channels: %.0f us CPU per frame decoded and rendered, FFmpeg alone %.0f us, ratio %.3f\n",
            channels, perFrame * 1e6, baseline * 1e6, ratio);
        char part[48];
        std::snprintf(part, sizeof part, " ratio_%d=%.3f", channels, ratio);
        ratios += part;
    }

    // Channels that the machine, as loaded as it is now, decodes and renders in real time at x1:
    // estimated from the wall-clock throughput of a few seconds flat out, then checked by playing them.
    const double framesPerSecond = wallClockThroughput(frames, paneWidth, paneHeight, 5);
    std::printf("flat out: %.0f frames per second decoded and rendered (%.1f channels of %d fps)\n",
                framesPerSecond, framesPerSecond / kFps, kFps);
    int channels = std::clamp(static_cast<int>(framesPerSecond / kFps), 1, 64);
    RealTimeRun run;
    for (int attempt = 0; attempt < 5 && channels > 0; ++attempt) {
        run = playRealTime(frames, channels, seconds, paneWidth, paneHeight);
        std::printf(
            "%2d channels at x1 for %d s: the slowest showed %.1f %% of its frames, %ld KiB resident each\n",
            channels, seconds, run.shownFraction * 100, run.residentKibPerChannel);
        if (run.shownFraction >= 0.95) break;
        channels = channels * 3 / 4;
    }
    dplayUnInit();
    std::printf(
        "RESULT ratio=%.3f%s baseline_us_per_frame=%.0f us_per_frame_25=%.0f realtime_channels=%d "
        "rss_kib_per_channel=%ld\n",
        worst, ratios.c_str(), baseline * 1e6, perFrame25 * 1e6, run.shownFraction >= 0.95 ? channels : 0,
        run.residentKibPerChannel);
    return 0;
}
