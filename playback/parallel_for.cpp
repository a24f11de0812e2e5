#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace kestrel {

WorkerPool::WorkerPool(std::size_t workers) {
    workers = std::max<std::size_t>(1, workers);
    threads_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { Run(); });
        } catch (...) {
            if (threads_.empty()) throw;  // a pool without a worker would never run a posted task
            break;
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and nothing is left to run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what the task holds goes before the lock is taken again
        lock.lock();
    }
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), kMinSharedWorkers, kMaxSharedWorkers));
    return pool;
}

namespace {

// One ForEachInParallel call. The helpers posted to the pool hold it, so a helper that starts after the
// caller returned finds no index left and touches nothing of the caller's.
struct ParallelRun {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* task = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;  // mutex held

    void Work() {
        std::size_t ran = 0;
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            (*task)(i);
            ++ran;
        }
        if (ran == 0) return;
        std::lock_guard lock(mutex);
        done += ran;
        if (done == count) finished.notify_all();
    }
};

}  // namespace

void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& task, WorkerPool& pool) {
    if (count == 0) return;
    if (count == 1) {
        task(0);
        return;
    }
    auto run = std::make_shared<ParallelRun>();
    run->count = count;
    run->task = &task;
    const std::size_t helpers = std::min(count - 1, pool.Workers());
    for (std::size_t h = 0; h < helpers; ++h) pool.Post([run] { run->Work(); });
    run->Work();
    std::unique_lock lock(run->mutex);
    run->finished.wait(lock, [&] { return run->done == count; });
}

}  // namespace kestrel
