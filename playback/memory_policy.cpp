/*
 * Sets two glibc malloc tunables through mallopt: at most four arenas, and a fixed 256 KiB mmap
 * threshold.
 */
#include "memory_policy.h"

#include <malloc.h>

namespace kestrel {

namespace {
constexpr int kArenas = 4;
constexpr int kMapFromBytes = 256 * 1024;
}  // namespace

void ApplyMemoryPolicy() {
    mallopt(M_ARENA_MAX, kArenas);
    mallopt(M_MMAP_THRESHOLD, kMapFromBytes);
}

}  // namespace kestrel
