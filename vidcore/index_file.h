// Key-frame index files beside record files, built on worker threads.
//
// Format (little-endian): "KIDX", uint32 version 1, uint32 entry count, uint32 reserved 0, then per key
// frame: uint64 byte position in the record file (UINT64_MAX when unknown), uint32 time in milliseconds
// from the start of the file, uint32 flags (0).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;

namespace vidcore {

// Longest index data a reader accepts: the header and one million key frames.
inline constexpr std::size_t kMaxIndexBytes = 16 + 16 * std::size_t{1'000'000};

struct IndexEntry {
    uint64_t position = 0;
    uint32_t timeMs = 0;
};

// Reads the key frames of a record file: from the container's own index where it has one, else by
// reading its packets. `cancelled` is polled between packets. False when the file cannot be read.
bool collectKeyFrames(const std::string& recordPath, std::vector<IndexEntry>& entries,
                      const std::atomic<bool>& cancelled);

// The key frames of an opened record file (the caller chose how to open it); as collectKeyFrames.
bool CollectOpenedKeyFrames(AVFormatContext* format, std::vector<IndexEntry>& entries,
                            const std::atomic<bool>& cancelled);

// Checks index data before anything uses it and returns its entries: the magic and version 1, at most
// kMaxIndexBytes, the entry count matching the length exactly, at least one entry, every known position
// (UINT64_MAX marks an unknown one) inside a record file of `recordSize` bytes and the times never going
// back. False, with `entries` empty, for anything else.
bool ParseIndexData(const uint8_t* data, std::size_t size, uint64_t recordSize,
                    std::vector<IndexEntry>& entries);

// Writes the index through a fresh temporary file (O_EXCL | O_NOFOLLOW) renamed into place without
// replacing an index that appeared meanwhile. False when the folder cannot be written.
bool writeIndexFile(const std::string& indexPath, const std::vector<IndexEntry>& entries);

// Starts building on a worker thread; false when the record is not a readable file.
bool startIndexBuild(const std::string& recordPath, const std::string& indexPath);

// Stops the workers that still run and joins every worker.
void stopIndexBuilds();

// Joins every worker after it has finished its build.
void waitIndexBuilds();

}  // namespace vidcore
