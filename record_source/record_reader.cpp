/*
 * Forwards each RecordReader operation to the plug-in's PPI_File* entry points through the table.
 * The channel number is read afresh from the atomic on every call, so a rebind from the
 * user-interface thread takes effect at the next call. Besides the channel, the only state kept
 * here is the open file's path, under its own mutex, because one thread writes it while others may
 * read it through CurrentPath.
 */
#include "record_reader.h"

#include <cstring>

#include "ppi_table.h"

namespace kestrel {

PpiRecordReader::PpiRecordReader(const PpiTable& table) : table_(table) {}
PpiRecordReader::PpiRecordReader() : PpiRecordReader(GlobalPpiTable()) {}

std::string PpiRecordReader::CurrentPath() const {
    std::lock_guard lock(pathMutex_);
    return currentPath_;
}

bool PpiRecordReader::Open(const char* path) {
    // A null path or one over kPathMax bytes is refused before the plug-in is called. The path is
    // recorded only after the plug-in reports the open as successful.
    if (path == nullptr || std::strlen(path) > kPathMax) return false;
    if (table_.FileOpen(channel_.load(), path) == 0) return false;
    std::lock_guard lock(pathMutex_);
    currentPath_ = path;
    return true;
}

void PpiRecordReader::Close() {
    {
        std::lock_guard lock(pathMutex_);
        currentPath_.clear();
    }
    table_.FileClose(channel_.load());
}

bool PpiRecordReader::IsOpen() { return table_.FileIsOpen(channel_.load()) != 0; }

bool PpiRecordReader::ReadFrame(void* buffer, uint32_t capacity, uint32_t* length) {
    return table_.FileReadFrame(channel_.load(), buffer, capacity, length) != 0;
}

bool PpiRecordReader::PeekFrame(FrameHeader* header) {
    return table_.FilePeekFrame(channel_.load(), header) != 0;
}

bool PpiRecordReader::SeekToTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                                 uint16_t second) {
    // Day of week and milliseconds are left 0, so the target is the start of the given second.
    const SystemTime time{year, month, 0, day, hour, minute, second, 0};
    return Seek(&time);
}

bool PpiRecordReader::Seek(const SystemTime* time) {
    return table_.FileSeek(channel_.load(), PPI_SEEK_TIME, time) != 0;
}

bool PpiRecordReader::SeekByMode(int32_t mode) {
    // Seeks other than by time pass no time pointer; the mode alone picks the target.
    return table_.FileSeek(channel_.load(), mode, nullptr) != 0;
}

bool PpiRecordReader::SeekMode2() { return SeekByMode(PPI_SEEK_RESERVED2); }
bool PpiRecordReader::SeekMode3() { return SeekByMode(PPI_SEEK_RESERVED3); }
bool PpiRecordReader::SeekNextKey() { return SeekByMode(PPI_SEEK_NEXT_KEY); }
bool PpiRecordReader::SeekPrevKey() { return SeekByMode(PPI_SEEK_PREV_KEY); }
bool PpiRecordReader::SeekFirst() { return SeekByMode(PPI_SEEK_FIRST); }
bool PpiRecordReader::SeekLast() { return SeekByMode(PPI_SEEK_LAST); }

bool PpiRecordReader::GetRange(uint32_t* first, uint32_t* last) {
    return table_.FileGetRange(channel_.load(), first, last) != 0;
}

}  // namespace kestrel
