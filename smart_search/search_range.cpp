/*
 * Moves begin and end inward to where the day's recordings start and stop, compared by minute.
 */
#include "search_range.h"

namespace kestrel {

void NarrowSearchRange(const std::vector<RecordingSpan>& recordings, int& begin, int& end) {
    if (recordings.empty()) return;
    const RecordingSpan& first = recordings.front();
    const RecordingSpan& last = recordings.back();
    if (first.begin / 60 > begin / 60) {
        begin = first.begin;
    } else {
        bool found = false;  // a recording the pane's seek would take for begin
        for (const RecordingSpan& r : recordings) {
            // A match is a recording that covers begin or begins later in begin's minute. Example:
            // one recording ends at 3600, the next begins at 3900, and begin is 3730; neither
            // matches, so begin becomes 3900.
            if (r.begin <= begin ? begin <= r.end : r.begin / 60 == begin / 60) {
                found = true;
                break;
            }
        }
        if (!found) {
            for (const RecordingSpan& r : recordings) {
                if (r.begin > begin) {
                    begin = r.begin;
                    break;
                }
            }
        }
    }
    if (last.end / 60 < end / 60) end = last.end;
}

}  // namespace kestrel
