// kestrel-mkrec: writes a deterministic archive of sample recordings for the disk plug-in.
#include "archive_plan.h"
#include "picture.h"
#include "recording_writer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr const char* kProgram = "kestrel-mkrec";

int run(const mkrec::ArchiveOptions& options) {
    const std::vector<mkrec::RecordingFile> files = mkrec::planArchive(options);
    const mkrec::EncoderSettings settings = mkrec::encoderSettingsOf(options);
    const std::optional<int64_t> motionFrom = mkrec::motionWindowSecond(options);

    std::error_code ec;
    for (const mkrec::RecordingFile& file : files) {
        const std::filesystem::path folder = std::filesystem::path(options.outDir) / file.relativePath;
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", kProgram, folder.parent_path().c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    std::vector<mkrec::PictureSynthesizer> synthesizers;
    synthesizers.reserve(static_cast<size_t>(options.channels));
    for (int channel = 1; channel <= options.channels; ++channel)
        synthesizers.emplace_back(options.width, options.height, options.fps, channel);

    int64_t totalSeconds = 0;
    for (const mkrec::RecordingFile& file : files)
        totalSeconds += file.durationSeconds;

    std::atomic<size_t> nextFile{0};
    std::atomic<bool> failed{false};
    std::mutex reportMutex;
    std::string firstError;
    size_t filesDone = 0;
    int64_t secondsDone = 0;
    const auto started = std::chrono::steady_clock::now();
    auto lastReport = started;

    const auto worker = [&] {
        for (size_t i = nextFile++; i < files.size() && !failed; i = nextFile++) {
            const mkrec::RecordingFile& file = files[i];
            const std::string path = (std::filesystem::path(options.outDir) / file.relativePath).string();
            std::string error;
            const bool ok = mkrec::writeRecording(path, settings, file,
                                                  synthesizers[static_cast<size_t>(file.channel - 1)], motionFrom,
                                                  error);
            std::lock_guard lock(reportMutex);
            if (!ok) {
                if (!failed.exchange(true))
                    firstError = path + ": " + error;
                return;
            }
            ++filesDone;
            secondsDone += file.durationSeconds;
            const auto now = std::chrono::steady_clock::now();
            if (!options.quiet && (now - lastReport > std::chrono::seconds(1) || filesDone == files.size())) {
                lastReport = now;
                const double elapsed = std::chrono::duration<double>(now - started).count();
                std::fprintf(stderr, "%s: %zu/%zu files, %lld/%lld s of video, %.1f s\n", kProgram, filesDone,
                             files.size(), static_cast<long long>(secondsDone), static_cast<long long>(totalSeconds),
                             elapsed);
            }
        }
    };

    const int threads = std::max(1, std::min<int>(options.jobs, static_cast<int>(files.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool)
        thread.join();

    if (failed) {
        std::fprintf(stderr, "%s: %s\n", kProgram, firstError.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    mkrec::ArchiveOptions options;
    std::string error;
    switch (mkrec::parseArguments(argc, argv, options, error)) {
    case mkrec::ParseResult::Help:
        std::fputs(mkrec::usageText(kProgram).c_str(), stdout);
        return 0;
    case mkrec::ParseResult::Error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.c_str(), kProgram);
        return 2;
    case mkrec::ParseResult::Ok: break;
    }
    av_log_set_level(AV_LOG_ERROR);
    return run(options);
}
