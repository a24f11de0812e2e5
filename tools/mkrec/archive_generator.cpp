/*
 * Writes a planned archive to disk. All folders are created first, on the calling thread, and the
 * files are then encoded by a pool of workers. Each worker takes the next file index from a shared
 * atomic counter. It updates the shared progress totals and calls the progress callback under one
 * mutex. A shared failure flag makes every worker stop taking new files once any file fails. Only
 * the first failure's message is kept in error.
 */
#include "archive_generator.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "picture.h"
#include "recording_writer.h"

namespace mkrec {

bool generateArchive(const ArchiveOptions& options,
                     const std::function<void(const GenerationProgress&)>& progress, std::string& error) {
    const std::vector<RecordingFile> files = planArchive(options);
    const EncoderSettings settings = encoderSettingsOf(options);
    const std::optional<int64_t> motionFrom = motionWindowSecond(options);

    // Folders are created before any worker starts, so the workers only write files. A folder that
    // cannot be created ends generation before anything is encoded.
    for (const RecordingFile& file : files) {
        const std::filesystem::path folder =
            (std::filesystem::path(options.outDir) / file.relativePath).parent_path();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = "cannot create " + folder.string() + ": " + ec.message();
            return false;
        }
    }

    GenerationProgress state;
    state.files = files.size();
    for (const RecordingFile& file : files) state.seconds += file.durationSeconds;

    std::atomic<size_t> nextFile{0};
    std::atomic<bool> failed{false};
    std::mutex stateMutex;
    const auto worker = [&] {
        // Each increment of nextFile hands out one index to exactly one worker. An index at or
        // past the end, or a set failure flag, ends the loop.
        for (size_t i = nextFile++; i < files.size() && !failed; i = nextFile++) {
            const RecordingFile& file = files[i];
            const std::string path = (std::filesystem::path(options.outDir) / file.relativePath).string();
            std::string fileError;
            // Built per file: a few milliseconds against seconds of encoding, and memory stays at one
            // picture per worker whatever the number of channels.
            const PictureSynthesizer synthesizer(options.width, options.height, options.fps, file.channel);
            const bool ok = writeRecording(path, settings, file, synthesizer, motionFrom, fileError);
            std::lock_guard lock(stateMutex);
            if (!ok) {
                // exchange returns the previous flag, so only the worker that sets it first writes
                // error.
                if (!failed.exchange(true)) error = path + ": " + fileError;
                return;
            }
            ++state.filesDone;
            state.secondsDone += file.durationSeconds;
            if (progress) progress(state);
        }
    };

    // The worker count is the requested job count, capped at the number of files and never below
    // 1. The calling thread runs one worker itself, so the pool starts threads - 1 more.
    const int threads = std::max(1, std::min(options.jobs, static_cast<int>(files.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool) thread.join();
    return !failed;
}

}  // namespace mkrec
