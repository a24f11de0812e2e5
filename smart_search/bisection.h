// The search over time as a pure function: bisect [begin, end] with a probe that says whether the area
// has changed at a second, and find the last second at which it was still unchanged.
#pragma once

#include <functional>
#include <optional>

namespace kestrel {

enum class ProbeOutcome {
    Unchanged,
    Changed,
    Failed,   // no picture or no recording there: counts as unchanged
    Stopped,  // the search was stopped: no result
};

struct BisectionResult {
    std::optional<int> second;  // none when stopped
    int probes = 0;
};

// `begin` and `end` are seconds of the day. lo = begin, hi = end; mid = (lo + hi) / 2 ends the search
// with lo when lo == hi, mid == lo or mid == hi; a change at mid moves hi there, anything else lo. The
// result is begin when the area changes at once and end - 1 when it never does; a whole day takes at
// most 17 probes.
BisectionResult Bisect(int begin, int end, const std::function<ProbeOutcome(int second)>& probe);

}  // namespace kestrel
