#include "continuous_capture.h"

#include "play_area.h"
#include "snapshot_naming.h"

namespace kestrel {

namespace {

CaptureStep FromCycle(const CycleEnd& end) {
    switch (end.kind) {
        case CycleEnd::Kind::Shown:
            return CaptureStep{CaptureStep::Kind::Shown, CaptureFrame{end.timestamp, end.time}};
        case CycleEnd::Kind::Ended:
            return CaptureStep{CaptureStep::Kind::End, {}};
        case CycleEnd::Kind::Audio:
        case CycleEnd::Kind::Abandoned:
            break;
    }
    return CaptureStep{};
}

// Walks the capture; every step that does not behave as a pane's step does ends it as failed.
class Capture {
public:
    Capture(CaptureTarget& target, const CapturePlan& plan, const std::function<void(int, int)>& progress,
            const std::function<bool()>& stopRequested)
        : target_(target), plan_(plan), progress_(progress), stopRequested_(stopRequested) {}

    CaptureResult Run() {
        const CaptureStep halted = target_.Halt();
        if (!halted.Shown()) {
            result_.failed = true;
            return result_;
        }
        start_ = halted.frame;
        shown_ = start_;
        SaveSeries();
        Restore();
        return result_;
    }

private:
    bool Stopping() const { return stopRequested_ && stopRequested_(); }

    bool Step(CaptureStep step) {
        if (!step.Shown()) return false;
        shown_ = step.frame;
        return true;
    }

    // Counts the frames before the start frame, up to plan_.before, from the key frames before it. Ends
    // showing the frame `counted` frames before the start frame. False when it failed or was stopped.
    bool CountBack(int& counted) {
        counted = 0;
        CaptureFrame anchor = start_;
        while (counted < plan_.before) {
            if (Stopping()) return false;
            const CaptureStep back = target_.Backward();
            if (!Step(back)) return false;
            if (back.frame.timestamp >= anchor.timestamp) return true;  // the recording's first key frame
            const CaptureFrame key = back.frame;
            int frames = 0;
            while (shown_.timestamp < anchor.timestamp) {
                if (Stopping() || !Step(target_.Forward())) return false;
                ++frames;
            }
            // Back on the same key frame: the reader's way back from the anchor is the same as before.
            const CaptureStep again = target_.Backward();
            if (!Step(again) || again.frame.timestamp != key.timestamp) return false;
            counted += frames;
            anchor = key;
        }
        return true;
    }

    bool SaveShown(int total) {
        const std::string path =
            SnapshotPath(plan_.folder, plan_.name, shown_.time, int(result_.files.size()));
        const std::string written =
            SaveSnapshotWithoutOverwriting(path, [this](const char* file) { return target_.Save(file); });
        if (written.empty()) {
            result_.stopped = true;
            return false;
        }
        result_.files.push_back(written);
        if (progress_) progress_(int(result_.files.size()), total);
        if (Stopping()) {
            result_.stopped = true;
            return false;
        }
        return true;
    }

    // True when the series ended as planned or by a request; false when a step failed.
    bool SaveSeries() {
        int counted = 0;
        if (!CountBack(counted)) return StoppedOrFailed();
        const int wanted = std::min(counted, plan_.before);
        const int total = wanted + 1 + plan_.after;
        for (int skip = counted - wanted; skip > 0; --skip)
            if (Stopping() || !Step(target_.Forward())) return StoppedOrFailed();
        if (!SaveShown(total)) return true;
        for (int i = 0; i < wanted; ++i) {
            if (!Step(target_.Forward())) return StoppedOrFailed();
            if (!SaveShown(total)) return true;
        }
        for (int i = 0; i < plan_.after; ++i) {
            const CaptureStep next = target_.Forward();
            if (next.kind == CaptureStep::Kind::End) return true;  // the recording's last frame
            if (!Step(next)) return StoppedOrFailed();
            if (!SaveShown(total)) return true;
        }
        return true;
    }

    bool StoppedOrFailed() {
        if (Stopping()) {
            result_.stopped = true;
            return true;
        }
        result_.failed = true;
        return false;
    }

    // Back to the start frame: the key frame of its second, then forward to it.
    void Restore() {
        result_.restored = false;
        if (shown_.timestamp == start_.timestamp) {
            result_.restored = true;
            return;
        }
        if (!Step(target_.ShowSecond(start_.time))) return;
        while (shown_.timestamp < start_.timestamp)
            if (!Step(target_.Forward())) return;
        result_.restored = shown_.timestamp == start_.timestamp;
    }

    CaptureTarget& target_;
    const CapturePlan& plan_;
    const std::function<void(int, int)>& progress_;
    const std::function<bool()>& stopRequested_;
    CaptureFrame start_;
    CaptureFrame shown_;
    CaptureResult result_;
};

}  // namespace

CaptureResult RunContinuousCapture(CaptureTarget& target, const CapturePlan& plan,
                                   const std::function<void(int saved, int total)>& progress,
                                   const std::function<bool()>& stopRequested) {
    return Capture(target, plan, progress, stopRequested).Run();
}

CaptureStep PaneCaptureTarget::Halt() {
    PlayChannel& channel = pane_.Channel();
    SystemTime time{};
    if (!channel.WaitUntilHalted(timeout_) || !pane_.GetCurrentTime(&time)) return CaptureStep{};
    return CaptureStep{CaptureStep::Kind::Shown, CaptureFrame{channel.CurrentTimestamp(), time}};
}

CaptureStep PaneCaptureTarget::Forward() {
    return FromCycle(pane_.Channel().Step(PlayMode::FrameForward, timeout_));
}

CaptureStep PaneCaptureTarget::Backward() {
    return FromCycle(pane_.Channel().Step(PlayMode::FrameBackward, timeout_));
}

CaptureStep PaneCaptureTarget::ShowSecond(const SystemTime& second) {
    PlayChannel& channel = pane_.Channel();
    // The seek stops the channel and then gives the frame command whose cycle shows the key frame.
    const uint64_t before = channel.CommandNumber();
    if (!pane_.SeekInFile(second)) return CaptureStep{};
    return FromCycle(channel.WaitForCycle(before + 1, timeout_));
}

bool PaneCaptureTarget::Save(const std::string& path) { return pane_.SaveSnapshot(path.c_str()); }

CaptureJob::CaptureJob(std::unique_ptr<CaptureTarget> target, CapturePlan plan,
                       std::function<void(int saved, int total)> progress,
                       std::function<void(const CaptureResult&)> finished)
    : target_(std::move(target)) {
    thread_ = std::thread(
        [this, plan = std::move(plan), progress = std::move(progress), finished = std::move(finished)] {
            const CaptureResult result =
                RunContinuousCapture(*target_, plan, progress, [this] { return stop_.load(); });
            if (finished) finished(result);
        });
}

CaptureJob::~CaptureJob() {
    RequestStop();
    Join();
}

void CaptureJob::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace kestrel
