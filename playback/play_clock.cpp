/*
 * Supplies the real clock behind decode-channel pacing. The tick comes from the decoder library,
 * and Sleep waits on the channel's condition variable until the time passes or the predicate turns
 * true. The processor-wait figure is read from the calling thread's scheduler statistics in
 * procfs.
 */
#include "play_clock.h"

#include <dplay.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace kestrel {

uint32_t SystemPlayClock::TickMs() { return dplayTickGet(); }

void SystemPlayClock::Sleep(uint32_t waitMs, std::unique_lock<std::mutex>& lock,
                            std::condition_variable& wake, const std::function<bool()>& interrupted) {
    wake.wait_for(lock, std::chrono::milliseconds(waitMs), interrupted);
}

namespace {

// The thread's schedstat file, open for the thread's life.
class SchedStatFile {
public:
    SchedStatFile() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~SchedStatFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    SchedStatFile(const SchedStatFile&) = delete;
    SchedStatFile& operator=(const SchedStatFile&) = delete;

    // "run-time-ns run-delay-ns timeslices": the second field, in microseconds.
    uint64_t RunDelayUs() const {
        if (fd_ < 0) return 0;
        char text[96];
        // Reading at offset 0 rereads the current figures on each call without reopening the file.
        // At most 95 bytes are read, which leaves room for the terminator.
        const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
        if (got <= 0) return 0;
        text[got] = '\0';
        char* end = nullptr;
        std::strtoull(text, &end, 10);
        if (end == text) return 0;
        // The first field is parsed only to find where the second begins. For example, "812000
        // 4567000 9" gives 4567000 ns, which is 4567 µs.
        return std::strtoull(end, nullptr, 10) / 1000;
    }

private:
    int fd_;
};

}  // namespace

uint64_t SystemPlayClock::WaitedForProcessorUs() {
    // Each thread opens its own descriptor on its first call and closes it at thread exit. This is
    // needed because the path resolves to the thread that opens it.
    thread_local const SchedStatFile file;
    return file.RunDelayUs();
}

}  // namespace kestrel
