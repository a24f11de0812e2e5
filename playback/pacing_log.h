// The pacing log: one line on standard error for every picture that gave up its channel's schedule
// while playing, with the cause and the times of the cycle's phases. On while KESTREL_PACING_LOG is set
// (read once); off, it costs one test of a flag per picture.
#pragma once

#include <cstdint>

#include "pacing.h"

namespace kestrel {

bool PacingLogOn();

// Microseconds on the monotonic clock.
int64_t PacingLogNowUs();

struct PacingLossLine {
    const void* channel = nullptr;
    uint32_t timestamp = 0;
    Pacing::Loss loss = Pacing::Loss::None;
    uint32_t lateMs = 0;
    int64_t readUs = 0;            // peek and read, the reader's lock included
    int64_t decodeUs = 0;          // decode and image hooks
    int64_t previousRenderUs = 0;  // the previous picture's render and present
};

void LogPacingLoss(const PacingLossLine& line);

}  // namespace kestrel
