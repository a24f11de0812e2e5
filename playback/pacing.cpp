#include "pacing.h"

#include <algorithm>

namespace kestrel {

Pacing::Plan Pacing::PlanFrame(uint32_t timestamp, PlayMode mode, double speed, uint32_t nowTick) const {
    if (mode == PlayMode::FrameForward || mode == PlayMode::FrameBackward || mode == PlayMode::StepForward ||
        mode == PlayMode::StepBackward)
        return {};
    if (mode == PlayMode::FastForward || mode == PlayMode::FastBackward) return {kFastWaitMs, std::nullopt};
    const uint32_t mediaDelta = timestamp - lastTimestamp_;  // wraps like the timestamps
    double scaled = speed > 0 ? mediaDelta / speed : 0.0;
    if (!(scaled < 9.0e18)) scaled = 0.0;
    const auto mediaMs = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(scaled)));
    const auto realMs = static_cast<int32_t>(nowTick - lastTick_);
    // A negative real interval (the first frame, a clock jump) does not wait. No time passed since the
    // last frame (decoding faster than the tick) waits the whole media interval.
    if (mediaMs <= 0 || realMs < 0) return {};
    const uint32_t due = lastTick_ + static_cast<uint32_t>(mediaMs);
    if (mediaMs - realMs <= 0) return {0, due};  // behind: due already
    const auto waitMs = static_cast<uint32_t>(mediaMs - realMs);
    // A gap in the recording is not waited out.
    if (waitMs > kMaxWaitMs) return {kLongGapWaitMs, nowTick + kLongGapWaitMs};
    return {waitMs, due};
}

bool Pacing::Shown(uint32_t timestamp, PlayMode mode, const Plan& plan, uint32_t beforeSleepTick, bool slept,
                   uint32_t nowTick, uint32_t queuedMs) {
    // The tick is the moment the picture is due, taken before rendering it: the render's time and a
    // timer's lateness then count in the next frame's real interval instead of slowing every interval.
    // The due ticks stay absolute while pictures are on time: a picture that had to be waited for keeps
    // the schedule when the sleep ends at most kMaxCarriedLateMs late; one that was ready only after its
    // due tick (the thread waited for a processor, or the previous picture took long) keeps it when it is
    // at most kMaxCarriedBehindMs late, and the pictures after it, due already, follow without a wait.
    // The part of a sleep's lateness spent waiting for a processor counts as such a delay. Later than
    // that the count starts afresh from now, so a long stall is not made up with a burst.
    const uint32_t due = plan.dueTick ? *plan.dueTick : beforeSleepTick + plan.waitMs;
    const auto lateMs = static_cast<int32_t>(nowTick - due);
    const bool late = playingOn_ && slept && plan.dueTick && lateMs > kMaxCarriedLateMs;
    const bool behind = plan.waitMs == 0 && plan.dueTick;
    const int32_t carried =
        behind ? kMaxCarriedBehindMs
               : static_cast<int32_t>(std::min<uint32_t>(kMaxCarriedLateMs + queuedMs, kMaxCarriedBehindMs));
    const bool kept = (plan.waitMs > 0 || behind) && slept && lateMs >= 0 && lateMs <= carried;
    lastLoss_ = Loss::None;
    lastLossMs_ = 0;
    if (!kept && playingOn_ && slept && plan.dueTick && lateMs > 0) {
        lastLoss_ = behind ? Loss::Decode : Loss::Wake;
        lastLossMs_ = static_cast<uint32_t>(lateMs);
    }
    lastTimestamp_ = timestamp;
    lastTick_ = kept ? due : nowTick;
    playingOn_ = mode == PlayMode::Play && slept;
    return late;
}

}  // namespace kestrel
