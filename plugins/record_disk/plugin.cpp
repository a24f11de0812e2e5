// The fifteen PPI_ entry points of libppiRecordDisk.so over one DiskSource. No exception leaves a call:
// each one fails with its contract's failure value instead.
#include <atomic>
#include <memory>
#include <string>

// The library is built with hidden symbols; the entry points, declared here first, are the exception.
#pragma GCC visibility push(default)
#include "ppi.h"
#pragma GCC visibility pop

#include "disk_source.h"

namespace {

// The source lives on the heap and is freed only when the library itself is unloaded (or the process
// ends), never by a static destructor: a host that exits with the plug-in still bound destroys its own
// statics in an order the plug-in cannot know, and its PPI_Close may come after the plug-in's statics
// are gone. A plain pointer has no destructor, so it stays valid to the last call.
std::atomic<kestrel::disk::DiskSource*> sourceInstance{nullptr};
kestrel::disk::DiskSource* existingSource() { return sourceInstance.load(std::memory_order_acquire); }

kestrel::disk::DiskSource& source() {
    if (kestrel::disk::DiskSource* existing = existingSource()) return *existing;
    // Two first calls at once: one source is kept, the other never used.
    auto created = std::make_unique<kestrel::disk::DiskSource>();
    kestrel::disk::DiskSource* expected = nullptr;
    if (sourceInstance.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel))
        return *created.release();
    return *expected;
}

// Runs when the library is unloaded or, for a library still bound at exit, after every static
// destructor of the process: nothing of the plug-in is called after it.
__attribute__((destructor)) void freeSource() {
    delete sourceInstance.exchange(nullptr, std::memory_order_acq_rel);
}

template <class Call, class Result>
Result guarded(Call call, Result failure) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

int32_t PPI_Open(const char* parameter) {
    return guarded([&] { return parameter && source().open(parameter) ? 1 : 0; }, 0);
}

int32_t PPI_Close(void) {
    return guarded(
        [] {
            // Closing never creates the source: there is nothing to close before the first open.
            if (kestrel::disk::DiskSource* existing = existingSource()) existing->close();
            return 1;
        },
        0);
}

int32_t PPI_IsNeedLogin(void) { return 0; }

int32_t PPI_Login(const char*, const char*) { return 0; }

const char* PPI_MakeSnapshotFileName(int32_t channel, const SystemTime* time) {
    // Per calling thread, valid until that thread's next call.
    static thread_local std::string name;
    return guarded(
        [&] {
            name = time ? source().snapshotFileName(channel, *time) : std::string();
            return name.c_str();
        },
        "");
}

int32_t PPI_EnumChannel(PpiChannelCallback callback, void* context) {
    return guarded([&] { return source().enumChannels(callback, context); }, 0);
}

uint32_t PPI_GetMonthRecord(uint16_t year, uint16_t month, uint16_t daysInMonth) {
    return guarded([&] { return source().monthRecord(year, month, daysInMonth); }, 0u);
}

int32_t PPI_EnumDayRecord(int32_t channel, uint16_t year, uint16_t month, uint16_t day,
                          PpiDayRecordCallback callback, void* context) {
    return guarded([&] { return source().enumDay(channel, year, month, day, callback, context); }, 0);
}

int32_t PPI_FileOpen(int32_t channel, const char* path) {
    return guarded([&] { return path && source().fileOpen(channel, path) ? 1 : 0; }, 0);
}

int32_t PPI_FileClose(int32_t channel) {
    return guarded([&] { return source().fileClose(channel) ? 1 : 0; }, 0);
}

int32_t PPI_FileIsOpen(int32_t channel) {
    return guarded([&] { return source().fileIsOpen(channel) ? 1 : 0; }, 0);
}

int32_t PPI_FileSeek(int32_t channel, int32_t mode, const SystemTime* time) {
    return guarded([&] { return source().fileSeek(channel, mode, time) ? 1 : 0; }, 0);
}

int32_t PPI_FileReadFrame(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length) {
    return guarded([&] { return source().fileRead(channel, buffer, capacity, length) ? 1 : 0; }, 0);
}

int32_t PPI_FilePeekFrame(int32_t channel, FrameHeader* header) {
    return guarded([&] { return source().filePeek(channel, header) ? 1 : 0; }, 0);
}

int32_t PPI_FileGetRange(int32_t channel, uint32_t* first, uint32_t* last) {
    return guarded([&] { return source().fileRange(channel, first, last) ? 1 : 0; }, 0);
}

}  // extern "C"
