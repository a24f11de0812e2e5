// The pacing rules of a decode channel as one value: when the next picture is due, and how the last
// picture's media time and tick carry over to the next one.
#pragma once

#include <cstdint>
#include <optional>

#include "play_mode.h"

namespace kestrel {

class Pacing {
public:
    // A gap in the recording longer than this is not waited out: the next picture waits kLongGapWaitMs.
    static constexpr uint32_t kMaxWaitMs = 10000;
    static constexpr uint32_t kLongGapWaitMs = 40;
    // Fast forward and backward show one key frame per this many milliseconds.
    static constexpr uint32_t kFastWaitMs = 100;
    // A picture shown later than this after it was due starts the count afresh (and counts as late).
    static constexpr int32_t kMaxCarriedLateMs = 20;
    // A picture that was ready only after its due tick (no wait) keeps the schedule when it is shown at
    // most this late: the pictures after it, due already, follow without a wait until the channel is back
    // on time. 100 ms covers the moment when many channels' key frames are due together (25 D1 key
    // frames keep 2 processors busy for more than one frame interval).
    static constexpr int32_t kMaxCarriedBehindMs = 100;

    // Why the schedule was given up for a picture while playing on (the time lost from x1).
    enum class Loss {
        None,
        // The pacing sleep ended later than it may (the timer woke the thread late, or it waited for a
        // processor longer than kMaxCarriedBehindMs).
        Wake,
        // The picture was ready only more than kMaxCarriedBehindMs after its due tick (reading, decoding
        // or rendering the previous picture, or waiting for a processor, ran past it).
        Decode,
    };

    struct Plan {
        uint32_t waitMs = 0;
        // When the picture is due by its timestamp; none when nothing paces it (the first picture, a
        // step, fast modes, a timestamp that went backwards).
        std::optional<uint32_t> dueTick;
    };

    // The wait before showing a picture with `timestamp` (ms of the file), planned at `nowTick`.
    Plan PlanFrame(uint32_t timestamp, PlayMode mode, double speed, uint32_t nowTick) const;

    // Notes the picture as shown at `nowTick` after the planned wait, which began at `beforeSleepTick`;
    // `slept` is false when a command cut the wait short; `queuedMs` is how long the thread waited for a
    // processor during the wait (after the timer woke it). True when the picture is late: more than
    // kMaxCarriedLateMs past its due tick while playing on without a command since the last picture.
    bool Shown(uint32_t timestamp, PlayMode mode, const Plan& plan, uint32_t beforeSleepTick, bool slept,
               uint32_t nowTick, uint32_t queuedMs = 0);

    // A command came: the next picture is not measured against the last one for lateness.
    void Interrupt() { playingOn_ = false; }

    // For the last picture noted by Shown: why the schedule was given up, and by how many milliseconds
    // it was shown after its due tick then (0 when the schedule was kept).
    Loss LastLoss() const { return lastLoss_; }
    uint32_t LastLossMs() const { return lastLossMs_; }

private:
    uint32_t lastTimestamp_ = 0;
    // The moment the last picture was due (or shown, when it was late or not paced).
    uint32_t lastTick_ = 0;
    // The last picture was paced by its timestamp and no command came since.
    bool playingOn_ = false;
    Loss lastLoss_ = Loss::None;
    uint32_t lastLossMs_ = 0;
};

}  // namespace kestrel
