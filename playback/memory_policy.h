// How the player's process asks the C allocator to manage its memory; called once at start-up, before
// the decode threads exist.
#pragma once

namespace kestrel {

// Every pane has a decode thread, and each thread that allocates gets an allocator arena of its own
// (up to eight per core); pictures and frames freed by one thread leave holes in its arena that the
// others cannot use, and those stay resident. Fewer arenas share the holes. Buffers of picture size
// (256 KiB and up) are mapped on their own and given back to the system when freed, instead of the
// allocator raising that limit to the largest buffer freed so far and carving them out of the arenas.
void ApplyMemoryPolicy();

}  // namespace kestrel
