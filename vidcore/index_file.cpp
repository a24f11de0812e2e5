/*
 * Builds, writes and reads back key-frame indexes of recording files. collectKeyFrames opens a
 * recording with a cancel flag wired into libavformat's interrupt callback, and
 * CollectOpenedKeyFrames takes key frames from the demuxer's own index or, failing that, from a
 * full packet scan. writeIndexFile stores them in a little-endian "KIDX" layout through a uniquely
 * named temporary file that moves into place only if no index exists yet, and ParseIndexData
 * checks that layout. startIndexBuild runs collection and writing on a thread kept in a global
 * list; stopIndexBuilds and waitIndexBuilds join every such thread, the first after cancelling
 * them.
 */
#include "index_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <thread>

#include "ffmpeg_handles.h"

namespace vidcore {

using namespace kestrel::ffmpeg;

namespace {

void putLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A nonzero return makes libavformat abort the blocking call, so setting the flag cuts an open or
// a read short.
int interruptCallback(void* opaque) { return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

// Converts to milliseconds from the stream's start: with time base 1/90000, start 90000 and value
// 180000 it gives 1000; unknown times give 0 and times before the start clamp to 0.
uint32_t toMs(int64_t value, AVRational timeBase, int64_t start) {
    if (value == AV_NOPTS_VALUE) return 0;
    if (start != AV_NOPTS_VALUE) value -= start;
    const int64_t ms = av_rescale_q(value, timeBase, AVRational{1, 1000});
    return ms < 0 ? 0 : static_cast<uint32_t>(ms);
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure so the loop cannot spin.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Moves `from` to `to` unless something already exists at `to`.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL or ENOSYS means the flag itself is unsupported; any other error, such as an existing
    // target, is final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Kept in a std::list so a thread's reference to its Worker stays valid while others are added and
// erased.
struct Worker {
    std::thread thread;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
};

std::mutex workersMutex;
std::list<Worker> workers;

// Must hold workersMutex; done is stored as a thread's last step, so the join only waits for a
// thread that is returning.
void reapFinishedLocked() {
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

bool collectKeyFrames(const std::string& recordPath, std::vector<IndexEntry>& entries,
                      const std::atomic<bool>& cancelled) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return false;
    // The callback is set before opening so the open itself can be cancelled.
    raw->interrupt_callback.callback = interruptCallback;
    raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&cancelled);
    if (avformat_open_input(&raw, recordPath.c_str(), nullptr, nullptr) < 0)
        return false;  // frees the context
    FormatContextPtr format(raw);
    return CollectOpenedKeyFrames(format.get(), entries, cancelled);
}

bool CollectOpenedKeyFrames(AVFormatContext* format, std::vector<IndexEntry>& entries,
                            const std::atomic<bool>& cancelled) {
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) return false;
    AVStream* stream = format->streams[streamIndex];
    const int64_t start = stream->start_time;

    // Entries are appended, not replaced; when the demuxer's index already holds key frames, no
    // packet is read.
    const int indexed = avformat_index_get_entries_count(stream);
    for (int i = 0; i < indexed; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && (entry->flags & AVINDEX_KEYFRAME))
            entries.push_back(
                {static_cast<uint64_t>(entry->pos), toMs(entry->timestamp, stream->time_base, start)});
    }
    if (!entries.empty()) return true;

    PacketPtr packet(av_packet_alloc());
    if (!packet) return false;
    while (!cancelled.load() && av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_KEY)) {
            const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // A packet without a known file position is stored as UINT64_MAX, the one value
            // ParseIndexData accepts beyond the record size.
            entries.push_back({packet->pos >= 0 ? static_cast<uint64_t>(packet->pos) : UINT64_MAX,
                               toMs(time, stream->time_base, start)});
        }
        av_packet_unref(packet.get());
    }
    // The end of the file and a read error both end the loop; only cancellation makes the scan
    // fail.
    return !cancelled.load();
}

namespace {

uint64_t getLe(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    // Reads least significant byte first: bytes 01 02 with count 2 give 0x0201.
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

bool ParseIndexData(const uint8_t* data, std::size_t size, uint64_t recordSize,
                    std::vector<IndexEntry>& entries) {
    // Entries are cleared first, so every false return leaves them empty.
    entries.clear();
    if (data == nullptr || size < 16 || size > kMaxIndexBytes) return false;
    if (std::memcmp(data, "KIDX", 4) != 0 || getLe(data + 4, 4) != 1) return false;
    const uint64_t count = getLe(data + 8, 4);
    // The count must match the length exactly and be nonzero: 48 bytes hold the 16-byte header and
    // two 16-byte entries, so only count 2 passes.
    if (count == 0 || count != (size - 16) / 16 || (size - 16) % 16 != 0) return false;
    std::vector<IndexEntry> read;
    read.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* at = data + 16 + i * 16;
        const uint64_t position = getLe(at, 8);
        const uint32_t timeMs = static_cast<uint32_t>(getLe(at + 8, 4));
        // Positions must lie inside the recording and times must not decrease; the zero words are
        // not checked.
        if (position != UINT64_MAX && position >= recordSize) return false;
        if (!read.empty() && timeMs < read.back().timeMs) return false;
        read.push_back({position, timeMs});
    }
    entries = std::move(read);
    return true;
}

bool writeIndexFile(const std::string& indexPath, const std::vector<IndexEntry>& entries) {
    std::vector<uint8_t> bytes;
    bytes.reserve(16 + entries.size() * 16);
    // Layout: magic, version 1, entry count and a zero word, then per entry an 8-byte position, a
    // 4-byte time and a zero word, all little-endian.
    bytes.insert(bytes.end(), {'K', 'I', 'D', 'X'});
    putLe(bytes, 1, 4);
    putLe(bytes, entries.size(), 4);
    putLe(bytes, 0, 4);
    for (const IndexEntry& e : entries) {
        putLe(bytes, e.position, 8);
        putLe(bytes, e.timeMs, 4);
        putLe(bytes, 0, 4);
    }

    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        // Random suffixes keep concurrent writers of the same index from sharing a temporary name.
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
        const std::string temporary = indexPath + suffix;
        // O_EXCL refuses a name already in use, which is retried up to 16 times, and O_NOFOLLOW
        // refuses a symbolic link at that name.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;  // read-only or missing folder: no index, and no error
        }
        const bool written = writeAll(fd, bytes.data(), bytes.size());
        const bool closed = ::close(fd) == 0;
        // The index appears only complete and only once: if another writer already placed one, the
        // rename fails, the temporary file is removed and false is returned.
        if (!written || !closed || !renameNoReplace(temporary, indexPath)) {
            ::unlink(temporary.c_str());
            return false;
        }
        return true;
    }
    return false;
}

bool startIndexBuild(const std::string& recordPath, const std::string& indexPath) {
    struct stat info {};
    // Only a readable regular file gets a thread.
    if (::stat(recordPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(recordPath.c_str(), R_OK) != 0)
        return false;
    std::lock_guard lock(workersMutex);
    // Finished workers are joined and dropped on every start, so the list grows only with builds
    // still running.
    reapFinishedLocked();
    Worker& worker = workers.emplace_back();
    try {
        // Paths are captured by copy; the thread touches its Worker only through the atomic flags.
        worker.thread = std::thread([&worker, recordPath, indexPath] {
            std::vector<IndexEntry> entries;
            // Checking the flag again after collection keeps a cancelled build from writing a
            // partial index.
            if (collectKeyFrames(recordPath, entries, worker.cancelled) && !worker.cancelled.load())
                writeIndexFile(indexPath, entries);
            worker.done.store(true);
        });
    } catch (...) {
        // Thread creation throws on failure, so the Worker added above is removed again.
        workers.pop_back();
        return false;
    }
    return true;
}

namespace {

void joinAll(bool cancel) {
    std::list<Worker> stopping;
    {
        std::lock_guard lock(workersMutex);
        // Workers are moved out under the lock and joined without it, so builds started meanwhile
        // land in the emptied list and are not waited for.
        stopping.splice(stopping.end(), workers);
    }
    if (cancel) {
        // Cancelling first lets collection stop at its next read or blocking call instead of
        // scanning the whole recording.
        for (Worker& worker : stopping) worker.cancelled.store(true);
    }
    for (Worker& worker : stopping) worker.thread.join();
}

}  // namespace

void stopIndexBuilds() { joinAll(true); }

void waitIndexBuilds() { joinAll(false); }

}  // namespace vidcore
