/*
 * Drives one decode channel. A dedicated thread waits on signal_ for the run flag, then runs
 * cycles: the mode is first offered to RunExactCycle; otherwise one frame is read, decoded, paced
 * against the last picture and rendered. Commands from other threads store the atomic mode, set
 * the run flag and bump commandCount_ under signalMutex_; that both wakes the thread and cuts a
 * pacing sleep short. Step and SaveImage wait for their command's cycle through WaitForCycle.
 * readerMutex_ guards the reader and serial_, which every repositioning bumps. pictureMutex_
 * guards the decoder's picture and the step cache; publishMutex_ guards the headers, zoom and
 * hooks, and is always taken after pictureMutex_ when both are held.
 */
#include "play_channel.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "pacing_log.h"

// vidcore's sample aspect ratio of the current picture (outside the decoder's contract).
extern "C" int32_t vidcoreGetSampleAspect(DplayChannel channel, int32_t* numerator, int32_t* denominator);

namespace kestrel {

namespace {

// Destroy logs once this has passed without the thread ending, then joins it anyway.
constexpr auto kThreadEndWait = std::chrono::milliseconds(100);
constexpr int64_t kErrorLogIntervalMs = 1000;

bool IsVideo(uint16_t type) { return type == PPI_FRAME_VIDEO_KEY || type == PPI_FRAME_VIDEO; }

// One fixed line, at most once a second for the whole program: a failing archive would otherwise fill
// the log from every channel.
void LogCycleError() {
    // Starts far in the past so the first error logs; halving keeps now - last from overflowing.
    static std::atomic<int64_t> lastMs{std::numeric_limits<int64_t>::min() / 2};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = lastMs.load();
    // Of several threads failing at once, only the one whose compare-exchange succeeds prints; the
    // others see lastMs changed and return.
    if (now - last < kErrorLogIntervalMs || !lastMs.compare_exchange_strong(last, now)) return;
    std::fprintf(stderr, "kestrel: a decode cycle failed; the channel halts until the next command\n");
}

}  // namespace

// One channel in the process is the audio channel; Destroy clears this slot only when it still
// points at the channel being destroyed.
std::atomic<PlayChannel*> PlayChannel::audioChannel_{nullptr};

PlayChannel::PlayChannel() : PlayChannel(std::make_unique<PpiRecordReader>()) {}

PlayChannel::PlayChannel(std::unique_ptr<RecordReader> reader, std::shared_ptr<PlayClock> clock)
    : reader_(std::move(reader)), clock_(clock ? std::move(clock) : std::make_shared<SystemPlayClock>()) {
    // Null when the reader is another RecordReader; SetChannelNumber then does nothing.
    ppiReader_ = dynamic_cast<PpiRecordReader*>(reader_.get());
}

PlayChannel::~PlayChannel() { Destroy(); }

bool PlayChannel::Create(const DplaySurface* surface) {
    // A second call keeps the running decoder and thread.
    if (decoder_) return true;
    // The decoder renders through this channel, which passes pictures on or keeps them for exact steps.
    surface_ = surface ? *surface : DplaySurface{};
    ResetSteps();
    // The decoder renders through the relay, which carries this channel as context; with a null
    // surface the decoder gets none.
    const DplaySurface relay{this, &PlayChannel::SurfaceQuerySize, &PlayChannel::SurfacePresent};
    decoder_ = dplayChannelCreate(surface ? &relay : nullptr);
    if (!decoder_) {
        // Destroy copes with the partly created state: there is no thread to join yet.
        Destroy();
        return false;
    }
    dplaySetFullDecode(decoder_, fullDecode_.load() ? 1 : 0);
    {
        std::lock_guard lock(signalMutex_);
        // Clears the flags left by an earlier thread; a stale threadEnded_ would make Destroy and
        // WaitForCycle treat the new thread as ended.
        runSet_ = false;
        threadEnded_ = false;
    }
    // One buffer for the channel's life, with the decoder's zero padding behind the capacity.
    frameBuffer_.reset(new (std::nothrow) uint8_t[kFrameCapacity + DPLAY_INPUT_PADDING]);
    if (!frameBuffer_) {
        Destroy();
        return false;
    }
    // The thread starts in Idle with the run flag off, so it waits for the first command.
    state_.store(static_cast<int32_t>(PlayMode::Idle));
    pacing_ = Pacing{};
    counters_.pictures = 0;
    counters_.late = 0;
    counters_.skipped = 0;
    counters_.dropped = 0;
    counters_.errors = 0;
    counters_.wakeLosses = 0;
    counters_.wakeLostMs = 0;
    counters_.decodeLosses = 0;
    counters_.decodeLostMs = 0;
    {
        std::lock_guard lock(publishMutex_);
        zoom_.set = false;
    }
    // std::thread throws when a thread cannot be started.
    try {
        thread_ = std::thread(&PlayChannel::DecodeThread, this);
    } catch (...) {
        Destroy();
        return false;
    }
    return true;
}

void PlayChannel::Destroy() {
    // Rewind halts and seeks to the first frame; it does nothing once the channel is Closed.
    // Closed plus the run flag then wakes the thread, whose wait predicate and RunCycle both end
    // on Closed.
    Rewind();
    state_.store(static_cast<int32_t>(PlayMode::Closed));
    SetRun(true);

    if (thread_.joinable()) {
        {
            // A thread inside a long plug-in or decoder call is waited for, never killed.
            std::unique_lock lock(signalMutex_);
            // The timed wait only decides whether to log; join below still blocks until the thread
            // returns.
            if (!signal_.wait_for(lock, kThreadEndWait, [this] { return threadEnded_; }))
                std::fprintf(stderr, "kestrel: decode thread did not end within 100 ms; waiting for it\n");
        }
        thread_.join();
    }
    PlayChannel* self = this;
    // The compare-exchange clears the audio slot only when this channel holds it; otherwise it
    // only overwrites `self`.
    audioChannel_.compare_exchange_strong(self, nullptr);

    if (decoder_) {
        // The decoder is destroyed after the join, so the thread cannot use it afterwards.
        dplayChannelDestroy(decoder_);
        decoder_ = nullptr;
    }
    {
        std::lock_guard lock(signalMutex_);
        runSet_ = false;
    }
    {
        std::lock_guard lock(readerMutex_);
        reader_->Close();
        // Bumping serial_ marks anything read before as belonging to an old position.
        ++serial_;
    }
    frameBuffer_.reset();
    pacing_ = Pacing{};
    ResetSteps();
    std::lock_guard lock(publishMutex_);
    zoom_.set = false;
}

bool PlayChannel::OpenFile(const char* path) {
    if (!path || !*path) return false;
    // The index lies beside the recording, at the path plus ".idx".
    const std::string indexPath = std::string(path) + ".idx";
    // A folder there does not count as the index; a link is left alone (the library never follows one).
    struct stat info {};
    // lstat does not follow links, so a link there counts as an existing index. An index is
    // created only when the entry is missing or is a folder. The creation's result is not checked:
    // Open proceeds either way.
    if (::lstat(indexPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        dplayCreateIndexFile(path, indexPath.c_str());
    std::lock_guard lock(readerMutex_);
    // The serial moves even when Open fails.
    ++serial_;
    if (!reader_->Open(path)) return false;
    reader_->SeekFirst();
    return true;
}

void PlayChannel::CloseFile() {
    {
        std::lock_guard lock(readerMutex_);
        ++serial_;
        reader_->Close();
    }
    // A channel without its file keeps no pictures of it.
    std::lock_guard lock(pictureMutex_);
    // Released under the picture lock, which also guards the cache everywhere else in this file.
    stepCache_.Release();
    stepCacheBytes_ = 0;
}

bool PlayChannel::IsFileOpen() { return reader_->IsOpen(); }

void PlayChannel::SetChannelNumber(int32_t channel) {
    if (ppiReader_) ppiReader_->SetChannelNumber(channel);
}

bool PlayChannel::SeekLast() {
    std::lock_guard lock(readerMutex_);
    ++serial_;
    return reader_->SeekLast();
}

void PlayChannel::SetRun(bool run) {
    {
        std::lock_guard lock(signalMutex_);
        runSet_ = run;
        // Every command counts, even one that leaves the run flag as it was; the thread compares
        // counts to notice commands and cut sleeps short.
        ++commandCount_;
    }
    signal_.notify_all();
}

void PlayChannel::Wake() {
    {
        std::lock_guard lock(signalMutex_);
        ++commandCount_;
    }
    signal_.notify_all();
}

bool PlayChannel::Command(PlayMode mode, bool run) {
    if (State() == PlayMode::Closed) return false;
    {
        std::lock_guard lock(signalMutex_);
        // A mode command drops pendingSteps_ under the signal lock, before the mode is stored and
        // the thread is woken.
        pendingSteps_ = 0;
    }
    state_.store(static_cast<int32_t>(mode));
    SetRun(run);
    return true;
}

bool PlayChannel::Play() { return Command(PlayMode::Play, true); }
bool PlayChannel::Stop() { return Command(PlayMode::Stop, false); }
bool PlayChannel::FrameForward() { return Command(PlayMode::FrameForward, true); }
bool PlayChannel::FrameBackward() { return Command(PlayMode::FrameBackward, true); }
bool PlayChannel::FastForward() { return Command(PlayMode::FastForward, true); }
bool PlayChannel::FastBackward() { return Command(PlayMode::FastBackward, true); }

bool PlayChannel::Rewind() {
    if (!Command(PlayMode::Idle, false)) return false;
    std::lock_guard lock(readerMutex_);
    ++serial_;
    reader_->SeekFirst();
    return true;
}

bool PlayChannel::SetSpeed(double factor) {
    if (State() == PlayMode::Closed) return false;
    // Wakes only on a change: waking ends the current pacing sleep, so the new speed applies to
    // the next plan.
    if (speed_.load() != factor) {
        speed_.store(factor);
        Wake();
    }
    return true;
}

bool PlayChannel::SeekToTime(const SystemTime& time) {
    // Stop clears the run flag before repositioning. After a successful seek, FrameForward shows
    // one frame at the new place and halts again.
    Stop();
    bool positioned = false;
    {
        std::lock_guard lock(readerMutex_);
        ++serial_;
        // Seek takes a non-const pointer, so it gets a copy.
        SystemTime copy = time;
        positioned = reader_->Seek(&copy);
    }
    if (positioned) FrameForward();
    return positioned;
}

FrameHeader PlayChannel::CurrentHeader() {
    std::lock_guard lock(publishMutex_);
    return currentHeader_;
}

bool PlayChannel::GetCurrentTime(SystemTime* time) {
    if (!time || State() == PlayMode::Closed) return false;
    // Unlike GetPictureTime, this time carries 0 in place of the header's milliseconds.
    const FrameHeader header = CurrentHeader();
    *time =
        SystemTime{header.year, header.month, 0, header.day, header.hour, header.minute, header.second, 0};
    return true;
}

uint32_t PlayChannel::CurrentTimestamp() { return CurrentHeader().timestamp; }

bool PlayChannel::GetPictureTime(SystemTime* time, int* frameInSecond) {
    if (!time || State() == PlayMode::Closed || !reader_->IsOpen()) return false;
    FrameHeader header{};
    {
        std::lock_guard lock(publishMutex_);
        header = pictureHeader_;
    }
    // A year of 0 is taken to mean that no video header has been published yet.
    if (header.year == 0) return false;
    *time = SystemTime{header.year,   header.month,       0, header.day, header.hour, header.minute,
                       header.second, header.milliseconds};
    // frameIntervalMs_ is still 0 until two neighbouring pictures have been decoded.
    if (frameInSecond) *frameInSecond = FrameInSecond(header.milliseconds, frameIntervalMs_.load());
    return true;
}

// Two pictures decoded in a row whose media and wall-clock times moved on by the same amount (within the
// wall clock's truncation to milliseconds) are neighbours in one recording; the shortest such step is
// the frame interval. A seek, a jump to a key frame or a new file gives a longer step or clocks that
// disagree, so it never shortens the interval wrongly.
void PlayChannel::NoteFrameInterval(const FrameHeader& header) {
    // Folds the day and time into milliseconds within the month. Day 3 at 10:00:01.040 gives
    // ((3*24+10)*60+0)*60000 + 1000 + 40 = 295201040. A change of month breaks this, and the wall
    // check below then rejects the step.
    const int64_t wallMs = ((int64_t(header.day) * 24 + header.hour) * 60 + header.minute) * 60000 +
                           header.second * 1000 + header.milliseconds;
    const DecodedClock previous = lastDecoded_;
    lastDecoded_ = DecodedClock{true, header.timestamp, wallMs};
    // lastDecoded_ already moved to this picture, so a timestamp that did not rise still becomes
    // the base for the next comparison.
    if (!previous.valid || header.timestamp <= previous.timestamp) return;
    const uint32_t step = header.timestamp - previous.timestamp;
    const int64_t wallStep = wallMs - previous.wallMs;
    // Timestamps 1000 then 1040 with wall times 12.000 then 12.041 give step 40 and wallStep 41,
    // within ±2, so 40 is taken. Steps over a second are never taken.
    if (step > 1000 || wallStep < int64_t(step) - 2 || wallStep > int64_t(step) + 2) return;
    const uint32_t known = frameIntervalMs_.load();
    // The interval only ever shrinks toward the shortest step seen.
    if (known == 0 || step < known) frameIntervalMs_.store(step);
}

int32_t PlayChannel::RenderCurrent() {
    if (!decoder_) return 0;
    const uint64_t serial = Serial();
    std::lock_guard lock(pictureMutex_);
    // A step position recorded before the last repositioning has another serial and is ignored.
    if (stepPosition_.valid && stepPosition_.serial == serial && !stepPosition_.InStep()) {
        // The decoder holds a later picture than the one a step back shows: the decode thread decodes
        // the shown frame again and renders it.
        resyncRequested_ = true;
        SetRun(true);
        // Returns 1 without rendering here; the decode thread renders the frame it decodes again.
        return 1;
    }
    // A repaint runs hook 1 only, on the picture the decoder already holds.
    RunImageCallbacks(CallbackMode::FirstOnly);
    Zoom zoom;
    {
        std::lock_guard publish(publishMutex_);
        zoom = zoom_;
    }
    // The zoom is copied under the publish lock, so the render holds only the picture lock.
    return dplayRenderVideo(decoder_, zoom.set ? &zoom.rect : nullptr);
}

void PlayChannel::SetZoomRect(const DplayRect* rect) {
    std::lock_guard pictureLock(pictureMutex_);
    // Clear keeps the buffers for reuse; only the pictures are dropped.
    stepCache_.Clear();  // kept pictures show the previous rectangle
    std::lock_guard lock(publishMutex_);
    zoom_.set = rect != nullptr;
    if (rect) zoom_.rect = *rect;
}

bool PlayChannel::GetSampleAspect(int32_t* numerator, int32_t* denominator) {
    return decoder_ && vidcoreGetSampleAspect(decoder_, numerator, denominator) != 0;
}

bool PlayChannel::GetVideoSize(int32_t* width, int32_t* height) {
    int32_t w = 0;
    int32_t h = 0;
    // The decoder's picture size wins; the header's size is the fallback when the decoder reports
    // none.
    if (decoder_ && dplayRenderGetVideoData(decoder_, nullptr, nullptr, nullptr, &w, &h, nullptr, nullptr) &&
        w > 0 && h > 0) {
        *width = w;
        *height = h;
        return true;
    }
    const FrameHeader header = CurrentHeader();
    if (header.width == 0 || header.height == 0) return false;
    *width = header.width;
    *height = header.height;
    return true;
}

void PlayChannel::SetFullDecode(bool full) {
    fullDecode_ = full;
    // Create and Destroy run on the user-interface thread; a worker's call finds the decoder of a channel
    // that the user-interface thread keeps alive, as the other commands do.
    if (DplayChannel decoder = decoder_) dplaySetFullDecode(decoder, full ? 1 : 0);
}

bool PlayChannel::SaveImage(const char* path) {
    if (!decoder_ || !path || !*path) return false;
    bool inStep = true;
    const uint64_t serial = Serial();
    {
        std::lock_guard lock(pictureMutex_);
        // inStep is true when the decoder's picture is the one shown: there is no step position,
        // it is from an older serial, or it is in step.
        inStep = !stepPosition_.valid || stepPosition_.serial != serial || stepPosition_.InStep();
        if (!inStep) resyncRequested_ = true;
    }
    if (!inStep) {
        // The decoder holds a later picture than a step back shows: the shown frame is decoded again.
        uint64_t command = 0;
        {
            std::lock_guard lock(signalMutex_);
            runSet_ = true;
            // The number of this wake; WaitForCycle returns once a cycle that began at or after it
            // has ended, or after 5 s. Either way the save goes on with whatever picture the
            // decoder then holds.
            command = ++commandCount_;
        }
        signal_.notify_all();
        WaitForCycle(command, std::chrono::seconds(5));
    }
    // The picture lock stays held through reading and saving, so the decode thread cannot replace
    // the picture midway.
    std::lock_guard lock(pictureMutex_);
    uint8_t* data = nullptr;
    void* opaque = nullptr;
    int32_t format = 0, width = 0, height = 0, pitch = 0, bottomUp = 0;
    if (!dplayRenderGetVideoData(decoder_, &data, &opaque, &format, &width, &height, &pitch, &bottomUp))
        return false;
    // A negative height tells the savers and hooks that the rows run bottom-up.
    if (bottomUp) height = -height;
    // Width 400 is stretched to 640x480 and width 416 to 720x480; any other width is saved as it
    // is.
    if (width != 400 && width != 416)
        return dplayImageSaveToFile(data, opaque, format, width, height, pitch, path) != 0;

    // These widths are shown stretched to a 4:3 picture; the stretch goes through a private BMP file.
    const char* folder = std::getenv("TMPDIR");
    std::string temporary = std::string(folder && *folder ? folder : "/tmp") + "/kestrel-snapshot-XXXXXX.bmp";
    // mkstemps replaces the six X's, keeps the 4-character ".bmp" suffix and creates the file
    // exclusively. The descriptor is closed because the saver writes by path.
    const int fd = ::mkstemps(temporary.data(), 4);
    if (fd < 0) return false;
    ::close(fd);
    bool saved = dplayImageSaveToFile(data, opaque, format, width, height, pitch, temporary.c_str()) != 0;
    if (saved) saved = dplayImageStrectchFile(temporary.c_str(), path, width == 400 ? 640 : 720, 480) != 0;
    ::unlink(temporary.c_str());
    return saved;
}

bool PlayChannel::MakeAudioChannel() {
    if (State() == PlayMode::Closed) return false;
    // Takes the slot from whichever channel held it.
    audioChannel_.store(this);
    return true;
}

void PlayChannel::ClearAudioChannel() { audioChannel_.store(nullptr); }

bool PlayChannel::IsAudioChannel() const { return audioChannel_.load() == this; }

void PlayChannel::SetImageCallback1(ImageCallback callback, void* user) {
    std::lock_guard pictureLock(pictureMutex_);
    std::lock_guard lock(publishMutex_);
    callback1_ = {callback, user};
}

void PlayChannel::SetImageCallback2(ImageCallback callback, void* user) {
    std::lock_guard pictureLock(pictureMutex_);
    std::lock_guard lock(publishMutex_);
    callback2_ = {callback, user};
}

void PlayChannel::SetRecordEndHandler(RecordEndHandler handler) {
    // A shared copy lets PostRecordEnd call the handler outside the lock while another thread
    // replaces it.
    auto shared = handler ? std::make_shared<const RecordEndHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(publishMutex_);
    recordEnd_ = std::move(shared);
}

uint64_t PlayChannel::Serial() {
    std::lock_guard lock(readerMutex_);
    return serial_;
}

void PlayChannel::PostRecordEnd(int32_t direction, uint64_t serial) {
    // The ended position's serial is stored before the handler runs.
    endSerial_.store(serial);
    std::shared_ptr<const RecordEndHandler> handler;
    {
        std::lock_guard lock(publishMutex_);
        handler = recordEnd_;
    }
    // Runs on the calling thread, here the decode thread, with no channel lock held.
    if (handler) (*handler)(direction);
}

PacingLosses PlayChannel::Losses() const {
    return PacingLosses{counters_.wakeLosses.load(), counters_.wakeLostMs.load(),
                        counters_.decodeLosses.load(), counters_.decodeLostMs.load()};
}

PlayStats PlayChannel::Stats() const {
    return PlayStats{counters_.pictures.load(), counters_.late.load(), counters_.skipped.load(),
                     counters_.dropped.load(), counters_.errors.load()};
}

// Picture lock held. Both hooks run once for every picture just decoded; a repaint runs hook 1 only,
// which processes the same picture again with its current settings (the adjustment keeps the unprocessed
// picture beside it, so it is never applied twice).
void PlayChannel::RunImageCallbacks(CallbackMode mode) {
    CallbackSlot first;
    CallbackSlot second;
    {
        std::lock_guard lock(publishMutex_);
        first = callback1_;
        if (mode == CallbackMode::Both) second = callback2_;
    }
    // Without hooks the picture data is not fetched.
    if (!first.callback && !second.callback) return;
    uint8_t* data = nullptr;
    int32_t format = 0, width = 0, height = 0, pitch = 0, bottomUp = 0;
    // When the decoder has no picture, no hook is called.
    if (!dplayRenderGetVideoData(decoder_, &data, nullptr, &format, &width, &height, &pitch, &bottomUp))
        return;
    if (bottomUp) height = -height;
    if (first.callback) first.callback(first.user, data, format, width, height, pitch);
    if (second.callback) second.callback(second.user, data, format, width, height, pitch);
}

void PlayChannel::DecodeThread() {
    for (;;) {
        bool commanded = false;
        {
            std::unique_lock lock(signalMutex_);
            // Destroy's Closed ends the thread even when the cycle it interrupted halted the channel
            // afterwards (cleared the run flag it had set).
            signal_.wait(lock, [this] { return runSet_ || State() == PlayMode::Closed; });
            // cycleCommands_ records the count this cycle answers; PacingSleep and the error path
            // below compare commandCount_ with it to see whether a command has come since.
            commanded = commandCount_ != cycleCommands_;
            cycleCommands_ = commandCount_;
            cycleRunning_ = true;
        }
        if (State() == PlayMode::Closed) break;
        // After a command, the next picture is not judged late against the one shown before it.
        if (commanded) pacing_.Interrupt();
        // end stays the default CycleEnd when the cycle throws.
        CycleEnd end;
        try {
            end = RunCycle();
        } catch (...) {
            // The same step would throw again at once: halt until the next command instead of spinning.
            // A command that came during the failed cycle runs.
            counters_.errors.fetch_add(1);
            {
                std::lock_guard lock(signalMutex_);
                // The run flag is cleared only if no command arrived during the failed cycle.
                if (commandCount_ == cycleCommands_) runSet_ = false;
            }
            LogCycleError();
        }
        {
            std::lock_guard lock(signalMutex_);
            cycleRunning_ = false;
            // A waiter for command n wakes once endedCycle_ >= n. Step bumps the count to 7, the
            // thread begins a cycle with 7, and ending it sets endedCycle_ to 7.
            endedCycle_ = cycleCommands_;
            cycleEnd_ = end;
        }
        signal_.notify_all();
    }
    {
        std::lock_guard lock(signalMutex_);
        threadEnded_ = true;
        cycleRunning_ = false;
    }
    signal_.notify_all();
}

uint64_t PlayChannel::CommandNumber() {
    std::lock_guard lock(signalMutex_);
    return commandCount_;
}

CycleEnd PlayChannel::WaitForCycle(uint64_t command, std::chrono::milliseconds timeout) {
    std::unique_lock lock(signalMutex_);
    const bool ended = signal_.wait_for(lock, timeout, [&] {
        return threadEnded_ || State() == PlayMode::Closed || (!cycleRunning_ && endedCycle_ >= command);
    });
    // A timeout, an ended thread or a closed channel all give the default CycleEnd.
    if (!ended || threadEnded_ || State() == PlayMode::Closed) return CycleEnd{};
    return cycleEnd_;
}

CycleEnd PlayChannel::Step(PlayMode mode, std::chrono::milliseconds timeout) {
    const bool exact = mode == PlayMode::StepForward || mode == PlayMode::StepBackward;
    // Only the four step modes are accepted; any other mode gives the default CycleEnd at once.
    if (mode != PlayMode::FrameForward && mode != PlayMode::FrameBackward && !exact) return CycleEnd{};
    uint64_t command = 0;
    {
        std::lock_guard lock(signalMutex_);
        if (State() == PlayMode::Closed) return CycleEnd{};
        if (exact) {
            command = StepCommandLocked(mode == PlayMode::StepForward ? 1 : -1);
        } else {
            // The same as Command, but done under one hold of the signal lock, so the number taken
            // belongs to this very command.
            pendingSteps_ = 0;
            state_.store(static_cast<int32_t>(mode));
            runSet_ = true;
            command = ++commandCount_;
        }
    }
    signal_.notify_all();
    return WaitForCycle(command, timeout);
}

bool PlayChannel::WaitUntilHalted(std::chrono::milliseconds timeout) {
    std::unique_lock lock(signalMutex_);
    // Halted means the run flag is off and no cycle is running, or the thread has ended.
    return signal_.wait_for(lock, timeout, [&] { return threadEnded_ || (!runSet_ && !cycleRunning_); });
}

bool PlayChannel::PacingSleep(uint32_t waitMs) {
    // A zero wait takes no lock and counts as slept through.
    if (waitMs == 0) return true;
    // Any command since this cycle began, also one that came while the frame was being decoded,
    // ends the sleep.
    std::unique_lock lock(signalMutex_);
    const auto interrupted = [&] { return commandCount_ != cycleCommands_; };
    clock_->Sleep(waitMs, lock, signal_, interrupted);
    // False when any command came during this cycle; PaceStep passes that to Pacing::Shown as
    // `slept`.
    return !interrupted();
}

void PlayChannel::HaltAfterThisCycle() {
    std::lock_guard lock(signalMutex_);
    runSet_ = false;
}

// One cycle after the run event: steps back to the state's seek whenever a frame is skipped, until
// one frame was decoded and shown or the file ended.
CycleEnd PlayChannel::RunCycle() {
    // When RunExactCycle returns a value, it has handled the whole cycle.
    if (std::optional<CycleEnd> exact = RunExactCycle(State())) return *exact;
    int readFailures = 0;
    for (;;) {
        const PlayMode mode = State();
        if (mode == PlayMode::Closed || mode == PlayMode::Idle) return CycleEnd{};
        FrameHeader header{};
        uint32_t length = 0;
        uint64_t endSerial = 0;
        const bool timed = PacingLogOn();
        if (timed) cycleTimes_.start = PacingLogNowUs();
        ReadResult read = ReadStep(mode, header, length, endSerial);
        if (timed) cycleTimes_.read = PacingLogNowUs();
        // kReadFailuresMax failures in a row are treated as the end of the file at the current
        // serial.
        if (read == ReadResult::Failed && ++readFailures >= kReadFailuresMax) {
            std::lock_guard readerLock(readerMutex_);
            endSerial = serial_;
            read = ReadResult::End;
        }
        if (read == ReadResult::End) {
            HaltAfterThisCycle();
            PostRecordEnd(1, endSerial);
            return CycleEnd{CycleEnd::Kind::Ended};
        }
        // Any read that did not fail resets the count, so only consecutive failures add up.
        if (read != ReadResult::Failed) readFailures = 0;
        if (read == ReadResult::Skip || read == ReadResult::Failed) {
            counters_.skipped.fetch_add(1);
            continue;
        }
        DecodeStep(header, length);
        // Audio is played and ends the cycle without pacing or a picture.
        if (!IsVideo(header.type)) {
            dplayRenderAudio(decoder_);
            return CycleEnd{CycleEnd::Kind::Audio};
        }
        if (timed) cycleTimes_.decode = PacingLogNowUs();
        // A frame that gave no picture still takes its time, and the last picture is shown again.
        PaceStep(header);
        const int64_t renderStart = timed ? PacingLogNowUs() : 0;
        RenderPicture();
        if (timed) cycleTimes_.render = PacingLogNowUs() - renderStart;
        // Steps pass false here; the fast modes count as playing.
        const bool playing =
            mode == PlayMode::Play || mode == PlayMode::FastForward || mode == PlayMode::FastBackward;
        NoteShown(header, playing);
        return ShownCycle(header);
    }
}

PlayChannel::ReadResult PlayChannel::ReadStep(PlayMode mode, FrameHeader& header, uint32_t& length,
                                              uint64_t& endSerial) {
    bool atBeginning = false;
    uint64_t serial = 0;
    {
        std::lock_guard readerLock(readerMutex_);
        // Captured before repositioning; a beginning notice carries this serial.
        serial = serial_;
        switch (mode) {
            case PlayMode::Closed:
            case PlayMode::Idle:
            case PlayMode::Play:
            case PlayMode::Stop:
                break;
            case PlayMode::StepForward:  // the next frame; RunExactCycle halts after the last step
                break;
            case PlayMode::FrameForward:
                HaltAfterThisCycle();
                break;
            case PlayMode::FrameBackward:
                HaltAfterThisCycle();
                // The first seek returns to the key frame just shown, the second to the one before
                // it. When the second fails, the start of the file has been reached.
                reader_->SeekPrevKey();  // lands on the key frame just shown
                atBeginning = !reader_->SeekPrevKey();
                break;
            case PlayMode::FastForward:
                // Fast forward reads only key frames, one per cycle.
                reader_->SeekNextKey();
                break;
            case PlayMode::FastBackward:
                reader_->SeekPrevKey();
                if (!reader_->SeekPrevKey()) {
                    HaltAfterThisCycle();
                    atBeginning = true;
                }
                break;
            case PlayMode::StepBackward:  // never here: RunExactCycle takes every step back
                HaltAfterThisCycle();
                break;
        }
    }
    // Posted after the reader lock is released; direction 0 marks the beginning, and RunCycle uses
    // 1 for the end.
    if (atBeginning) PostRecordEnd(0, serial);

    uint8_t* const buffer = frameBuffer_.get();
    {
        std::lock_guard readerLock(readerMutex_);
        // The serial the frame is read under; DecodeStep publishes it as pictureSerial_ once a
        // picture is decoded.
        readSerial_ = serial_;
        // Peeking first publishes the header even for frames that are then skipped.
        if (!reader_->PeekFrame(&header)) {
            endSerial = serial_;
            return ReadResult::End;
        }
        {
            std::lock_guard lock(publishMutex_);
            currentHeader_ = header;
            if (IsVideo(header.type)) pictureHeader_ = header;
        }
        const bool tooLong =
            static_cast<uint64_t>(header.dataLength) + PPI_FRAME_HEADER_SIZE > kFrameCapacity;
        // Audio is decoded only on the audio channel while playing at speed 1; otherwise it is
        // passed over.
        const bool unheardAudio = header.type == PPI_FRAME_AUDIO &&
                                  !(IsAudioChannel() && State() == PlayMode::Play && speed_.load() == 1.0);
        if (tooLong || unheardAudio)
            return reader_->ReadFrame(nullptr, 0, &length) ? ReadResult::Skip : ReadResult::Failed;
        if (!reader_->ReadFrame(buffer, kFrameCapacity, &length)) return ReadResult::Failed;
        // A length outside the range from the header size to the capacity is skipped.
        if (length < PPI_FRAME_HEADER_SIZE || length > kFrameCapacity) return ReadResult::Skip;
    }
    std::memset(buffer + length, 0, DPLAY_INPUT_PADDING);
    // Other frame types are read and dropped.
    return IsVideo(header.type) || header.type == PPI_FRAME_AUDIO ? ReadResult::Frame : ReadResult::Skip;
}

bool PlayChannel::DecodeStep(const FrameHeader& header, uint32_t length) {
    const uint8_t* const buffer = frameBuffer_.get();
    std::lock_guard pictureLock(pictureMutex_);
    if (!IsVideo(header.type)) {
        dplayDecodeAudioFrame(decoder_, buffer, length);
        return false;
    }
    // A video frame that yields no picture counts as dropped; no hook runs for it.
    if (!dplayDecodeVideoFrame(decoder_, buffer, length)) {
        counters_.dropped.fetch_add(1);
        return false;
    }
    counters_.pictures.fetch_add(1);
    pictureSerial_.store(readSerial_);
    NoteFrameInterval(header);
    // Both hooks run on the fresh picture, under the picture lock.
    RunImageCallbacks(CallbackMode::Both);
    return true;
}

void PlayChannel::PaceStep(const FrameHeader& header) {
    const PlayMode mode = State();
    const uint32_t beforeSleep = clock_->TickMs();
    const Pacing::Plan plan = pacing_.PlanFrame(header.timestamp, mode, speed_.load(), beforeSleep);
    // The time the thread waits for a processor after the timer woke it, read only around real waits.
    const uint64_t queuedBefore = plan.waitMs > 0 ? clock_->WaitedForProcessorUs() : 0;
    const bool slept = PacingSleep(plan.waitMs);
    const uint32_t shownTick = clock_->TickMs();
    const uint64_t queuedAfter = plan.waitMs > 0 ? clock_->WaitedForProcessorUs() : 0;
    // When the counter did not rise, the queued time is 0.
    const uint64_t queuedUs = queuedAfter > queuedBefore ? queuedAfter - queuedBefore : 0;
    // Clamped before the narrowing, so a huge count cannot wrap.
    if (pacing_.Shown(header.timestamp, mode, plan, beforeSleep, slept, shownTick,
                      static_cast<uint32_t>(std::min<uint64_t>(queuedUs / 1000, UINT32_MAX))))
        counters_.late.fetch_add(1);
    // Every picture that gave up the schedule is counted, and logged when the log is on.
    if (pacing_.LastLoss() != Pacing::Loss::None) NotePacingLoss(header);
}

void PlayChannel::NotePacingLoss(const FrameHeader& header) {
    const Pacing::Loss loss = pacing_.LastLoss();
    const uint32_t lateMs = pacing_.LastLossMs();
    if (loss == Pacing::Loss::Wake) {
        counters_.wakeLosses.fetch_add(1);
        counters_.wakeLostMs.fetch_add(lateMs);
    } else {
        counters_.decodeLosses.fetch_add(1);
        counters_.decodeLostMs.fetch_add(lateMs);
    }
    if (!PacingLogOn()) return;
    // PaceStep runs before RenderPicture, so cycleTimes_.render still holds the previous picture's
    // render time.
    LogPacingLoss(PacingLossLine{this, header.timestamp, loss, lateMs, cycleTimes_.read - cycleTimes_.start,
                                 cycleTimes_.decode - cycleTimes_.read, cycleTimes_.render});
}

void PlayChannel::RenderPicture() {
    std::lock_guard pictureLock(pictureMutex_);
    Zoom zoom;
    {
        std::lock_guard lock(publishMutex_);
        zoom = zoom_;
    }
    // The render's result is not checked here.
    dplayRenderVideo(decoder_, zoom.set ? &zoom.rect : nullptr);
}

}  // namespace kestrel
