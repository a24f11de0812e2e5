// Runs independent tasks side by side on a few persistent worker threads: what a seek of every bound
// pane needs (opening a recording and seeking in it costs each pane a few milliseconds of the plug-in's
// and the decoder's work), and what serves the panes' scrub seeks. A click must not start a thread per
// pane: the workers are started once and wait for work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

class WorkerPool {
public:
    // The shared pool's size: the processors, at least 2 and at most 4.
    static constexpr std::size_t kMinSharedWorkers = 2;
    static constexpr std::size_t kMaxSharedWorkers = 4;

    // Starts `workers` threads (at least one).
    explicit WorkerPool(std::size_t workers);
    // Runs the tasks still queued, then ends and joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; the workers take tasks in the order they were posted. Tasks must not throw. Any
    // thread, also a worker.
    void Post(std::function<void()> task);
    std::size_t Workers() const { return threads_.size(); }

    // The process's pool, started at the first use.
    static WorkerPool& Shared();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Calls task(0) .. task(count - 1), each once, on the calling thread and on the workers of `pool` that
// are free; returns when every call has returned. The calling thread takes tasks too, so the calls finish
// also while every worker is busy elsewhere (or when called from a worker). Tasks must not throw.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& task,
                       WorkerPool& pool = WorkerPool::Shared());

}  // namespace kestrel
