// bench-export: libmp4toavi's conversion speed in MB of source per second against the ffmpeg command
// line remuxing the same files in the same run (`ffmpeg -i SOURCE -c:v copy -c:a pcm_s16le OUT.avi`, the
// independent baseline), the trailer's writing speed against one plain read of the same files, and the
// frames per second of the HEVC re-encode. Targets: conversion >= 0.8 x the remux, watermark >= 0.8 x
// the read, and `clipexport --batch` over the same day (search, conversion, trailers, a process of its
// own) against the converter and trailer steps of this process. Not a test: run it by hand (it
// generates 9 x 10 minutes of 704 x 576 video first).
//
// bench-export [--quick] [--channels N] [--minutes M]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mp4toavi.h"
#include "utilities.h"
#include "watermark.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program to its end with its output discarded; its exit code.
int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<fs::path> Recordings(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("CH", 0) == 0)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool Convert(const fs::path& source, const fs::path& target) {
    Mp4ToAviStatus* status = mp4toaviOpen(source.c_str(), target.c_str(), 0, 0, 0);
    if (status == nullptr) return false;
    while (std::atomic_ref<std::uint32_t>(status->running).load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool ok = std::atomic_ref<std::uint32_t>(status->result).load() == MP4TOAVI_RESULT_OK;
    mp4toaviClose(status);
    return ok;
}

std::uint64_t ReadOnce(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += static_cast<std::uint64_t>(got);
    ::close(fd);
    return total;
}

std::uint64_t Bytes(const std::vector<fs::path>& files) {
    std::uint64_t total = 0;
    for (const auto& f : files) total += fs::file_size(f);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int channels = 9;
    int minutes = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            channels = 3;
            minutes = 1;
        } else if (std::strcmp(argv[i], "--channels") == 0 && i + 1 < argc) {
            channels = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
            minutes = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench-export [--quick] [--channels N] [--minutes M]\n");
            return 2;
        }
    }
    if (channels < 1 || channels > 63 || minutes < 1 || minutes > 60) return 2;

    const std::string program = kestrel::ModuleFolder();
    const fs::path work = fs::temp_directory_path() / ("bench-export-" + std::to_string(::getpid()));
    fs::create_directories(work / "out");
    fs::create_directories(work / "remux");
    char to[16];
    std::snprintf(to, sizeof to, "%02d:%02d:00", 8 + minutes / 60, minutes % 60);
    std::fprintf(stderr, "bench-export: generating %d x %d min of 704x576 H.264/AAC in %s\n", channels,
                 minutes, work.c_str());
    if (Run({program + "/kestrel-mkrec", "--out", (work / "h264").string(), "--channels",
             std::to_string(channels), "--from", "08:00:00", "--to", to, "--file-seconds",
             std::to_string(minutes * 60), "--audio", "--quiet"}) != 0)
        return 1;
    const std::vector<fs::path> sources = Recordings(work / "h264");
    const double sourceMb = static_cast<double>(Bytes(sources)) / 1e6;

    // The baseline first, then the converter: both read warm files.
    for (const auto& s : sources) ReadOnce(s);
    auto start = Clock::now();
    for (const auto& s : sources)
        Run({"ffmpeg", "-v", "error", "-y", "-i", s.string(), "-c:v", "copy", "-c:a", "pcm_s16le",
             (work / "remux" / (s.stem().string() + ".avi")).string()});
    const double remuxSeconds = SecondsSince(start);
    start = Clock::now();
    std::vector<fs::path> converted;
    for (const auto& s : sources) {
        converted.push_back(work / "out" / (s.stem().string() + ".avi"));
        if (!Convert(s, converted.back()))
            std::fprintf(stderr, "bench-export: %s did not convert\n", s.c_str());
    }
    const double convertSeconds = SecondsSince(start);

    const double aviMb = static_cast<double>(Bytes(converted)) / 1e6;
    start = Clock::now();
    for (const auto& c : converted) ReadOnce(c);
    const double readSeconds = SecondsSince(start);
    start = Clock::now();
    for (const auto& c : converted) kestrel::export_tool::WriteWatermark(c.string());
    const double watermarkSeconds = SecondsSince(start);

    // The whole batch command line over the same day: converter and trailer of every file, through the
    // disk plug-in's search, in a process of its own.
    fs::create_directories(work / "batch");
    setenv("XDG_DATA_HOME", (work / "data").c_str(),
           1);  // the package's signing key stays in the work folder
    start = Clock::now();
    const int batchCode =
        Run({program + "/clipexport", "--batch", "/lib", "ppiRecordDisk", "/par", (work / "h264").string(),
             "--channel", "all", "--day", "2026-12-16", "--out", (work / "batch").string()});
    const double batchSeconds = SecondsSince(start);
    if (batchCode != 0) std::fprintf(stderr, "bench-export: clipexport --batch ended with %d\n", batchCode);

    // The HEVC re-encode: one channel of 30 s.
    Run({program + "/kestrel-mkrec", "--out", (work / "hevc").string(), "--channels", "1", "--from",
         "08:00:00", "--to", "08:00:30", "--file-seconds", "30", "--codec", "hevc", "--container", "mkv",
         "--quiet"});
    const std::vector<fs::path> hevc = Recordings(work / "hevc");
    start = Clock::now();
    const bool hevcOk = !hevc.empty() && Convert(hevc.front(), work / "hevc.avi");
    const double hevcFps = hevcOk ? 30 * 25 / SecondsSince(start) : 0;

    const double convertRate = sourceMb / convertSeconds;
    const double remuxRate = sourceMb / remuxSeconds;
    const double watermarkRate = aviMb / watermarkSeconds;
    const double readRate = aviMb / readSeconds;
    std::printf("source %.1f MB in %zu files: converter %.1f MB/s, ffmpeg remux %.1f MB/s\n", sourceMb,
                sources.size(), convertRate, remuxRate);
    std::printf("trailer on %.1f MB: %.1f MB/s, one plain read %.1f MB/s\n", aviMb, watermarkRate, readRate);
    std::printf("HEVC re-encode at 704x576: %.1f frames/s\n", hevcFps);
    const double stepsRate = sourceMb / (convertSeconds + watermarkSeconds);
    const double batchRate = sourceMb / batchSeconds;
    std::printf("clipexport --batch: %.1f MB/s, the converter and trailer steps alone %.1f MB/s\n", batchRate,
                stepsRate);
    std::printf("RESULT batch_ratio=%.3f batch_mb_s=%.1f\n", batchRate / stepsRate, batchRate);
    std::printf(
        "RESULT convert_ratio=%.3f%s watermark_ratio=%.3f%s convert_mb_s=%.1f remux_mb_s=%.1f "
        "watermark_mb_s=%.1f read_mb_s=%.1f hevc_fps=%.1f\n",
        convertRate / remuxRate, convertRate / remuxRate >= 0.8 ? "" : "(below 0.8)",
        watermarkRate / readRate, watermarkRate / readRate >= 0.8 ? "" : "(below 0.8)", convertRate,
        remuxRate, watermarkRate, readRate, hevcFps);
    std::error_code error;
    fs::remove_all(work, error);
    return 0;
}
