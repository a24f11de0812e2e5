/*
 * Lists one day's recordings channel by channel on a worker thread. Start queues a request under a
 * new generation number; Work takes it and runs RunDayScan. RunDayScan stops as soon as the
 * generation moves on, and Report drops any report whose generation is stale, so Start and Cancel
 * supersede a running scan. Reports collect in reports_, and wake_ is called once per batch until
 * TakeReports collects them. A scan reports the month mask first when asked for it, then each
 * channel's start and listing, then Finished.
 */
#include "day_scanner.h"

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <new>

#include "ppi_table.h"

namespace kestrel {
namespace {

struct DayListing {
    const DayScanRequest* request = nullptr;
    const std::function<bool()>* stopped = nullptr;
    std::vector<DayRecordEntry> entries;
    DayRecordCalls calls;
    int32_t channel = 0;
};

// Called by EnumDayRecord once per recording. It returns 1 to ask for more and 0 to end the
// listing. The Capped case logs the cut once and ends the listing.
int32_t ListDayRecord(void* context, uint32_t recordType, const char* path, SystemTime* begin,
                      SystemTime* end) {
    auto* listing = static_cast<DayListing*>(context);
    switch (listing->calls.Next()) {
        case DayRecordCalls::Call::Take:
            break;
        case DayRecordCalls::Call::Capped:
            std::fprintf(stderr, "%s: stopped the day listing of channel %d after %zu records\n",
                         program_invocation_short_name, static_cast<int>(listing->channel),
                         kDayRecordCallsMax);
            return 0;
        case DayRecordCalls::Call::Ignore:
            return 0;
    }
    const DayScanRequest& request = *listing->request;
    try {
        std::optional<DayRecordEntry> entry =
            AcceptDayRecord(request.year, request.month, request.day, recordType, path, begin, end);
        if (entry) listing->entries.push_back(std::move(*entry));
    } catch (const std::bad_alloc&) {
        // The recording is not listed; the enumeration goes on.
    }
    // A stop seen here ends the channel's enumeration at once rather than after its last record.
    if (!(*listing->stopped)()) return 1;
    listing->calls.Tell();
    return 0;
}

}  // namespace

void RunDayScan(const PpiTable& table, const DayScanRequest& request,
                const std::function<void(DayScanReport)>& report, const std::function<bool()>& stopped) {
    using Kind = DayScanReport::Kind;
    // The month mask is read only when the request gives the month's day count.
    if (request.daysInMonth) {
        const uint32_t mask = SaneMonthMask(
            table.GetMonthRecord(request.year, request.month, *request.daysInMonth), *request.daysInMonth);
        if (stopped()) return;
        report(DayScanReport{Kind::MonthMask, request.serial, 0, mask, {}});
    }
    for (std::size_t i = 0; i < request.channels.size(); ++i) {
        if (stopped()) return;
        report(DayScanReport{Kind::ChannelStarted, request.serial, i, 0, {}});
        DayListing listing{&request, &stopped, {}, {}, request.channels[i]};
        table.EnumDayRecord(request.channels[i], request.year, request.month, request.day, &ListDayRecord,
                            &listing);
        // A channel stopped part-way is not reported: half a day must never pass for the whole one.
        if (stopped()) return;
        report(DayScanReport{Kind::ChannelListed, request.serial, i, 0, std::move(listing.entries)});
    }
    if (stopped()) return;
    report(DayScanReport{Kind::Finished, request.serial, 0, 0, {}});
}

DayScanner::DayScanner(const PpiTable& table, std::function<void()> wake)
    : table_(table), wake_(std::move(wake)) {
    worker_ = std::thread([this] { Work(); });
}

// Bumping the generation makes a running scan stop at its next check, so the join does not wait
// for the whole scan.
DayScanner::~DayScanner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.reset();
        ++generation_;
    }
    changed_.notify_all();
    worker_.join();
}

void DayScanner::Start(DayScanRequest request) {
    {
        std::lock_guard lock(mutex_);
        const uint64_t generation = ++generation_;
        queued_ = Job{std::move(request), generation};
        reports_.clear();
    }
    changed_.notify_all();
}

// Returns only once no scan is running, so the table is no longer being read when this returns.
void DayScanner::Cancel() {
    std::unique_lock lock(mutex_);
    queued_.reset();
    ++generation_;
    reports_.clear();
    changed_.wait(lock, [this] { return !running_; });
}

std::vector<DayScanReport> DayScanner::TakeReports() {
    // Cleared first: a report made after the swap wakes the taker again.
    wakePending_ = false;
    std::vector<DayScanReport> taken;
    std::lock_guard lock(mutex_);
    taken.swap(reports_);
    return taken;
}

// The job is moved out before the lock is released, so a Start during the scan queues the next
// job; only the newest queued job survives.
void DayScanner::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || queued_.has_value(); });
        if (stopping_) return;
        const Job job = std::move(*queued_);
        queued_.reset();
        running_ = true;
        lock.unlock();
        RunDayScan(
            table_, job.request,
            [this, &job](DayScanReport report) { Report(job.generation, std::move(report)); },
            [this, &job] { return generation_.load() != job.generation; });
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

void DayScanner::Report(uint64_t generation, DayScanReport report) {
    {
        std::lock_guard lock(mutex_);
        // Start and Cancel move the generation on under this lock: nothing stale gets in after them.
        if (generation != generation_.load()) return;
        reports_.push_back(std::move(report));
    }
    // The exchange makes only the first report after a TakeReports call wake_; later ones join the
    // same batch.
    if (!wakePending_.exchange(true) && wake_) wake_();
}

}  // namespace kestrel
