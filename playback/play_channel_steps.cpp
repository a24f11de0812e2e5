// Exact frame steps of the decode channel: one frame back by decoding forward from the key frame before
// it, with the pictures of the group kept at the surface size for the next steps.
#include <algorithm>
#include <cstring>
#include <limits>

#include "play_channel.h"

namespace kestrel {

namespace {

bool IsVideoFrame(uint16_t type) { return type == PPI_FRAME_VIDEO_KEY || type == PPI_FRAME_VIDEO; }

// Milliseconds from 2000-01-01 of a frame's or a time's wall clock (days by the civil calendar), so that
// a wanted instant and a key frame's can be subtracted also across midnight or a month's end.
int64_t WallMs(int year, int month, int day, int hour, int minute, int second, int ms) {
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 730425;
    return ((days * 24 + hour) * 60 + minute) * 60000 + static_cast<int64_t>(second) * 1000 + ms;
}

// Bounds the walk back over key frames, so that a reader that never reaches the beginning cannot hold
// the decode thread.
constexpr int kMaxKeyWalk = 10000;

}  // namespace

bool PlayChannel::StepForward() {
    std::lock_guard lock(signalMutex_);
    const bool given = StepCommandLocked(1) != 0;
    if (given) signal_.notify_all();
    return given;
}

bool PlayChannel::StepBackward() {
    std::lock_guard lock(signalMutex_);
    const bool given = StepCommandLocked(-1) != 0;
    if (given) signal_.notify_all();
    return given;
}

bool PlayChannel::SeekToPicture(const SystemTime& time) {
    if (State() == PlayMode::Closed) return false;
    Stop();
    std::optional<PictureSeek> seek;
    {
        std::lock_guard lock(readerMutex_);
        ++serial_;
        SystemTime copy = time;
        if (!reader_->Seek(&copy)) return false;  // the reader lands on a key frame near the time
        const int64_t wanted =
            WallMs(time.year, time.month, time.day, time.hour, time.minute, time.second, time.milliseconds);
        const auto keyAt = [](const FrameHeader& key) {
            return WallMs(key.year, key.month, key.day, key.hour, key.minute, key.second, key.milliseconds);
        };
        FrameHeader key{};
        if (reader_->PeekFrame(&key) && key.type == PPI_FRAME_VIDEO_KEY) {
            // A reader that seeks by the second may land later in that second than the instant: the decode
            // starts from the last key frame at or before it. Before the file's first key frame that one
            // is shown.
            for (int walk = 0; wanted < keyAt(key) && walk < kMaxKeyWalk; ++walk) {
                FrameHeader earlier{};
                if (!reader_->SeekPrevKey() || !reader_->PeekFrame(&earlier) ||
                    earlier.type != PPI_FRAME_VIDEO_KEY)
                    break;
                key = earlier;
            }
            // The frames before the limit are at or before the wanted instant.
            const int64_t limit = int64_t{key.timestamp} + std::max<int64_t>(0, wanted - keyAt(key)) + 1;
            seek = PictureSeek{serial_, static_cast<uint32_t>(
                                            std::min<int64_t>(limit, std::numeric_limits<uint32_t>::max()))};
        }
    }
    if (!seek) return FrameForward();  // no key frame to count from: the frame the seek reached
    {
        std::lock_guard lock(signalMutex_);
        pendingSteps_ = 0;
        pictureSeek_ = seek;
        state_.store(static_cast<int32_t>(PlayMode::FrameForward));
        runSet_ = true;
        ++commandCount_;
    }
    signal_.notify_all();
    return true;
}

std::optional<PlayChannel::PictureSeek> PlayChannel::TakePictureSeek(uint64_t serial) {
    std::lock_guard lock(signalMutex_);
    std::optional<PictureSeek> seek;
    seek.swap(pictureSeek_);
    if (seek && seek->serial != serial) seek.reset();  // a later open, close or seek replaced it
    return seek;
}

uint64_t PlayChannel::StepCommandLocked(int delta) {
    if (State() == PlayMode::Closed) return 0;
    const PlayMode was = State();
    if (was != PlayMode::StepForward && was != PlayMode::StepBackward) pendingSteps_ = 0;
    pendingSteps_ += delta;
    const PlayMode mode = pendingSteps_ > 0   ? PlayMode::StepForward
                          : pendingSteps_ < 0 ? PlayMode::StepBackward
                          : delta > 0         ? PlayMode::StepForward
                                              : PlayMode::StepBackward;
    state_.store(static_cast<int32_t>(mode));
    runSet_ = true;
    return ++commandCount_;
}

int PlayChannel::TakePendingStep() {
    std::lock_guard lock(signalMutex_);
    const int step = pendingSteps_ > 0 ? 1 : pendingSteps_ < 0 ? -1 : 0;
    pendingSteps_ -= step;
    if (pendingSteps_ == 0) runSet_ = false;
    return step;
}

void PlayChannel::ResetSteps() {
    std::lock_guard lock(pictureMutex_);
    stepCache_.Release();
    stepPosition_ = StepPosition{};
    capture_.reset();
    stepCacheBytes_ = stepCache_.SizeBytes();
}

PlayChannel::StepPosition PlayChannel::CurrentStepPosition() {
    std::lock_guard lock(pictureMutex_);
    return stepPosition_;
}

void PlayChannel::NoteShown(const FrameHeader& header, bool playing) {
    std::lock_guard lock(pictureMutex_);
    if (playing)
        stepCache_.Release();
    else if (stepPosition_.serial != readSerial_)
        stepCache_.Clear();
    stepPosition_ = StepPosition{true, readSerial_, header, header.timestamp, true};
    stepCacheBytes_ = stepCache_.SizeBytes();
}

int32_t PlayChannel::SurfaceQuerySize(void* context, int32_t* width, int32_t* height) {
    auto* self = static_cast<PlayChannel*>(context);
    return self->surface_.querySize ? self->surface_.querySize(self->surface_.context, width, height) : 0;
}

// Renders happen with the picture lock held, so capture_ and the cache need no other lock.
void PlayChannel::SurfacePresent(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t pitch) {
    auto* self = static_cast<PlayChannel*>(context);
    if (self->capture_) {
        self->stepCache_.Store(*self->capture_, pixels, width, height, pitch);
        self->stepCacheBytes_ = self->stepCache_.SizeBytes();
        return;
    }
    if (self->surface_.presentPicture)
        self->surface_.presentPicture(self->surface_.context, pixels, width, height, pitch);
}

// Picture lock held by the caller.
void PlayChannel::PresentKept(const FrameStepCache::Picture& picture) {
    if (surface_.presentPicture)
        surface_.presentPicture(surface_.context, picture.pixels.data(), picture.width, picture.height,
                                picture.width * 4);
    stepPosition_.shown = picture.header;
    std::lock_guard lock(publishMutex_);
    currentHeader_ = picture.header;
    pictureHeader_ = picture.header;
}

std::optional<CycleEnd> PlayChannel::RunExactCycle(PlayMode mode) {
    const bool resync = resyncRequested_.exchange(false);
    if (mode == PlayMode::Closed || mode == PlayMode::Idle) {
        if (resync) HaltAfterThisCycle();  // nothing to show: no cycle may follow a resync request here
        return std::nullopt;
    }
    uint64_t serial = 0;
    {
        std::lock_guard lock(readerMutex_);
        serial = serial_;
    }
    if (const std::optional<PictureSeek> seek = TakePictureSeek(serial)) {
        // The reader stands on the key frame before the wanted picture: decode up to it and show it.
        // The channel halts there unless Play or steps were given since (they go on from it, also when
        // they came while this cycle ran).
        const ExactResult result = DecodeExact(seek->limit, false, true, true, serial);
        {
            std::lock_guard lock(signalMutex_);
            const PlayMode now = State();
            if (pendingSteps_ == 0 && (now == PlayMode::FrameForward || now == PlayMode::Stop))
                runSet_ = false;
        }
        if (result == ExactResult::Shown) return ShownCycle(CurrentHeader());
        return CycleEnd{CycleEnd::Kind::Abandoned};
    }
    const StepPosition position = CurrentStepPosition();
    const bool current = position.valid && position.serial == serial;
    const bool outOfStep = current && !position.InStep();
    const bool stepMode = mode == PlayMode::StepForward || mode == PlayMode::StepBackward;

    if (resync && outOfStep) {
        // A repaint or a snapshot needs the decoder at the frame on show; pending steps go on from there.
        DecodeExact(position.shown.timestamp + 1, false, false, true, serial);
        {
            std::lock_guard lock(signalMutex_);
            const bool running = mode == PlayMode::Play || mode == PlayMode::FastForward ||
                                 mode == PlayMode::FastBackward || (stepMode && pendingSteps_ != 0);
            if (!running) runSet_ = false;
        }
        return ShownCycle(position.shown);
    }
    if (resync && mode == PlayMode::Stop) {
        // A resync that found the decoder in step already: a halted channel shows no new frame.
        HaltAfterThisCycle();
        return CycleEnd{CycleEnd::Kind::Abandoned};
    }
    if (mode == PlayMode::Play && outOfStep) {
        // Play goes on from the frame on show, not from the later one the decoder reached.
        DecodeExact(position.shown.timestamp + 1, false, false, false, serial);
        return std::nullopt;
    }
    if (mode == PlayMode::FrameForward && outOfStep) {
        HaltAfterThisCycle();
        return StepForwardExact();
    }
    if (!stepMode) return std::nullopt;

    const int step = TakePendingStep();
    if (step < 0) return StepBackExact();
    if (step > 0) {
        if (outOfStep) return StepForwardExact();
        return std::nullopt;  // the ordinary cycle reads and shows the next frame
    }
    return CycleEnd{CycleEnd::Kind::Abandoned};
}

CycleEnd PlayChannel::StepBackExact() {
    uint64_t serial = 0;
    {
        std::lock_guard lock(readerMutex_);
        serial = serial_;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!surface_.querySize || !surface_.querySize(surface_.context, &width, &height)) width = height = 0;
    uint32_t limit = std::numeric_limits<uint32_t>::max();  // no frame shown of this file: its last frame
    {
        std::lock_guard lock(pictureMutex_);
        if (stepPosition_.valid && stepPosition_.serial == serial) {
            limit = stepPosition_.shown.timestamp;
            if (const FrameStepCache::Picture* kept = stepCache_.Before(limit, width, height)) {
                const FrameHeader header = kept->header;
                PresentKept(*kept);
                return ShownCycle(header);
            }
        } else {
            stepCache_.Clear();
        }
    }
    FrameHeader shown{};
    switch (DecodeExact(limit, false, true, true, serial)) {
        case ExactResult::Shown:
            shown = CurrentHeader();
            return ShownCycle(shown);
        case ExactResult::Beginning: {
            // Steps still pending belong to the earlier recording the pane may move to: they are dropped,
            // and the pane's move gives the step that continues there.
            {
                std::lock_guard lock(signalMutex_);
                pendingSteps_ = 0;
                runSet_ = false;
            }
            PostRecordEnd(0, serial);
            return CycleEnd{CycleEnd::Kind::Ended};
        }
        case ExactResult::End:
        case ExactResult::Interrupted:
            break;
    }
    return CycleEnd{CycleEnd::Kind::Abandoned};
}

CycleEnd PlayChannel::StepForwardExact() {
    uint64_t serial = 0;
    {
        std::lock_guard lock(readerMutex_);
        serial = serial_;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!surface_.querySize || !surface_.querySize(surface_.context, &width, &height)) width = height = 0;
    uint32_t from = 0;
    {
        std::lock_guard lock(pictureMutex_);
        from = stepPosition_.shown.timestamp;
        if (const FrameStepCache::Picture* kept = stepCache_.After(from, width, height)) {
            const FrameHeader header = kept->header;
            PresentKept(*kept);
            return ShownCycle(header);
        }
    }
    switch (DecodeExact(from + 1, true, true, true, serial)) {
        case ExactResult::Shown: {
            const FrameHeader shown = CurrentHeader();
            return ShownCycle(shown);
        }
        case ExactResult::End: {
            {
                std::lock_guard lock(signalMutex_);
                pendingSteps_ = 0;
                runSet_ = false;
            }
            PostRecordEnd(1, serial);
            return CycleEnd{CycleEnd::Kind::Ended};
        }
        case ExactResult::Beginning:
        case ExactResult::Interrupted:
            break;
    }
    return CycleEnd{CycleEnd::Kind::Abandoned};
}

PlayChannel::ExactResult PlayChannel::DecodeExact(uint32_t limit, bool oneMore, bool keep, bool show,
                                                  uint64_t serial) {
    // The key frame before the limit.
    for (int walk = 0;; ++walk) {
        std::lock_guard lock(readerMutex_);
        if (serial_ != serial) return ExactResult::Interrupted;
        FrameHeader next{};
        if (reader_->PeekFrame(&next) && next.type == PPI_FRAME_VIDEO_KEY && next.timestamp < limit) break;
        if (walk >= kMaxKeyWalk || !reader_->SeekPrevKey()) {
            std::lock_guard pictureLock(pictureMutex_);
            stepPosition_.readerAfterDecoded = false;  // the walk moved the reader
            return ExactResult::Beginning;
        }
    }
    {
        std::lock_guard lock(pictureMutex_);
        if (keep) stepCache_.Clear();
        stepPosition_.readerAfterDecoded = false;
    }
    // Only the pictures the cache can hold are rendered into it: the frames of the group are counted
    // first (read without their payload), then the reader goes back to the key frame.
    int skipRenders = 0;
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    if (keep && surface_.querySize && surface_.querySize(surface_.context, &surfaceWidth, &surfaceHeight) &&
        surfaceWidth > 0 && surfaceHeight > 0) {
        const std::size_t pictureBytes =
            static_cast<std::size_t>(surfaceWidth) * static_cast<std::size_t>(surfaceHeight) * 4;
        const auto fits = static_cast<int>(FrameStepCache::kDefaultBoundBytes / pictureBytes);
        int before = 0;
        std::lock_guard lock(readerMutex_);
        if (serial_ != serial) return ExactResult::Interrupted;
        FrameHeader header{};
        uint32_t length = 0;
        while (reader_->PeekFrame(&header) && !(IsVideoFrame(header.type) && header.timestamp >= limit)) {
            if (IsVideoFrame(header.type)) ++before;
            if (!reader_->ReadFrame(nullptr, 0, &length)) break;
        }
        if (!reader_->SeekPrevKey() || !reader_->PeekFrame(&header) || header.type != PPI_FRAME_VIDEO_KEY ||
            header.timestamp >= limit)
            return ExactResult::Interrupted;  // the reader did not come back to the key frame
        skipRenders = std::max(0, before - fits);
    }
    uint8_t* const buffer = frameBuffer_.get();
    std::optional<FrameHeader> last;
    bool beyond = false;   // the one frame after the limit was decoded
    int readFailures = 0;  // one after another: at kReadFailuresMax the file counts as ended
    for (;;) {
        FrameHeader header{};
        uint32_t length = 0;
        {
            std::lock_guard lock(readerMutex_);
            if (serial_ != serial) return ExactResult::Interrupted;
            if (!reader_->PeekFrame(&header)) break;
            const bool video = IsVideoFrame(header.type);
            if (video && header.timestamp >= limit) {
                if (!oneMore || beyond) break;
                beyond = true;
            }
            const bool fits =
                static_cast<uint64_t>(header.dataLength) + PPI_FRAME_HEADER_SIZE <= kFrameCapacity;
            // Other frames and video frames too long for the buffer are read past.
            const bool wanted = video && fits;
            const bool read = wanted ? reader_->ReadFrame(buffer, kFrameCapacity, &length)
                                     : reader_->ReadFrame(nullptr, 0, &length);
            readFailures = read ? 0 : readFailures + 1;
            if (!wanted || !read || length < PPI_FRAME_HEADER_SIZE || length > kFrameCapacity) {
                if (video) counters_.skipped.fetch_add(1);
                if (beyond || readFailures >= kReadFailuresMax) break;
                continue;
            }
        }
        std::memset(buffer + length, 0, DPLAY_INPUT_PADDING);
        const bool picture = DecodeStep(header, length);
        {
            std::lock_guard lock(pictureMutex_);
            stepPosition_.decoded = header.timestamp;
            if (picture && keep && surface_.presentPicture && skipRenders-- <= 0) {
                Zoom zoom;
                {
                    std::lock_guard publish(publishMutex_);
                    zoom = zoom_;
                }
                capture_ = header;
                dplayRenderVideo(decoder_, zoom.set ? &zoom.rect : nullptr);
                capture_.reset();
            }
        }
        if (picture) last = header;
        if (beyond) break;
    }
    if (oneMore && !beyond) last.reset();  // no frame after the limit: the file ends there
    std::lock_guard lock(pictureMutex_);
    stepPosition_.valid = true;
    stepPosition_.serial = serial;
    stepPosition_.readerAfterDecoded = true;
    if (!last) {
        // Nothing to show: the decoder stands at the last frame it decoded.
        return oneMore ? ExactResult::End : ExactResult::Beginning;
    }
    if (!show) {
        stepPosition_.shown = *last;
        return ExactResult::Shown;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!surface_.querySize || !surface_.querySize(surface_.context, &width, &height)) width = height = 0;
    const FrameStepCache::Picture* kept = keep ? stepCache_.Find(last->timestamp, width, height) : nullptr;
    if (kept != nullptr) {
        PresentKept(*kept);
    } else {
        Zoom zoom;
        {
            std::lock_guard publish(publishMutex_);
            zoom = zoom_;
        }
        dplayRenderVideo(decoder_, zoom.set ? &zoom.rect : nullptr);
        stepPosition_.shown = *last;
        std::lock_guard publish(publishMutex_);
        currentHeader_ = *last;
        pictureHeader_ = *last;
    }
    return ExactResult::Shown;
}

}  // namespace kestrel
