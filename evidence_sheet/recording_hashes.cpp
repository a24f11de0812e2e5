/*
 * Computes the SHA-256 of recordings on a worker thread that shares only atomics with the caller:
 * bytes done, a cancel flag and a finished flag. The constructor sums the file sizes before
 * starting the thread, so TotalBytes is fixed from the start. results_ is written only by the
 * worker, before it sets finished_; the caller reads it after Join.
 */
#include "recording_hashes.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kestrel {

RecordingHash HashRecording(const std::string& path, std::atomic<uint64_t>& done,
                            const std::atomic<bool>& cancel) {
    RecordingHash result;
    result.path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        // Checked before each 1 MiB block, so a Cancel stops within one block.
        if (cancel.load()) {
            result.error = "cancelled";
            break;
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.error = std::strerror(errno);
            break;
        }
        if (got == 0) {
            // End of file; an empty file reaches this at once and gets the hash of no bytes.
            result.sha256 = hash.result().toHex().toStdString();
            break;
        }
        hash.addData(QByteArrayView(buffer.data(), got));
        // done_ is shared by all files of a job, so it counts bytes across the whole list.
        done += static_cast<uint64_t>(got);
    }
    ::close(fd);
    return result;
}

RecordingHashJob::RecordingHashJob(std::vector<std::string> paths) : paths_(std::move(paths)) {
    for (const std::string& path : paths_) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        // A file whose size cannot be read adds nothing here but is still hashed, so DoneBytes can
        // exceed TotalBytes.
        if (!error) total_ += size;
    }
    // Started last: the thread reads paths_ through this, so the members must already be set.
    thread_ = std::thread([this] {
        std::vector<RecordingHash> results;
        for (const std::string& path : paths_) results.push_back(HashRecording(path, done_, cancel_));
        results_ = std::move(results);
        finished_ = true;  // publishes results_ to whoever sees it set (and to Join)
    });
}

RecordingHashJob::~RecordingHashJob() {
    // Cancel first so destruction waits for at most one block, not the remaining files.
    Cancel();
    Join();
}

void RecordingHashJob::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace kestrel
