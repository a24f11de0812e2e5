// A decode channel: plays one record file into one video surface on a decode thread of its own.
#pragma once

#include <dplay.h>
#include <ppi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "frame_step_cache.h"
#include "pacing.h"
#include "play_clock.h"
#include "play_mode.h"
#include "record_reader.h"

namespace kestrel {

// A post-decode picture callback: (user value, picture, pixel format code, width, height, row pitch in
// bytes). The height is negative for a bottom-up picture. It may edit the picture in place.
using ImageCallback = void (*)(void* user, uint8_t* data, int32_t format, int32_t width, int32_t height,
                               int32_t pitch);

// Told on the decode thread when the file ends going forward (direction 1: also when no frame could be
// read) or begins going backward (direction 0).
using RecordEndHandler = std::function<void(int32_t direction)>;

// How one cycle of the decode thread ended (see PlayChannel::WaitForCycle).
struct CycleEnd {
    enum class Kind {
        Shown,     // a video frame was decoded and shown
        Ended,     // the file ended (or no frame could be read): nothing new is shown
        Audio,     // an audio frame was played (playing only; frame steps pass audio over)
        Abandoned  // the cycle failed, the channel was destroyed, or the wait ran out first
    };
    Kind kind = Kind::Abandoned;
    uint32_t timestamp = 0;  // the shown frame's media timestamp (milliseconds)
    SystemTime time{};       // and its wall-clock time (day of week and milliseconds 0)
};

// The end of a cycle that showed the frame of this header.
inline CycleEnd ShownCycle(const FrameHeader& header) {
    return CycleEnd{
        CycleEnd::Kind::Shown, header.timestamp,
        SystemTime{header.year, header.month, 0, header.day, header.hour, header.minute, header.second, 0}};
}

// The number of a picture within its second (0 first) from its wall-clock milliseconds and the frame
// interval: the milliseconds at the nominal rate (1000 / interval, rounded), rounded to the nearest
// frame, since recorders truncate frame times to whole milliseconds. -1 when the interval is unknown (0).
constexpr int FrameInSecond(int milliseconds, uint32_t intervalMs) {
    if (intervalMs == 0 || milliseconds < 0) return -1;
    const int rate = std::max(1, int((1000 + intervalMs / 2) / intervalMs));
    return std::min(rate - 1, (milliseconds * rate + 500) / 1000);
}

// What a decode channel did since it was created.
struct PlayStats {
    uint64_t pictures = 0;  // new pictures decoded
    uint64_t late = 0;      // pictures shown more than 20 ms after they were due while playing on
    uint64_t skipped = 0;   // frames read and passed over undecoded (too long, audio not heard, unknown type)
    uint64_t dropped = 0;   // video frames decoded without giving a picture (damaged, undecodable)
    uint64_t errors = 0;    // cycles that ended in an exception (the thread halted after each)
    bool operator==(const PlayStats&) const = default;
};

// Where a playing channel gave up its schedule since it was created: pictures shown so late that the
// count started afresh, and the milliseconds lost from x1 that way, by cause (see Pacing::Loss): the
// sleep ended late (wake), or the picture was ready only after its due tick (decode).
struct PacingLosses {
    uint64_t wakeCount = 0;
    uint64_t wakeMs = 0;
    uint64_t decodeCount = 0;
    uint64_t decodeMs = 0;
};

// Threads: Create, Destroy, RenderCurrent, SetZoomRect, GetVideoSize and SaveImage are for the
// user-interface thread; the file operations, the commands, the callback setters and the queries may
// also come from a worker thread. The decode thread calls the image callbacks and the record-end handler.
class PlayChannel {
public:
    // A frame longer than this (header included) is skipped.
    static constexpr uint32_t kFrameCapacity = 4 * 1024 * 1024;
    // Reads failing one after another while the peek still finds a frame: after this many the file
    // counts as ended there (a reader that consumes nothing would otherwise hold the cycle forever).
    static constexpr int kReadFailuresMax = 64;

    // Reads through the plug-in and paces with the decoder library's clock.
    PlayChannel();
    // Reads through `reader`; a null clock means the decoder library's clock.
    explicit PlayChannel(std::unique_ptr<RecordReader> reader, std::shared_ptr<PlayClock> clock = nullptr);
    ~PlayChannel();
    PlayChannel(const PlayChannel&) = delete;
    PlayChannel& operator=(const PlayChannel&) = delete;

    // Creates the decoder channel on `surface`, the frame buffer and the decode thread. True at once
    // when the decoder channel exists.
    bool Create(const DplaySurface* surface);
    // Ends and joins the decode thread and releases everything; the state becomes Closed.
    void Destroy();

    bool OpenFile(const char* path);
    void CloseFile();
    bool IsFileOpen();
    // The plug-in channel whose files this channel reads (for the plug-in's reader only).
    void SetChannelNumber(int32_t channel);
    bool SeekLast();

    // Each returns false and does nothing while Closed.
    bool Play();
    bool Stop();
    bool FrameForward();
    bool FrameBackward();
    bool FastForward();
    bool FastBackward();
    bool Rewind();
    bool SetSpeed(double factor);
    // One frame forward or back, exactly, from the frame on show; also while playing (it stops first).
    // Each command is one frame: commands given faster than the steps run add up (a step forward
    // cancels a pending step back). Stepping back decodes from the key frame before the wanted frame and
    // shows only that one; the pictures decoded on the way are kept at the surface size (at most
    // kStepCacheBoundBytes, the oldest dropped), so the next steps back within them cost a copy. At the
    // beginning of the file the record-end handler is told (direction 0) as when playing backward.
    bool StepForward();
    bool StepBackward();
    static constexpr std::size_t kStepCacheBoundBytes = FrameStepCache::kDefaultBoundBytes;
    // The bytes the step cache holds now. Any thread.
    std::size_t StepCacheBytes() const { return stepCacheBytes_.load(); }

    // Stops, seeks the reader to the time and, when that succeeds, shows the frame there and halts: the
    // key frame at or before the time (the nearest picture a seek reaches without decoding up to it),
    // which is also what a timeline drag shows.
    bool SeekToTime(const SystemTime& time);
    // Stops and shows the picture on show at that instant, to the millisecond: the last video frame at
    // or before it, decoded forward from the key frame before it (rendering only that frame; the pictures
    // decoded on the way are kept for steps back), or the file's first key frame when the time lies
    // before it; then halts, unless Play or steps are given meanwhile (they go on from that frame). It
    // keeps the position of a pane when the panes are bound anew, and lands panes stopped from playing on
    // the instant another shows, so that they step in step. False while Closed or when the reader cannot
    // seek.
    bool SeekToPicture(const SystemTime& time);
    // The wall-clock time of the frame last decoded (day of week and milliseconds 0).
    bool GetCurrentTime(SystemTime* time);
    // The media timestamp of the frame last decoded, in milliseconds (0 before the first).
    uint32_t CurrentTimestamp();
    // The wall-clock time of the last video frame with its milliseconds (day of week 0), and, when
    // `frameInSecond` is given, its number within its second (0 first) at the frame rate seen so far (-1
    // while no two pictures in a row have shown the rate). False while Closed, while no file is open and
    // before the file's first picture. Any thread.
    bool GetPictureTime(SystemTime* time, int* frameInSecond = nullptr);
    // The shortest interval between two pictures decoded in a row (0: none seen yet), in milliseconds.
    uint32_t FrameIntervalMs() const { return frameIntervalMs_.load(); }

    // For a caller that steps the channel frame by frame and acts on each frame (a snapshot series),
    // from any thread but the decode thread. Commands are numbered: CommandNumber is the number of the
    // last one given. WaitForCycle waits until a cycle that began after command `command` was given has
    // ended, and tells how; a cycle still running from an earlier command does not count. Step gives a
    // frame command and waits for its cycle. WaitUntilHalted waits until no cycle runs and none will
    // start without a new command (after Stop, the cycle that was running shows its frame first).
    uint64_t CommandNumber();
    CycleEnd WaitForCycle(uint64_t command, std::chrono::milliseconds timeout);
    CycleEnd Step(PlayMode mode, std::chrono::milliseconds timeout);  // also the exact step modes
    bool WaitUntilHalted(std::chrono::milliseconds timeout);
    // Renders the last picture again (through the zoom rectangle when set), with the edits the image
    // callbacks made when it was decoded; no callback runs.
    int32_t RenderCurrent();
    // A rectangle of the picture, or null for the whole picture.
    void SetZoomRect(const DplayRect* rect);
    bool GetVideoSize(int32_t* width, int32_t* height);
    // The current picture's sample aspect ratio (1:1 when the stream gives none); false without a picture.
    bool GetSampleAspect(int32_t* numerator, int32_t* denominator);
    // True: every picture is decoded in full (the single view); false: the decoder may skip the loop
    // filter while the surface shows the picture at a quarter of its area or less (dplaySetFullDecode).
    // Kept across Destroy/Create. Any thread.
    void SetFullDecode(bool full);
    // Writes the picture to `path` (JPEG or BMP by extension); 400 and 416-pixel wide pictures are
    // stretched to 640 x 480 and 720 x 480. Also from a worker thread while the user-interface thread
    // neither creates nor destroys the channel (the picture lock keeps the decode thread out).
    bool SaveImage(const char* path);

    // The one channel of the program whose audio is played.
    bool MakeAudioChannel();
    static void ClearAudioChannel();
    bool IsAudioChannel() const;

    // Post-decode picture callbacks, kept until replaced (also across files and Destroy/Create). The
    // decode thread calls callback 1, then callback 2, once for every new picture, before pacing and
    // rendering it, with the picture lock held: a callback must not call this channel's operations.
    // RenderCurrent runs callback 1 alone again on the same picture. Setting a callback waits for the
    // picture lock, so once it returns no call of the callback it replaced is running or will start.
    void SetImageCallback1(ImageCallback callback, void* user);
    void SetImageCallback2(ImageCallback callback, void* user);
    void SetRecordEndHandler(RecordEndHandler handler);
    // The reader's serial: bumped by every open, close and seek that does not come from the decode
    // thread. EndSerial, read inside the record-end handler, is the serial at which that end or beginning
    // was found; a notification whose serial is no longer current is stale.
    uint64_t Serial();
    uint64_t EndSerial() const { return endSerial_.load(); }
    // The serial at which the picture last decoded was read: inside an image callback, the serial of the
    // picture being delivered (a picture read before a seek carries the serial before it). Any thread.
    uint64_t PictureSerial() const { return pictureSerial_.load(); }

    PlayMode State() const { return static_cast<PlayMode>(state_.load()); }
    double Speed() const { return speed_.load(); }
    // Any thread.
    PlayStats Stats() const;
    PacingLosses Losses() const;

private:
    struct CallbackSlot {
        ImageCallback callback = nullptr;
        void* user = nullptr;
    };
    struct Zoom {
        bool set = false;
        DplayRect rect{};
    };
    // What the read step found; Failed: the plug-in's read failed (a skip that may not have moved on).
    enum class ReadResult { Frame, Skip, Failed, End };
    struct Counters {
        std::atomic<uint64_t> pictures{0};
        std::atomic<uint64_t> late{0};
        std::atomic<uint64_t> skipped{0};
        std::atomic<uint64_t> dropped{0};
        std::atomic<uint64_t> errors{0};
        std::atomic<uint64_t> wakeLosses{0};
        std::atomic<uint64_t> wakeLostMs{0};
        std::atomic<uint64_t> decodeLosses{0};
        std::atomic<uint64_t> decodeLostMs{0};
    };
    // Microseconds of the phases of the last cycles, taken only while the pacing log is on.
    struct CycleTimes {
        int64_t start = 0;
        int64_t read = 0;
        int64_t decode = 0;
        int64_t render = 0;  // of the previous picture
    };

    bool Command(PlayMode mode, bool run);
    // A SeekToPicture the decode thread has not done yet: the reader's serial it was given at and the
    // media-time limit (the wanted frame is the last one before it).
    struct PictureSeek {
        uint64_t serial = 0;
        uint32_t limit = 0;
    };
    // Adds one exact step (+1 forward, -1 back); the command number, 0 while Closed. Signal lock held.
    uint64_t StepCommandLocked(int delta);
    // Where the exact steps stand: the frame on show and the frame the decoder decoded last, in the file
    // opened at `serial`. In step when both are the same frame and the reader is right after it.
    struct StepPosition {
        bool valid = false;
        uint64_t serial = 0;
        FrameHeader shown{};
        uint32_t decoded = 0;
        bool readerAfterDecoded = false;
        bool InStep() const { return readerAfterDecoded && shown.timestamp == decoded; }
    };
    enum class ExactResult { Shown, Beginning, End, Interrupted };
    // The cycle of an exact step, a resync request, or a frame step or Play from a picture the decoder
    // is not at; nothing when the ordinary cycle runs (play_channel_steps.cpp).
    std::optional<CycleEnd> RunExactCycle(PlayMode mode);
    // Takes one pending exact step: -1, +1, or 0 when none is left; halts after this cycle when it was
    // the last.
    int TakePendingStep();
    CycleEnd StepBackExact();
    CycleEnd StepForwardExact();
    // Takes the pending SeekToPicture of the current serial, if any.
    std::optional<PictureSeek> TakePictureSeek(uint64_t serial);
    // Decodes from the key frame before `limit` up to the last video frame before it (and, with
    // `oneMore`, the frame after), keeping the pictures in the step cache when `keep`; shows the last one
    // from the cache, or renders it when it was not kept. The reader stays right after it.
    ExactResult DecodeExact(uint32_t limit, bool oneMore, bool keep, bool show, uint64_t serial);
    // Presents a kept picture on the surface and makes it the frame on show.
    void PresentKept(const FrameStepCache::Picture& picture);
    // Notes an ordinary cycle's picture: the decoder and the reader are at the frame on show. While the
    // channel plays (`playing`) the step cache is released: no step can use pictures played past.
    void NoteShown(const FrameHeader& header, bool playing);
    StepPosition CurrentStepPosition();
    void ResetSteps();
    // The surface the decoder renders to: it passes pictures on, or keeps them while capturing.
    static int32_t SurfaceQuerySize(void* context, int32_t* width, int32_t* height);
    static void SurfacePresent(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                               int32_t pitch);
    void SetRun(bool run);
    void Wake();
    // The decode thread resets the run event itself; that is no command and ends no sleep.
    void HaltAfterThisCycle();
    void DecodeThread();
    // How the cycle ended: Shown or Ended.
    CycleEnd RunCycle();
    // Positions the reader for the mode and reads the next frame into the buffer.
    ReadResult ReadStep(PlayMode mode, FrameHeader& header, uint32_t& length, uint64_t& endSerial);
    // Decodes the frame; true when it was a video frame that gave a new picture.
    bool DecodeStep(const FrameHeader& header, uint32_t length);
    // Waits until the picture is due and notes it as shown.
    void PaceStep(const FrameHeader& header);
    // Counts the schedule the last picture gave up, and logs it when the pacing log is on.
    void NotePacingLoss(const FrameHeader& header);
    void RenderPicture();
    void PostRecordEnd(int32_t direction, uint64_t serial);
    enum class CallbackMode { Both, FirstOnly };
    void RunImageCallbacks(CallbackMode mode);
    // False when a command cut the sleep short.
    bool PacingSleep(uint32_t waitMs);
    FrameHeader CurrentHeader();

    std::unique_ptr<RecordReader> reader_;
    PpiRecordReader* ppiReader_ = nullptr;  // the same reader when it reads through the plug-in
    std::shared_ptr<PlayClock> clock_;

    DplayChannel decoder_ = nullptr;
    DplaySurface surface_{};  // the caller's surface; the decoder renders through SurfacePresent
    std::atomic<int32_t> state_{static_cast<int32_t>(PlayMode::Closed)};
    std::atomic<double> speed_{1.0};
    std::atomic<bool> fullDecode_{false};
    std::thread thread_;
    std::unique_ptr<uint8_t[]> frameBuffer_;

    // The run event (manual reset) and the command counter that ends a pacing sleep.
    std::mutex signalMutex_;
    std::condition_variable signal_;
    bool runSet_ = false;
    uint64_t commandCount_ = 0;
    uint64_t cycleCommands_ = 0;  // commandCount_ when the running cycle began
    bool cycleRunning_ = false;
    uint64_t endedCycle_ = 0;  // cycleCommands_ of the last cycle that ended
    CycleEnd cycleEnd_;        // how it ended
    bool threadEnded_ = false;

    // A seek from the user-interface thread never lands between the decode thread's peek and read.
    std::mutex readerMutex_;
    uint64_t serial_ = 0;  // reader lock held
    std::atomic<uint64_t> endSerial_{0};
    uint64_t readSerial_ = 0;  // decode thread: the serial at which the frame in the buffer was read
    std::atomic<uint64_t> pictureSerial_{0};
    // Decode thread: the last video frame decoded (media and wall-clock milliseconds), for the interval.
    struct DecodedClock {
        bool valid = false;
        uint32_t timestamp = 0;
        int64_t wallMs = 0;
    };
    DecodedClock lastDecoded_;
    std::atomic<uint32_t> frameIntervalMs_{0};
    void NoteFrameInterval(const FrameHeader& header);
    // The picture that the decode thread decodes, edits and renders and the user-interface thread
    // renders again and saves.
    std::mutex pictureMutex_;
    // Picture lock held: the step cache, the capture of a render into it, and where the steps stand.
    FrameStepCache stepCache_;
    std::optional<FrameHeader> capture_;  // set while a render goes into the cache as this frame
    StepPosition stepPosition_;
    std::atomic<std::size_t> stepCacheBytes_{0};
    // Net exact steps not yet taken (signal lock held to change it with the run event).
    int pendingSteps_ = 0;
    std::optional<PictureSeek> pictureSeek_;  // signal lock held
    std::atomic<bool> resyncRequested_{false};

    // Values of several fields, each published as one unit.
    std::mutex publishMutex_;
    FrameHeader currentHeader_{};
    FrameHeader pictureHeader_{};  // the last video frame's: audio frames leave it alone
    Zoom zoom_;
    CallbackSlot callback1_;
    CallbackSlot callback2_;
    std::shared_ptr<const RecordEndHandler> recordEnd_;

    // Decode thread only (reset while no decode thread runs).
    Pacing pacing_;
    CycleTimes cycleTimes_;

    Counters counters_;

    static std::atomic<PlayChannel*> audioChannel_;
};

}  // namespace kestrel
