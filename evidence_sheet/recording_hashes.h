// SHA-256 of recordings on a worker thread, with the bytes done for a progress bar and a cancel flag:
// recordings can be hundreds of megabytes, which the GUI thread must not wait for.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

struct RecordingHash {
    std::string path;
    std::string sha256;  // 64 lowercase hex digits; empty when the file could not be read
    std::string error;   // why not
};

// The SHA-256 of one file, read in 1 MiB blocks; `done` grows by every block read. Stops with the
// error "cancelled" once `cancel` is set.
RecordingHash HashRecording(const std::string& path, std::atomic<uint64_t>& done,
                            const std::atomic<bool>& cancel);

// Hashes a list of files one after the other on a thread of its own, started by the constructor. The
// sizes are taken first, so TotalBytes is known at once. Join (or the destructor, which cancels first)
// ends the thread; Results are valid once Finished is true.
class RecordingHashJob {
public:
    explicit RecordingHashJob(std::vector<std::string> paths);
    ~RecordingHashJob();
    RecordingHashJob(const RecordingHashJob&) = delete;
    RecordingHashJob& operator=(const RecordingHashJob&) = delete;

    uint64_t TotalBytes() const { return total_; }
    uint64_t DoneBytes() const { return done_.load(); }
    bool Finished() const { return finished_.load(); }
    void Cancel() { cancel_ = true; }
    void Join();
    // One per path, in the order given. After Join.
    const std::vector<RecordingHash>& Results() const { return results_; }

private:
    std::vector<std::string> paths_;
    uint64_t total_ = 0;
    std::atomic<uint64_t> done_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::vector<RecordingHash> results_;
    std::thread thread_;
};

}  // namespace kestrel
