// The time range of a search narrowed to the recordings of its day.
#pragma once

#include <vector>

namespace kestrel {

// A recording's begin and end, seconds of the day.
struct RecordingSpan {
    int begin = 0, end = 0;
};

// Narrows [begin, end] (seconds of the day) to `recordings` (the day's, in order), comparing hours and
// minutes as the pane's seek does (it takes a recording that begins later in the same minute): a first
// recording that begins in a later minute than begin moves begin to its begin; a last recording that
// ends in an earlier minute than end moves end to its end; a begin in a gap between two recordings (none
// covers it, none begins later in its minute) moves to the begin of the next one.
void NarrowSearchRange(const std::vector<RecordingSpan>& recordings, int& begin, int& end);

}  // namespace kestrel
