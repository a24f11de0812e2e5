// Runs independent tasks side by side: what a seek of every bound pane needs, since opening a recording
// and seeking in it costs each pane a few milliseconds of the plug-in's and the decoder's work.
#pragma once

#include <cstddef>
#include <functional>

namespace kestrel {

// Calls task(0) .. task(count - 1), each once, on the calling thread and on up to one more thread per
// processor; returns when every call has returned. Tasks must not throw.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace kestrel
