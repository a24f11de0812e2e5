// A continuous snapshot: the frames before the current picture, the current picture and the frames after
// it, saved as a numbered series of JPEG files, stepping the pane frame by frame. Frame backward goes from
// key frame to key frame, so earlier frames are reached by going back to a key frame far enough and
// stepping forward: first the frames between key frames are counted (a key frame back, steps forward to
// where the count started, the same key frame back again), then the series is saved going forward. At
// most the decoder's picture is held, never a list of pictures. Afterwards the pane shows the frame it
// started on. The capture stays inside the open recording: at its first or last frame the series is
// shorter.
#pragma once

#include <ppi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

class PlayArea;

// A frame on show: its media timestamp and its wall-clock time.
struct CaptureFrame {
    uint32_t timestamp = 0;
    SystemTime time{};
};

struct CaptureStep {
    enum class Kind { Shown, End, Failed };
    Kind kind = Kind::Failed;
    CaptureFrame frame;  // Shown only
    bool Shown() const { return kind == Kind::Shown; }
};

// The pane as the capture drives it, from the capture's thread. Every step shows one frame and halts.
class CaptureTarget {
public:
    virtual ~CaptureTarget() = default;
    // Waits until the pane has halted and tells the frame on show (Failed when none).
    virtual CaptureStep Halt() = 0;
    // The next frame; End at the recording's last frame.
    virtual CaptureStep Forward() = 0;
    // The key frame before the key frame of the frame on show (the pane's frame backward); at the first
    // key frame that one again.
    virtual CaptureStep Backward() = 0;
    // The key frame at or before the start of this second.
    virtual CaptureStep ShowSecond(const SystemTime& second) = 0;
    // Writes the frame on show to `path`.
    virtual bool Save(const std::string& path) = 0;
};

struct CapturePlan {
    std::string folder;
    std::string name;  // the channel name of the file names
    int before = 0;    // frames before the current one (0: none)
    int after = 0;     // frames after it
};

struct CaptureResult {
    std::vector<std::string> files;  // written, in time order
    bool stopped = false;            // by a stop request or a failed save
    bool failed = false;             // the pane did not answer a step as a pane does
    bool restored = false;           // the pane shows the frame the capture started on
};

// `progress(saved, total)` after every file; `stopRequested` is asked after every saved file and
// between steps (a stop keeps the files written).
CaptureResult RunContinuousCapture(CaptureTarget& target, const CapturePlan& plan,
                                   const std::function<void(int saved, int total)>& progress,
                                   const std::function<bool()>& stopRequested);

// The capture target over a real pane: the steps are its channel's frame commands, each awaited until
// its frame was shown. The pane must have its record-end reports held (PlayArea::HoldRecordEnd) so that
// reaching an end of the file never closes it.
class PaneCaptureTarget final : public CaptureTarget {
public:
    explicit PaneCaptureTarget(PlayArea& pane,
                               std::chrono::milliseconds stepTimeout = std::chrono::seconds(20))
        : pane_(pane), timeout_(stepTimeout) {}
    CaptureStep Halt() override;
    CaptureStep Forward() override;
    CaptureStep Backward() override;
    CaptureStep ShowSecond(const SystemTime& second) override;
    bool Save(const std::string& path) override;

private:
    PlayArea& pane_;
    std::chrono::milliseconds timeout_;
};

// Runs a capture on a thread of its own. `progress` and `finished` are called on that thread.
class CaptureJob {
public:
    CaptureJob(std::unique_ptr<CaptureTarget> target, CapturePlan plan,
               std::function<void(int saved, int total)> progress,
               std::function<void(const CaptureResult&)> finished);
    // Asks the capture to stop and waits for its thread.
    ~CaptureJob();
    CaptureJob(const CaptureJob&) = delete;
    CaptureJob& operator=(const CaptureJob&) = delete;

    // The capture ends after the file being saved; the files written stay. Any thread.
    void RequestStop() { stop_ = true; }
    bool StopRequested() const { return stop_.load(); }
    void Join();

private:
    std::unique_ptr<CaptureTarget> target_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kestrel
