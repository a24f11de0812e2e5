/*
 * Bisects the seconds between begin and end with the caller's probe, counting each call, until the
 * interval closes.
 */
#include "bisection.h"

namespace kestrel {

BisectionResult Bisect(int begin, int end, const std::function<ProbeOutcome(int second)>& probe) {
    BisectionResult result;
    // Unsigned bounds keep lo + hi defined. Example: begin 0, end 4, never changed: mid 2, then 3,
    // then mid == lo returns 3.
    unsigned lo = static_cast<unsigned>(begin);
    unsigned hi = static_cast<unsigned>(end);
    for (;;) {
        const unsigned mid = (lo + hi) / 2;
        if (lo == hi || mid == lo || mid == hi) {
            result.second = static_cast<int>(lo);
            return result;
        }
        ++result.probes;
        switch (probe(static_cast<int>(mid))) {
            case ProbeOutcome::Stopped:
                return result;
            case ProbeOutcome::Changed:
                hi = mid;
                break;
            case ProbeOutcome::Unchanged:
            case ProbeOutcome::Failed:
                lo = mid;
                break;
        }
    }
}

}  // namespace kestrel
