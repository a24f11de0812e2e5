// The persistent workers behind the seeks of every bound pane: every index runs once per call, on the
// calling thread and a fixed few workers (no thread started per call), also while the workers are busy
// elsewhere, and a pool runs what was posted before it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "parallel_for.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, ForEachRunsEveryIndexOnceOnAFixedSetOfThreads) {
    WorkerPool pool(3);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    // No task, one (on the caller alone), fewer than the workers, the 4 x 4 and 5 x 5 layouts, many.
    for (const std::size_t count : std::initializer_list<std::size_t>{0, 1, 2, 16, 25, 25, 100}) {
        std::vector<std::atomic<int>> calls(count);
        ForEachInParallel(
            count,
            [&](std::size_t i) {
                const int now = ++running;
                int seen = mostAtOnce.load();
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                }
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                std::this_thread::sleep_for(1ms);  // a pane's seek
                ++calls[i];
                --running;
            },
            pool);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << count << " tasks, " << i;
    }
    EXPECT_LE(threads.size(), 1u + pool.Workers()) << "the caller and the pool's workers, whatever the calls";
    EXPECT_LE(mostAtOnce.load(), 1 + int(pool.Workers()));
}

// Every worker held by other work (a pane's scrub seek): the caller runs the tasks itself and returns.
TEST(WorkerPool, ForEachFinishesWhileEveryWorkerIsBusy) {
    WorkerPool pool(2);
    std::mutex gate;
    std::unique_lock hold(gate);
    for (std::size_t w = 0; w < pool.Workers(); ++w) pool.Post([&] { std::lock_guard wait(gate); });
    std::vector<int> calls(10, 0);
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    ForEachInParallel(
        calls.size(),
        [&](std::size_t i) {
            ++calls[i];
            onCaller = onCaller && std::this_thread::get_id() == caller;
        },
        pool);
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(calls, std::vector<int>(10, 1));
    hold.unlock();
}

TEST(WorkerPool, RunsWhatWasPostedBeforeItEnds) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 50; ++i) pool.Post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
    EXPECT_GE(WorkerPool::Shared().Workers(), WorkerPool::kMinSharedWorkers);
    EXPECT_LE(WorkerPool::Shared().Workers(), WorkerPool::kMaxSharedWorkers);
}

}  // namespace
}  // namespace kestrel
