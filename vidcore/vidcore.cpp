// The C entry points of libvidcore.so and the decoder channel behind them.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "audio_output.h"
#include "dplay.h"
#include "ffmpeg_handles.h"
#include "frame_decoder.h"
#include "image_file.h"
#include "index_file.h"
#include "row_reducer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

using namespace vidcore;
using namespace kestrel::ffmpeg;

// What a channel's render scaler was set up for.
struct RenderScalerKey {
    int sourceWidth = 0;
    int sourceHeight = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int targetWidth = 0;
    int targetHeight = 0;
    int flags = 0;
    bool operator==(const RenderScalerKey&) const = default;
};

struct DplayChannelData {
    DplaySurface surface{};
    bool hasSurface = false;

    // Every picture decoded in full whatever the surface's size (dplaySetFullDecode).
    std::atomic<bool> fullDecode{false};
    // The size of the picture area the last render showed (the source rectangle; 0: the whole picture).
    std::atomic<int32_t> shownWidth{0};
    std::atomic<int32_t> shownHeight{0};

    // Decode thread only.
    FrameDecoder videoDecoder;
    FrameDecoder audioDecoder;
    FramePtr decoded{av_frame_alloc()};
    SwrContextPtr resampler;
    int resamplerFormat = -1;
    int resamplerRate = 0;
    int resamplerChannels = 0;
    std::vector<int16_t> audioSamples;
    uint32_t audioRate = 0;
    uint32_t audioChannels = 0;
    std::vector<int16_t> leveledSamples;  // the samples at the player's own level
    AudioOutput audioOutput;

    // The picture, shared by the decode thread and the user-interface thread.
    std::mutex pictureMutex;
    FramePtr picture{av_frame_alloc()};
    bool hasPicture = false;
    std::vector<uint8_t> data;  // the picture as B, G, R, x, when fetched
    bool dataCurrent = false;   // data holds the current picture (perhaps edited by the caller)
    SwsContext* dataScaler = nullptr;
    SwsContext* renderScaler = nullptr;
    RenderScalerKey renderScalerKey;
    RowReducer rowReducer;
    std::vector<uint8_t> rendered;

    ~DplayChannelData() {
        sws_freeContext(dataScaler);
        sws_freeContext(renderScaler);
    }
};

namespace {

const FrameHeader* headerOf(const uint8_t* frame, uint32_t length) {
    if (!frame || length < PPI_FRAME_HEADER_SIZE) return nullptr;
    return reinterpret_cast<const FrameHeader*>(frame);
}

// Offsets each plane's start to the picture point (left, top), which must be a multiple of the
// chroma subsampling.
void cropPlanes(const AVPixFmtDescriptor* desc, uint8_t* const in[4], const int stride[4], int left, int top,
                const uint8_t* out[4]) {
    for (int p = 0; p < 4; ++p) {
        out[p] = in[p];
        if (!in[p]) continue;
        int step = 0;
        for (int c = 0; c < desc->nb_components; ++c) {
            if (desc->comp[c].plane == p && desc->comp[c].step > step) step = desc->comp[c].step;
        }
        const bool chroma = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && (p == 1 || p == 2);
        const int x = chroma ? left >> desc->log2_chroma_w : left;
        const int y = chroma ? top >> desc->log2_chroma_h : top;
        out[p] = in[p] + static_cast<ptrdiff_t>(y) * stride[p] + static_cast<ptrdiff_t>(x) * step;
    }
}

// The loop-filter rule: a picture that the surface shows at a quarter of its area or less (its width
// times height scaled by at most 1/4, through the zoom rectangle when one is shown) is decoded without
// the deblocking filter; a channel without a surface, one asked to decode in full, and a surface that
// cannot show a picture now decode in full. The picture size is the frame header's, else the last
// decoded one's.
bool skipsLoopFilter(DplayChannelData* channel, const FrameHeader& header) {
    if (!channel->hasSurface || channel->fullDecode.load()) return false;
    int64_t width = header.width ? header.width : channel->videoDecoder.width();
    int64_t height = header.height ? header.height : channel->videoDecoder.height();
    const int32_t shownWidth = channel->shownWidth.load();
    const int32_t shownHeight = channel->shownHeight.load();
    if (shownWidth > 0 && shownHeight > 0) {
        width = std::min<int64_t>(width, shownWidth);
        height = std::min<int64_t>(height, shownHeight);
    }
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    const DplaySurface& surface = channel->surface;
    if (width <= 0 || height <= 0 || !surface.querySize(surface.context, &surfaceWidth, &surfaceHeight) ||
        surfaceWidth <= 0 || surfaceHeight <= 0)
        return false;
    return int64_t{surfaceWidth} * surfaceHeight * 4 <= width * height;
}

// Converts the current picture to B, G, R, x in channel->data. Picture lock held.
bool convertPictureToData(DplayChannelData* channel) {
    AVFrame* picture = channel->picture.get();
    const int width = picture->width;
    const int height = picture->height;
    channel->dataScaler =
        sws_getCachedContext(channel->dataScaler, width, height, static_cast<AVPixelFormat>(picture->format),
                             width, height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!channel->dataScaler) return false;
    channel->data.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* target[4] = {channel->data.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {width * 4, 0, 0, 0};
    return sws_scale(channel->dataScaler, picture->data, picture->linesize, 0, height, target, targetStride) >
           0;
}

template <typename F>
auto guarded(F body, decltype(body()) failure) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The player's own sound level (dplaySetOutputVolume, dplaySetOutputMute).
std::atomic<int32_t> outputVolume{65535};
std::atomic<bool> outputMuted{false};

// The samples to play at the player's own level: the decoded ones when the level leaves them unchanged.
const int16_t* atOutputLevel(DplayChannelData* c) {
    const int32_t volume = outputVolume.load();
    const bool muted = outputMuted.load();
    if (!muted && volume == 65535) return c->audioSamples.data();
    c->leveledSamples.resize(c->audioSamples.size());
    for (size_t i = 0; i < c->audioSamples.size(); ++i)
        c->leveledSamples[i] = muted ? 0 : static_cast<int16_t>(int32_t{c->audioSamples[i]} * volume / 65535);
    return c->leveledSamples.data();
}

}  // namespace

extern "C" {

int32_t dplayInit(void) {
    // FFmpeg's own messages (damaged frames, alignment notes) would flood stderr during playback.
    if (!std::getenv("KESTREL_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
    return 1;
}

void dplayUnInit(void) {
    guarded(
        [] {
            stopIndexBuilds();
            return 0;
        },
        0);
}

// Not part of the player's contract: lets tests and tools wait for the index files they asked for.
DPLAY_API void vidcoreWaitIndexFiles(void);
void vidcoreWaitIndexFiles(void) {
    guarded(
        [] {
            waitIndexBuilds();
            return 0;
        },
        0);
}

DplayChannel dplayChannelCreate(const DplaySurface* surface) {
    auto* channel = new (std::nothrow) DplayChannelData;
    if (!channel) return nullptr;
    if (!channel->decoded || !channel->picture) {
        delete channel;
        return nullptr;
    }
    if (surface && surface->querySize && surface->presentPicture) {
        channel->surface = *surface;
        channel->hasSurface = true;
    }
    return channel;
}

void dplayChannelDestroy(DplayChannel channel) { delete channel; }

int32_t dplayCreateIndexFile(const char* recordPath, const char* indexPath) {
    if (!recordPath || !indexPath || !*recordPath || !*indexPath) return 0;
    return guarded([&] { return startIndexBuild(recordPath, indexPath) ? 1 : 0; }, 0);
}

int32_t dplayDecodeVideoFrame(DplayChannel channel, const uint8_t* frame, uint32_t length) {
    const FrameHeader* header = headerOf(frame, length);
    if (!channel || !header) return 0;
    return guarded(
        [&] {
            AVFrame* decoded = channel->decoded.get();
            channel->videoDecoder.setSkipLoopFilter(skipsLoopFilter(channel, *header));
            const bool produced =
                channel->videoDecoder.decode(*header, frame + PPI_FRAME_HEADER_SIZE,
                                             length - PPI_FRAME_HEADER_SIZE, [decoded](AVFrame* f) {
                                                 av_frame_unref(decoded);
                                                 av_frame_move_ref(decoded, f);
                                             });
            if (!produced || decoded->width <= 0 || decoded->height <= 0) return 0;
            std::lock_guard lock(channel->pictureMutex);
            av_frame_unref(channel->picture.get());
            av_frame_move_ref(channel->picture.get(), decoded);
            channel->hasPicture = true;
            channel->dataCurrent = false;
            return 1;
        },
        0);
}

int32_t dplaySetFullDecode(DplayChannel channel, int32_t full) {
    if (!channel) return 0;
    channel->fullDecode = full != 0;
    return 1;
}

int32_t dplayDecodeAudioFrame(DplayChannel channel, const uint8_t* frame, uint32_t length) {
    const FrameHeader* header = headerOf(frame, length);
    if (!channel || !header) return 0;
    return guarded(
        [&] {
            channel->audioSamples.clear();
            DplayChannelData* c = channel;
            const bool produced = c->audioDecoder.decode(
                *header, frame + PPI_FRAME_HEADER_SIZE, length - PPI_FRAME_HEADER_SIZE, [c](AVFrame* f) {
                    const int channels = f->ch_layout.nb_channels;
                    if (channels <= 0 || f->sample_rate <= 0 || f->nb_samples <= 0) return;
                    if (!c->resampler || c->resamplerFormat != f->format ||
                        c->resamplerRate != f->sample_rate || c->resamplerChannels != channels) {
                        SwrContext* raw = nullptr;
                        if (swr_alloc_set_opts2(&raw, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate,
                                                &f->ch_layout, static_cast<AVSampleFormat>(f->format),
                                                f->sample_rate, 0, nullptr) < 0)
                            return;
                        SwrContextPtr resampler(raw);
                        if (swr_init(resampler.get()) < 0) return;
                        c->resampler = std::move(resampler);
                        c->resamplerFormat = f->format;
                        c->resamplerRate = f->sample_rate;
                        c->resamplerChannels = channels;
                    }
                    const size_t start = c->audioSamples.size();
                    c->audioSamples.resize(start + static_cast<size_t>(f->nb_samples) * channels);
                    uint8_t* out = reinterpret_cast<uint8_t*>(c->audioSamples.data() + start);
                    const int converted =
                        swr_convert(c->resampler.get(), &out, f->nb_samples,
                                    const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
                    c->audioSamples.resize(start +
                                           static_cast<size_t>(converted > 0 ? converted : 0) * channels);
                    c->audioRate = static_cast<uint32_t>(f->sample_rate);
                    c->audioChannels = static_cast<uint32_t>(channels);
                });
            return produced && !c->audioSamples.empty() ? 1 : 0;
        },
        0);
}

int32_t dplayRenderVideo(DplayChannel channel, const DplayRect* source) {
    if (!channel || !channel->hasSurface) return 0;
    return guarded(
        [&] {
            int32_t surfaceWidth = 0;
            int32_t surfaceHeight = 0;
            const DplaySurface& surface = channel->surface;
            if (!surface.querySize(surface.context, &surfaceWidth, &surfaceHeight) || surfaceWidth <= 0 ||
                surfaceHeight <= 0)
                return 0;

            std::lock_guard lock(channel->pictureMutex);
            if (!channel->hasPicture) return 0;
            AVFrame* picture = channel->picture.get();
            const int width = picture->width;
            const int height = picture->height;

            // The fetched B, G, R, x picture carries the callers' edits; otherwise scale the decoded one.
            uint8_t* planes[4] = {picture->data[0], picture->data[1], picture->data[2], picture->data[3]};
            int strides[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2],
                              picture->linesize[3]};
            auto format = static_cast<AVPixelFormat>(picture->format);
            if (channel->dataCurrent) {
                planes[0] = channel->data.data();
                planes[1] = planes[2] = planes[3] = nullptr;
                strides[0] = width * 4;
                strides[1] = strides[2] = strides[3] = 0;
                format = AV_PIX_FMT_BGR0;
            }
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
            if (!desc) return 0;

            int left = 0, top = 0, right = width, bottom = height;
            if (source) {
                left = std::max(0, std::min(source->left, width));
                top = std::max(0, std::min(source->top, height));
                right = std::max(0, std::min(source->right, width));
                bottom = std::max(0, std::min(source->bottom, height));
                if (right - left <= 0 || bottom - top <= 0) {
                    left = top = 0;
                    right = width;
                    bottom = height;
                }
                // Chroma planes start only at multiples of the subsampling.
                left &= ~((1 << desc->log2_chroma_w) - 1);
                top &= ~((1 << desc->log2_chroma_h) - 1);
            }
            channel->shownWidth = right - left;
            channel->shownHeight = bottom - top;
            const uint8_t* cropped[4];
            cropPlanes(desc, planes, strides, left, top, cropped);

            int shownWidth = right - left;
            int sourceRows = bottom - top;
            // Panes that show the picture at half its height or less (every pane of a grid): the mean
            // of the rows each pane row covers and of whole groups of columns first, so the scaler
            // reads and converts about the pane's pixels only; area averaging across what remains keeps
            // the small picture free of aliasing.
            const uint8_t* reduced[4];
            int reducedStrides[4];
            const uint8_t* const* scaled = cropped;
            const int* scaledStrides = strides;
            int reducedWidth = 0;
            if (channel->rowReducer.Reduce(cropped, strides, format, shownWidth, sourceRows, surfaceHeight,
                                           surfaceWidth, reduced, reducedStrides, &reducedWidth)) {
                shownWidth = reducedWidth;
                sourceRows = surfaceHeight;
                scaled = reduced;
                scaledStrides = reducedStrides;
            } else if (sourceRows >= 2 * surfaceHeight) {
                // Other layouts read every second row, which halves the scaler's work.
                sourceRows /= 2;
                for (int& stride : strides) stride *= 2;
            }
            // Enlarging interpolates bilinearly.
            const int flags =
                shownWidth > surfaceWidth || sourceRows > surfaceHeight ? SWS_AREA : SWS_BILINEAR;
            // The scaler is kept by the parameters asked for: FFmpeg's own cache compares them with
            // what its set-up made of them, which differs for some (area averaging without a change in
            // height), and would then set up a new scaler for every picture.
            const RenderScalerKey key{shownWidth, sourceRows, format, surfaceWidth, surfaceHeight, flags};
            if (!channel->renderScaler || !(key == channel->renderScalerKey)) {
                sws_freeContext(channel->renderScaler);
                channel->renderScaler =
                    sws_getContext(shownWidth, sourceRows, format, surfaceWidth, surfaceHeight,
                                   AV_PIX_FMT_BGR0, flags, nullptr, nullptr, nullptr);
                channel->renderScalerKey = key;
            }
            if (!channel->renderScaler) return 0;
            const int pitch = FFALIGN(surfaceWidth * 4, 64);
            channel->rendered.resize(static_cast<size_t>(pitch) * surfaceHeight);
            uint8_t* target[4] = {channel->rendered.data(), nullptr, nullptr, nullptr};
            const int targetStride[4] = {pitch, 0, 0, 0};
            if (sws_scale(channel->renderScaler, scaled, scaledStrides, 0, sourceRows, target,
                          targetStride) <= 0)
                return 0;
            surface.presentPicture(surface.context, channel->rendered.data(), surfaceWidth, surfaceHeight,
                                   pitch);
            return 1;
        },
        0);
}

int32_t dplayRenderAudio(DplayChannel channel) {
    if (!channel) return 0;
    return guarded(
        [&] {
            const uint32_t channels = channel->audioChannels;
            if (channels > 0 && !channel->audioSamples.empty())
                channel->audioOutput.play(atOutputLevel(channel),
                                          static_cast<uint32_t>(channel->audioSamples.size() / channels),
                                          channel->audioRate, channels);
            return 1;
        },
        0);
}

int32_t dplaySetOutputVolume(int32_t volume) {
    outputVolume = std::clamp<int32_t>(volume, 0, 65535);
    return 1;
}

int32_t dplayGetOutputVolume(void) { return outputVolume.load(); }

int32_t dplaySetOutputMute(int32_t mute) {
    outputMuted = mute != 0;
    return 1;
}

int32_t dplayGetOutputMute(void) { return outputMuted.load() ? 1 : 0; }

uint32_t dplayTickGet(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

int32_t dplayRenderGetVideoData(DplayChannel channel, uint8_t** data, void** opaque, int32_t* format,
                                int32_t* width, int32_t* height, int32_t* pitch, int32_t* bottomUp) {
    if (!channel) return 0;
    return guarded(
        [&] {
            std::lock_guard lock(channel->pictureMutex);
            if (!channel->hasPicture) return 0;
            const AVFrame* picture = channel->picture.get();
            if (data) {
                if (!channel->dataCurrent && !convertPictureToData(channel)) return 0;
                channel->dataCurrent = true;
                *data = channel->data.data();
            }
            if (opaque) *opaque = nullptr;
            if (format) *format = DPLAY_FORMAT_BGRX;
            if (width) *width = picture->width;
            if (height) *height = picture->height;
            if (pitch) *pitch = picture->width * 4;
            if (bottomUp) *bottomUp = 0;
            return 1;
        },
        0);
}

// Not part of the player's contract: the sample aspect ratio of the current picture (1:1 when the stream
// gives none), so that the player can show the picture in its display shape.
DPLAY_API int32_t vidcoreGetSampleAspect(DplayChannel channel, int32_t* numerator, int32_t* denominator);
int32_t vidcoreGetSampleAspect(DplayChannel channel, int32_t* numerator, int32_t* denominator) {
    if (!channel || !numerator || !denominator) return 0;
    return guarded(
        [&] {
            std::lock_guard lock(channel->pictureMutex);
            if (!channel->hasPicture) return 0;
            const AVRational sar = channel->picture->sample_aspect_ratio;
            const bool known = sar.num > 0 && sar.den > 0;
            *numerator = known ? sar.num : 1;
            *denominator = known ? sar.den : 1;
            return 1;
        },
        0);
}

int32_t dplayImageSaveToFile(const uint8_t* data, void* /*opaque*/, int32_t format, int32_t width,
                             int32_t height, int32_t pitch, const char* path) {
    return guarded([&] { return saveImageFile(data, format, width, height, pitch, path) ? 1 : 0; }, 0);
}

int32_t dplayImageStrectchFile(const char* sourcePath, const char* destinationPath, int32_t width,
                               int32_t height) {
    if (!sourcePath || !destinationPath || width <= 0 || height <= 0) return 0;
    return guarded(
        [&] {
            BgrxImage image;
            if (!loadImageFile(sourcePath, image)) return 0;
            std::vector<uint8_t> scaled(static_cast<size_t>(width) * height * 4);
            const uint8_t* source[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
            const int sourceStride[4] = {image.pitch(), 0, 0, 0};
            uint8_t* target[4] = {scaled.data(), nullptr, nullptr, nullptr};
            const int targetStride[4] = {width * 4, 0, 0, 0};
            if (!scalePicture(source, sourceStride, AV_PIX_FMT_BGR0, image.width, image.height, target,
                              targetStride, AV_PIX_FMT_BGR0, width, height))
                return 0;
            return saveImageFile(scaled.data(), DPLAY_FORMAT_BGRX, width, height, width * 4, destinationPath)
                       ? 1
                       : 0;
        },
        0);
}

}  // extern "C"
