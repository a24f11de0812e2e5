/*
 * Serves the PPI record-source calls from one scanned Archive and a per-channel set of open
 * RecordingFiles. The archive listing and duration measuring sit behind archiveMutex_ and
 * catalogueMutex_, and archiveGeneration_ is counted up on every open and close so that enumDay
 * can tell when the archive it measured for was replaced. Channel states live in a map behind
 * channelsMutex_ and are handed out as shared pointers; each call then holds only that channel's
 * mutex while it reads, so channels do not wait on one another. fileOpen, fileClose and takeKept
 * move recordings between a channel's current file and its short kept list.
 */
#include "disk_source.h"

#include <cstring>
#include <vector>

namespace kestrel::disk {

bool DiskSource::open(const std::string& folder) {
    // Listing a large tree takes a while: it happens outside the lock, the swap inside.
    std::unique_ptr<Archive> archive = Archive::scan(folder);
    {
        // Recordings kept open belong to the archive that was open.
        std::lock_guard lock(channelsMutex_);
        // Map mutex first, then each channel mutex; other calls release the map mutex before
        // locking a channel, so they never hold the two the other way round.
        for (auto& [number, state] : channels_) {
            std::lock_guard channelLock(state->mutex);
            // Each channel's current file stays open; only the kept ones are closed.
            state->kept.clear();
        }
    }
    std::lock_guard lock(archiveMutex_);
    archive_ = std::move(archive);
    // Counted up even when the scan failed, so an enumDay that began earlier drops what it
    // measured.
    ++archiveGeneration_;
    return archive_ != nullptr;
}

void DiskSource::close() {
    std::map<int32_t, std::shared_ptr<Channel>> channels;
    {
        std::lock_guard lock(channelsMutex_);
        // The map is taken out whole, so later calls find no channel, while the states are closed
        // below one at a time under their own mutex; a call already holding a state finishes
        // before its file is reset.
        channels.swap(channels_);
    }
    for (auto& [number, state] : channels) {
        std::lock_guard lock(state->mutex);
        state->file.reset();
        state->kept.clear();
    }
    {
        std::lock_guard lock(archiveMutex_);
        archive_.reset();
        ++archiveGeneration_;
    }
    std::lock_guard lock(catalogueMutex_);
    catalogue_.reset();
    // Cleared so that the next enumDay opens the catalogue anew.
    catalogueOpened_ = false;
}

int32_t DiskSource::enumChannels(PpiChannelCallback callback, void* context) {
    std::vector<ChannelInfo> channels;
    {
        std::lock_guard lock(archiveMutex_);
        // Copied so that the callback loop needs no lock.
        if (archive_) channels = archive_->channels();
    }
    // Callbacks run without the lock, so they may call back into the plug-in.
    if (callback)
        for (const ChannelInfo& info : channels)
            if (!callback(context, uint32_t(info.number), info.name.c_str(), info.description.c_str())) break;
    // The count covers all channels, even when the callback stopped early.
    return int32_t(channels.size());
}

uint32_t DiskSource::monthRecord(int year, int month, int daysInMonth) {
    std::lock_guard lock(archiveMutex_);
    return archive_ ? archive_->monthMask(year, month, daysInMonth) : 0;
}

int32_t DiskSource::enumDay(int32_t channel, int year, int month, int day, PpiDayRecordCallback callback,
                            void* context) {
    // Year, month and day packed as yyyymmdd: year 12, month 3, day 4 give 120304.
    const uint32_t dateKey = uint32_t((year * 100 + month) * 100 + day);
    std::vector<std::string> paths;
    uint64_t generation = 0;
    {
        std::lock_guard lock(archiveMutex_);
        if (!archive_) return 0;
        paths = archive_->unmeasured(channel, dateKey);
        generation = archiveGeneration_;
    }
    if (!paths.empty()) {
        // Measuring opens the files: that happens outside the archive lock.
        std::vector<int64_t> durations;
        {
            std::lock_guard lock(catalogueMutex_);
            if (!catalogueOpened_) {
                // Opened on first need; a null result is remembered too, so a missing catalogue is
                // not retried until close.
                catalogue_ = Catalogue::openDefault();
                catalogueOpened_ = true;
            }
            // One duration per path in the same order, which the loop below relies on when it
            // pairs them by index.
            durations = measureDurations(paths, catalogue_.get());
        }
        std::lock_guard lock(archiveMutex_);
        // If the archive was swapped meanwhile, the durations belong to the old one and are
        // dropped.
        if (archive_ && generation == archiveGeneration_)
            for (size_t i = 0; i < paths.size(); ++i)
                archive_->setDuration(channel, dateKey, paths[i], durations[i]);
    }
    std::vector<DayItem> items;
    {
        std::lock_guard lock(archiveMutex_);
        // A swap after measuring also ends the call with 0 rather than listing a different
        // archive.
        if (!archive_ || generation != archiveGeneration_) return 0;
        items = archive_->day(channel, dateKey);
    }
    int32_t count = 0;
    if (callback) {
        for (const DayItem& item : items) {
            // Fresh copies for every call: the callee may overwrite them.
            SystemTime begin = systemTimeFromWall(item.begin);
            SystemTime end = systemTimeFromWall(item.end);
            // Counted before the call, so the item on which the callback stops is included.
            ++count;
            if (!callback(context, item.recordType, item.path.c_str(), &begin, &end)) break;
        }
    }
    return count;
}

std::string DiskSource::snapshotFileName(int32_t channel, const SystemTime& time) {
    std::string name;
    {
        std::lock_guard lock(archiveMutex_);
        if (archive_) name = archive_->channelName(channel);
    }
    if (name.empty())
        name = "CH" + std::string(channel < 10 && channel >= 0 ? "0" : "") + std::to_string(channel);
    char stamp[32];
    // Each field is cut to its printed width, so the suffix is 20 characters plus the terminator
    // and fits the buffer.
    snprintf(stamp, sizeof stamp, "_%04u%02u%02u_%02u%02u%02u.jpg", time.year % 10000u, time.month % 100u,
             time.day % 100u, time.hour % 100u, time.minute % 100u, time.second % 100u);
    return name + stamp;
}

// The shared pointer keeps a state alive for a caller even after close has removed it from the
// map.
std::shared_ptr<DiskSource::Channel> DiskSource::channel(int32_t number, bool create) {
    std::lock_guard lock(channelsMutex_);
    const auto it = channels_.find(number);
    if (it != channels_.end()) return it->second;
    if (!create) return nullptr;
    auto state = std::make_shared<Channel>();
    channels_.emplace(number, state);
    return state;
}

void DiskSource::Channel::keepCurrent() {
    if (!file) return;
    // Newest at the front, so the loop below drops the oldest beyond kKeptRecordings.
    kept.push_front(std::move(file));
    while (kept.size() > kKeptRecordings) kept.pop_back();
}

std::unique_ptr<RecordingFile> DiskSource::Channel::takeKept(const std::string& path) {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if ((*it)->path() != path) continue;
        std::unique_ptr<RecordingFile> found = std::move(*it);
        // Removed from the list either way: a file that changed on disk is closed here rather than
        // kept.
        kept.erase(it);
        if (found->unchangedOnDisk() && found->rewind()) return found;
        return nullptr;  // grown, replaced or unreadable now: opened afresh
    }
    return nullptr;
}

bool DiskSource::fileOpen(int32_t channel, const std::string& path) {
    const auto state = this->channel(channel, true);
    std::lock_guard lock(state->mutex);
    // One open file per channel: opening another closes the last, which stays at hand.
    std::unique_ptr<RecordingFile> reused = state->takeKept(path);
    state->keepCurrent();
    if (!reused) reused = state->takeKept(path);  // the file that was open is the one asked for
    state->file = reused ? std::move(reused) : RecordingFile::open(path);
    // Only the day of the recording just opened is kept at hand: a change of day lets the rest go.
    if (state->file) {
        // Only after a successful open: a failed one leaves the kept list as it was.
        const uint32_t day = state->file->dateKey();
        std::erase_if(state->kept, [day](const auto& kept) { return kept->dateKey() != day; });
    }
    return state->file != nullptr;
}

bool DiskSource::fileClose(int32_t channel) {
    const auto state = this->channel(channel, false);
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    const bool wasOpen = state->file != nullptr;
    // The file stays open among the kept ones, so a later fileOpen of the same path can rewind it
    // instead of reopening.
    state->keepCurrent();
    return wasOpen;
}

std::size_t DiskSource::keptRecordings(int32_t channel) {
    const auto state = this->channel(channel, false);
    if (!state) return 0;
    std::lock_guard lock(state->mutex);
    return state->kept.size();
}

bool DiskSource::fileIsOpen(int32_t channel) {
    const auto state = this->channel(channel, false);
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->file != nullptr;
}

bool DiskSource::fileSeek(int32_t channel, int32_t mode, const SystemTime* time) {
    const auto state = this->channel(channel, false);
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->file && state->file->seek(mode, time);
}

bool DiskSource::fileRead(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length) {
    if (length) *length = 0;
    const auto state = this->channel(channel, false);
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    if (!state->file) return false;
    // take consumes the frame; filePeek below reads the next one without consuming it.
    const std::optional<Frame> frame = state->file->take();
    if (!frame) return false;
    if (!buffer) return true;  // skipped on purpose
    // Summed in 64 bits so that a large payload cannot wrap round below capacity.
    const uint64_t size = uint64_t(PPI_FRAME_HEADER_SIZE) + frame->payload.size();
    if (size > capacity) return false;  // consumed all the same, so no caller spins on it
    std::memcpy(buffer, &frame->header, PPI_FRAME_HEADER_SIZE);
    if (!frame->payload.empty())
        std::memcpy(static_cast<uint8_t*>(buffer) + PPI_FRAME_HEADER_SIZE, frame->payload.data(),
                    frame->payload.size());
    if (length) *length = uint32_t(size);
    return true;
}

bool DiskSource::filePeek(int32_t channel, FrameHeader* header) {
    if (!header) return false;
    const auto state = this->channel(channel, false);
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    const Frame* frame = state->file ? state->file->peek() : nullptr;
    if (!frame) return false;
    *header = frame->header;
    return true;
}

bool DiskSource::fileRange(int32_t channel, uint32_t* first, uint32_t* last) {
    const auto state = this->channel(channel, false);
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    if (!state->file) return false;
    state->file->range(first, last);
    return true;
}

}  // namespace kestrel::disk
