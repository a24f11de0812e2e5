// One recording converted into one AVI file on a thread of its own: the engine of libmp4toavi.so.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "mp4toavi.h"

namespace kestrel::converter {

// The AVI's trailer states the covered length in 32 bits, after padding to 4 bytes: the converter
// stops before its estimate of the finished file passes this.
inline constexpr std::uint64_t kAviOutputLimit = 0xFFFFFFFFull - 256 - 3;

struct ConversionOptions {
    std::uint64_t outputLimitBytes = kAviOutputLimit;
};

class Converter;

class Conversion {
public:
    // Null when the conversion cannot start; nothing is left at the destination then.
    static std::unique_ptr<Conversion> Start(const std::string& source, const std::string& destination,
                                             const ConversionOptions& options = {});
    ~Conversion();  // stops and joins the thread
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    Mp4ToAviStatus* Status() { return &status_; }
    // Asks the thread to end after the packet in hand, waits for it: the AVI is then finished and closed.
    void Stop();

private:
    Conversion() = default;
    void Run();

    Mp4ToAviStatus status_{};
    std::unique_ptr<Converter> converter_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Atomic access to the record's plain fields.
inline void StoreField(std::uint32_t& field, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(field).store(value, std::memory_order_release);
}
inline std::uint32_t LoadField(std::uint32_t& field) {
    return std::atomic_ref<std::uint32_t>(field).load(std::memory_order_acquire);
}

}  // namespace kestrel::converter
