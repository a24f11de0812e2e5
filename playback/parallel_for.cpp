#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kestrel {

void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    };
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (std::size_t h = 1; h < std::min(count, processors); ++h) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;  // no thread: the calling thread does the rest
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace kestrel
