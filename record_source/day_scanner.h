// Enumerating a day's records through the plug-in, on the calling thread or on a worker thread of its
// own, so that the user-interface thread keeps handling events while a day with many files is read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "record_rules.h"

namespace kestrel {

class PpiTable;

// One day to enumerate: the month's record mask first when asked for, then the day of each channel.
struct DayScanRequest {
    uint64_t serial = 0;  // the requester's; every report of this request carries it
    uint16_t year = 0, month = 0, day = 0;
    std::optional<uint16_t> daysInMonth;  // set: ask PPI_GetMonthRecord first
    std::vector<int32_t> channels;        // channel numbers, enumerated in this order
};

// What a scan reports, in this order: the month mask (when asked for), then for each channel its start
// and its records (the ones AcceptDayRecord keeps, in the plug-in's order), then the end. A scan that is
// stopped reports nothing more: neither the records of the channel it was in nor its end.
struct DayScanReport {
    enum class Kind { None, MonthMask, ChannelStarted, ChannelListed, Finished };
    Kind kind = Kind::None;
    uint64_t serial = 0;
    std::size_t channel = 0;  // index into DayScanRequest::channels
    uint32_t monthMask = 0;
    std::vector<DayRecordEntry> entries;
};

// Runs `request` on the calling thread, handing each report to `report` as it is made. `stopped` is
// asked between plug-in calls and by every record callback (which then tells the plug-in to stop).
void RunDayScan(const PpiTable& table, const DayScanRequest& request,
                const std::function<void(DayScanReport)>& report, const std::function<bool()>& stopped);

// One worker thread that runs one request at a time. Plug-in calls go through the table (under its
// shared lock, as the frame reads do) and never overlap each other: a request waits until the one
// before it has left the plug-in. Reports wait in a mailbox; `wake` is called from the worker when the
// mailbox gets reports while none were waiting, and must only post to the thread that takes them (it
// must never wait for that thread).
class DayScanner {
public:
    DayScanner(const PpiTable& table, std::function<void()> wake);
    // Stops the running request and joins the worker.
    ~DayScanner();
    DayScanner(const DayScanner&) = delete;
    DayScanner& operator=(const DayScanner&) = delete;

    // Replaces any queued or running request (which stops at its next plug-in callback or between its
    // calls, its reports still waiting are dropped) and returns at once.
    void Start(DayScanRequest request);
    // Stops any queued or running request and returns once the worker is outside the plug-in and will
    // report nothing more.
    void Cancel();
    // The reports made since the last call, oldest first (on the thread that `wake` posts to).
    std::vector<DayScanReport> TakeReports();

private:
    struct Job {
        DayScanRequest request;
        uint64_t generation = 0;
    };

    void Work();
    void Report(uint64_t generation, DayScanReport report);

    const PpiTable& table_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Job> queued_;
    bool running_ = false;  // a job is inside RunDayScan
    bool stopping_ = false;
    std::vector<DayScanReport> reports_;
    // Bumped by every Start and Cancel: a running job whose generation is behind stops.
    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> wakePending_{false};
    std::thread worker_;
};

}  // namespace kestrel
