/*
 * Plays one recording file. Open opens the best video stream with FFmpeg and starts a decode
 * thread, DecodeLoop. That thread sleeps on wake_ until Play, Pause, Stop or Seek change the flags
 * under mutex_. It then decodes pictures, times each one against a wall-clock anchor and hands it
 * to Present, which keeps the picture and draws it on the caller's surface under surfaceMutex_. A
 * second thread, IndexLoop, builds a key-frame index when SetIndex supplied none, and SeekTo falls
 * back on that index for byte seeks. quit_ and indexCancel_ also serve as FFmpeg interrupt flags,
 * so StopThreads can end blocking reads before it joins the threads.
 */
#include "preview_player.h"

#include <sys/stat.h>

#include <algorithm>

#include "recording_open.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kestrel::preview {

using namespace kestrel::ffmpeg;
using Clock = std::chrono::steady_clock;

namespace {

// FFmpeg polls this during blocking I/O with the flag's address; a return of 1 makes the pending
// operation fail, so setting the flag aborts a read in progress.
int Interrupted(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// The struct keeps the flag's address, so the flag must outlive every FFmpeg call made with it;
// both flags are members that live until the threads are joined.
AVIOInterruptCB InterruptOn(std::atomic<bool>& flag) { return AVIOInterruptCB{Interrupted, &flag}; }

// The length of a recording from its container, 0 when it does not say.
int64_t ContainerMs(const AVFormatContext* format, const AVStream* stream) {
    // format->duration is in AV_TIME_BASE units (microseconds), so 90,000,000 becomes 90,000 ms;
    // the stream's duration is in its own time base and must be rescaled instead.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return format->duration / 1000;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    return 0;
}

}  // namespace

PreviewPlayer::~PreviewPlayer() { Close(); }

// Any failed step returns false before a member is assigned, so a failed Open leaves the player
// closed and ready for another try.
bool PreviewPlayer::Open(const std::string& path) {
    std::lock_guard api(apiMutex_);
    if (open_.load()) return false;
    // quit_ is the interrupt flag of OpenRecordingFile, and a Close leaves it true; without this
    // reset every later open would fail at once.
    quit_.store(false);
    const AVIOInterruptCB interrupt = InterruptOn(quit_);
    FormatContextPtr format = OpenRecordingFile(path, true, &interrupt);
    if (!format) return false;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    AVStream* video = format->streams[stream];
    const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
    if (!decoder) return false;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), video->codecpar) < 0) return false;
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
    struct stat info {};
    // fileSize_ is passed to ParseIndexData by SetIndex, which checks the index against the file.
    if (::stat(path.c_str(), &info) != 0) return false;

    path_ = path;
    fileSize_ = static_cast<uint64_t>(info.st_size);
    timeBase_ = video->time_base;
    startTime_ = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
    // One frame's length in ms, rounded: 25/1 fps gives 1000*1/25 = 40, and 30000/1001 gives 33.
    // The floor of 1 keeps the timestamp guesses moving forward; 40 is used when no rate is known.
    frameMs_ = rate.num > 0 && rate.den > 0 ? std::max<int64_t>(1, av_rescale(1000, rate.den, rate.num)) : 40;
    nextGuessMs_ = 0;
    drained_ = false;
    stream_ = stream;
    durationMs_.store(ContainerMs(format.get(), video));
    positionMs_.store(0);
    format_ = std::move(format);
    codec_ = std::move(codec);
    {
        std::lock_guard lock(mutex_);
        playing_ = paused_ = ended_ = seekPending_ = false;
        reanchor_ = true;
        index_.clear();
        indexAccepted_ = false;
    }
    indexCancel_.store(false);
    callback_ = nullptr;
    callbackUser_ = nullptr;
    open_.store(true);
    // All fields are set before the thread starts, and the thread start makes them visible to it
    // without further locking.
    decoder_ = std::thread([this] { DecodeLoop(); });
    return true;
}

// Only an index that ParseIndexData accepts is taken. Setting indexAccepted_ makes a later
// StartIndexing return without a callback and makes a running IndexLoop drop its own result.
bool PreviewPlayer::SetIndex(const uint8_t* data, std::size_t size) {
    std::lock_guard api(apiMutex_);
    if (!open_.load()) return false;
    std::vector<vidcore::IndexEntry> entries;
    if (!vidcore::ParseIndexData(data, size, fileSize_, entries)) return false;
    std::lock_guard lock(mutex_);
    // The index's last time stands in for the duration only when the container gave none.
    if (durationMs_.load() <= 0) durationMs_.store(entries.back().timeMs);
    index_ = std::move(entries);
    indexAccepted_ = true;
    return true;
}

bool PreviewPlayer::StartIndexing(CviewFileRefCallback callback, void* user) {
    std::lock_guard api(apiMutex_);
    if (!open_.load() || callback == nullptr) return false;
    {
        std::lock_guard lock(mutex_);
        if (indexAccepted_) return true;  // nothing to build: no callback
    }
    // indexer_ stays joinable after IndexLoop ends, until Close joins it, so a second request for
    // the same open file is refused even when the first has finished.
    if (indexer_.joinable()) return false;  // one callback per file
    callback_ = callback;
    callbackUser_ = user;
    indexer_ = std::thread([this] { IndexLoop(); });
    return true;
}

void PreviewPlayer::IndexLoop() {
    const AVIOInterruptCB interrupt = InterruptOn(indexCancel_);
    // A separate format context keeps this thread off format_, which the decode thread alone uses.
    FormatContextPtr format = OpenRecordingFile(path_, false, &interrupt);
    std::vector<vidcore::IndexEntry> entries;
    if (format) vidcore::CollectOpenedKeyFrames(format.get(), entries, indexCancel_);
    // Cancelled indexing ends without the callback.
    if (indexCancel_.load()) return;
    {
        std::lock_guard lock(mutex_);
        // An index set by SetIndex while this ran takes precedence, and an empty result leaves
        // index_ as it was.
        if (!indexAccepted_ && !entries.empty()) {
            if (durationMs_.load() <= 0) durationMs_.store(entries.back().timeMs);
            index_ = std::move(entries);
        }
    }
    // The file is indexed as far as it can be: the caller may set up its position control now.
    callback_(0, callbackUser_);
}

// A null surface still plays and advances the position but draws nothing. reanchor_ makes pacing
// restart from the next picture instead of from the old anchor.
bool PreviewPlayer::Play(const CviewSurface* surface) {
    std::lock_guard api(apiMutex_);
    if (!open_.load()) return false;
    {
        std::lock_guard picture(surfaceMutex_);
        hasSurface_ = surface != nullptr;
        if (surface) surface_ = *surface;
    }
    std::lock_guard lock(mutex_);
    playing_ = true;
    paused_ = false;
    reanchor_ = true;
    wake_.notify_all();
    return true;
}

bool PreviewPlayer::Pause(bool pause) {
    std::lock_guard api(apiMutex_);
    if (!open_.load()) return false;
    std::lock_guard lock(mutex_);
    paused_ = pause;
    // Re-anchoring keeps the paused time from counting against the next picture's due time, which
    // would otherwise make it show at once.
    reanchor_ = true;
    wake_.notify_all();
    return true;
}

// The file, the decoder state and any picture held back stay as they are, so a later Play carries
// on from the same point.
bool PreviewPlayer::Stop() {
    std::lock_guard api(apiMutex_);
    if (!open_.load()) return false;
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
        reanchor_ = true;
        wake_.notify_all();
    }
    // Waits for a picture being presented: the surface is never called once this returns.
    std::lock_guard picture(surfaceMutex_);
    hasSurface_ = false;
    return true;
}

// Both flags wake the decode thread's waits and abort FFmpeg reads on either thread. The notify
// happens under mutex_, so a waiter that is about to check its predicate cannot miss it.
void PreviewPlayer::StopThreads() {
    quit_.store(true);
    indexCancel_.store(true);
    {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    if (decoder_.joinable()) decoder_.join();
    if (indexer_.joinable()) indexer_.join();
}

bool PreviewPlayer::Close() {
    std::lock_guard api(apiMutex_);
    if (!open_.load()) return false;
    // The threads are joined first because they use the contexts and index freed below.
    StopThreads();
    {
        std::lock_guard picture(surfaceMutex_);
        hasSurface_ = false;
        current_.reset();
        hasCurrent_ = false;
        scaler_.reset();
        pixels_.clear();
    }
    codec_.reset();
    format_.reset();
    {
        std::lock_guard lock(mutex_);
        index_.clear();
        indexAccepted_ = false;
    }
    durationMs_.store(0);
    positionMs_.store(0);
    open_.store(false);
    return true;
}

uint32_t PreviewPlayer::FileSeconds() const {
    if (!open_.load()) return 0;
    const int64_t ms = durationMs_.load();
    // The count rounds up, so 1001 ms gives 2 s; an unknown length gives 0.
    return ms <= 0 ? 0 : static_cast<uint32_t>((ms + 999) / 1000);
}

uint32_t PreviewPlayer::PlayedSeconds() const {
    if (!open_.load()) return 0;
    // The count is truncated, so 1999 ms gives 1.
    return static_cast<uint32_t>(std::max<int64_t>(0, positionMs_.load()) / 1000);
}

// positionMs_ is set at once, so PlayedSeconds shows the target before the decode thread reaches
// it. A second Seek before the thread wakes replaces the first, because only seekMs_ is kept.
bool PreviewPlayer::Seek(uint32_t ms) {
    std::lock_guard api(apiMutex_);
    if (!open_.load()) return false;
    const int64_t duration = durationMs_.load();
    if (duration > 0) ms = static_cast<uint32_t>(std::min<int64_t>(ms, duration));
    std::lock_guard lock(mutex_);
    seekPending_ = true;
    seekMs_ = ms;
    positionMs_.store(ms);
    wake_.notify_all();
    return true;
}

// Redraws the kept picture, for example at the surface's new size; false when nothing has been
// decoded yet or there is no surface.
bool PreviewPlayer::Refresh() {
    std::lock_guard api(apiMutex_);
    if (!open_.load()) return false;
    std::lock_guard picture(surfaceMutex_);
    if (!hasCurrent_ || !hasSurface_) return false;
    PresentLocked();
    return true;
}

// Gives the time relative to the stream start. With a 1/90000 time base, start 0 and stamp 180000,
// the result is 2000 ms, and the next guess becomes 2040 at 40 ms per frame. Negative times are
// clamped to 0, but the guess is built from the unclamped value.
int64_t PreviewPlayer::FrameMs(const AVFrame* frame) {
    const int64_t stamp = frame->best_effort_timestamp;
    int64_t ms;
    if (stamp == AV_NOPTS_VALUE) {
        ms = nextGuessMs_;
    } else {
        ms = av_rescale_q(stamp - startTime_, timeBase_, AVRational{1, 1000});
    }
    nextGuessMs_ = ms + frameMs_;
    return std::max<int64_t>(0, ms);
}

// Receives before reading, so frames the decoder already holds come out first, and EAGAIN means it
// needs another packet. At the end of the file, a null packet flushes the decoder and drained_
// stops further reads.
bool PreviewPlayer::DecodeNext(AVFrame* frame) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) return false;
    while (!quit_.load()) {
        const int received = avcodec_receive_frame(codec_.get(), frame);
        if (received == 0) return true;
        // AVERROR_EOF after the flush also ends here.
        if (received != AVERROR(EAGAIN)) return false;  // drained, or a decoder failure
        if (drained_) return false;
        const int read = av_read_frame(format_.get(), packet.get());
        if (read < 0) {
            drained_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        // Packets of other streams are dropped unread.
        if (packet->stream_index == stream_) avcodec_send_packet(codec_.get(), packet.get());
        av_packet_unref(packet.get());
    }
    return false;
}

bool PreviewPlayer::SeekTo(uint32_t ms, AVFrame* frame) {
    // Milliseconds become stream ticks: 2000 ms at 1/90000 gives 180000, plus startTime_.
    // AVSEEK_FLAG_BACKWARD lands on a key frame at or before the target, and decoding then walks
    // forward to it.
    const int64_t target = av_rescale_q(ms, AVRational{1, 1000}, timeBase_) + startTime_;
    bool sought = av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!sought) {
        // Streams without timestamps: the key frame's byte position from the index, else the start.
        int64_t position = 0;
        {
            std::lock_guard lock(mutex_);
            // The loop keeps the last entry, in index_ order, that is at or before ms and has a
            // byte position; UINT64_MAX marks an entry without one.
            for (const vidcore::IndexEntry& entry : index_)
                if (entry.timeMs <= ms && entry.position != UINT64_MAX)
                    position = static_cast<int64_t>(entry.position);
        }
        sought = av_seek_frame(format_.get(), -1, position, AVSEEK_FLAG_BYTE) >= 0;
        // After a byte seek, guessed times restart from 0.
        nextGuessMs_ = 0;
    }
    if (!sought) return false;
    avcodec_flush_buffers(codec_.get());
    drained_ = false;
    // The picture at the time: the last one that starts at or before it.
    FramePtr candidate(av_frame_alloc());
    bool have = false;
    // With 40 ms frames and ms 1000, the frame at 960 is kept and decoding goes on because 960+40
    // does not pass 1000; the frame at 1000 replaces it, and 1040 > 1000 stops the loop. A first
    // frame that is already past ms is still kept, so a picture is shown.
    while (DecodeNext(frame)) {
        const int64_t at = FrameMs(frame);
        if (at > ms && have) break;
        av_frame_unref(candidate.get());
        av_frame_move_ref(candidate.get(), frame);
        have = true;
        if (at + frameMs_ > ms) break;  // the next one would start after the time
    }
    // frame may hold the overshooting picture, which is dropped here.
    av_frame_unref(frame);
    if (!have) return false;
    av_frame_move_ref(frame, candidate.get());
    return true;
}

// current_ holds a reference to the frame's buffers and is allocated on first use. A failed
// reference clears hasCurrent_, so Refresh cannot draw a stale picture.
void PreviewPlayer::Present(const AVFrame* frame) {
    std::lock_guard picture(surfaceMutex_);
    if (!current_) current_.reset(av_frame_alloc());
    if (!current_) return;
    av_frame_unref(current_.get());
    if (av_frame_ref(current_.get(), frame) < 0) {
        hasCurrent_ = false;
        return;
    }
    hasCurrent_ = true;
    if (hasSurface_) PresentLocked();
}

// The picture is scaled to the surface's present size as 4-byte BGR0 on every call, and a zero
// from querySize means no usable size. sws_getCachedContext takes ownership of the old context and
// reuses it when nothing has changed, so release and reset keep scaler_ the only owner.
void PreviewPlayer::PresentLocked() {
    int32_t width = 0, height = 0;
    if (!surface_.querySize || !surface_.presentPicture) return;
    if (surface_.querySize(surface_.context, &width, &height) == 0 || width <= 0 || height <= 0) return;
    const AVFrame* frame = current_.get();
    SwsContext* scaler = sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), width, height,
                                              AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scaler_.reset(scaler);
    if (!scaler) return;
    // Each row is 4 bytes per pixel, so a width of 640 gives a pitch of 2560.
    const int pitch = width * 4;
    pixels_.resize(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
    uint8_t* planes[4] = {pixels_.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {pitch, 0, 0, 0};
    // sws_scale returns the number of rows written, and only a complete picture is presented.
    if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches) != height) return;
    surface_.presentPicture(surface_.context, pixels_.data(), width, height, pitch);
}

// mutex_ is held except while decoding, seeking or presenting. pending keeps a picture that was
// decoded when a pause or stop came, so resuming shows it instead of losing it.
void PreviewPlayer::DecodeLoop() {
    FramePtr frame(av_frame_alloc());
    FramePtr pending(av_frame_alloc());  // decoded, not yet due when a pause came
    if (!frame || !pending) return;
    bool hasPending = false;
    int64_t pendingMs = 0;
    Clock::time_point anchorWall{};
    int64_t anchorMs = 0;

    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return quit_.load() || seekPending_ || (playing_ && !paused_ && !ended_); });
        if (quit_.load()) break;
        // A seek is served even while stopped or paused, so the picture at the new time is shown.
        if (seekPending_) {
            const uint32_t ms = seekMs_;
            seekPending_ = false;
            lock.unlock();
            av_frame_unref(pending.get());
            hasPending = false;
            const bool shown = SeekTo(ms, frame.get());
            int64_t shownMs = ms;
            if (shown) {
                // The time is recomputed here rather than with FrameMs, which would advance
                // nextGuessMs_ again; for an untimed picture, FrameMs already set the guess to ms
                // + frameMs_.
                shownMs = frame->best_effort_timestamp == AV_NOPTS_VALUE
                              ? nextGuessMs_ - frameMs_
                              : av_rescale_q(frame->best_effort_timestamp - startTime_, timeBase_,
                                             AVRational{1, 1000});
                Present(frame.get());
                av_frame_unref(frame.get());
            }
            lock.lock();
            // A later seek keeps the position that it set.
            if (!seekPending_) positionMs_.store(std::max<int64_t>(0, shownMs));
            // Clearing ended_ lets playback resume after the end of the file once a seek has
            // happened.
            ended_ = false;
            // The following pictures keep their distance from the one shown.
            anchorWall = Clock::now();
            anchorMs = shownMs;
            reanchor_ = false;
            continue;
        }
        // Playing: the next picture, shown when its time has come.
        lock.unlock();
        bool got = true;
        int64_t at = 0;
        if (hasPending) {
            av_frame_move_ref(frame.get(), pending.get());
            hasPending = false;
            at = pendingMs;
        } else {
            got = DecodeNext(frame.get());
            if (got) at = FrameMs(frame.get());
        }
        lock.lock();
        if (!got) {
            ended_ = true;  // holds the last picture until a seek
            continue;
        }
        // Re-anchoring also happens when times go backwards, for example when guesses restart
        // after a byte seek. With the anchor at wall time T and anchorMs 1000, a picture at 1400
        // is due at T+400 ms.
        if (reanchor_ || at < anchorMs) {
            anchorWall = Clock::now();
            anchorMs = at;
            reanchor_ = false;
        }
        const Clock::time_point due = anchorWall + std::chrono::milliseconds(at - anchorMs);
        // Any command ends the wait early; the checks below decide what happens to the picture.
        wake_.wait_until(lock, due, [&] {
            return quit_.load() || seekPending_ || !playing_ || paused_ || Clock::now() >= due;
        });
        if (quit_.load()) break;
        if (seekPending_) {
            // A picture from before the seek is dropped.
            av_frame_unref(frame.get());
            continue;
        }
        if (!playing_ || paused_) {
            // The picture waits in pending and is shown at its own time after resume, without
            // being decoded again.
            av_frame_move_ref(pending.get(), frame.get());
            pendingMs = at;
            hasPending = true;
            continue;
        }
        // A picture more than 500 ms late is still shown now, and the next one re-anchors, so
        // playback goes on at normal pace instead of racing through the backlog.
        if (Clock::now() - due > std::chrono::milliseconds(500)) reanchor_ = true;  // far behind: no rush
        lock.unlock();
        Present(frame.get());
        positionMs_.store(at);
        av_frame_unref(frame.get());
        lock.lock();
    }
}

}  // namespace kestrel::preview
