// The fifteen PPI_ entry points of libppiRecordDisk.so over one DiskSource. No exception leaves a call:
// each one fails with its contract's failure value instead.
#include <string>

// The library is built with hidden symbols; the entry points, declared here first, are the exception.
#pragma GCC visibility push(default)
#include "ppi.h"
#pragma GCC visibility pop

#include "disk_source.h"

namespace {

kestrel::disk::DiskSource& source() {
    static kestrel::disk::DiskSource instance;
    return instance;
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
            source().close();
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
