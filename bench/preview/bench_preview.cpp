// bench-preview: on one generated recording (an hour by default), libclipview's time from cviewOpenFile
// to the first presented picture and to a usable position (the index accepted, or the library's own
// indexing reported through the callback), with and without the ".idx" file beside it, and the ffprobe
// command line reading the same file's duration in the same run as the baseline. Targets: the first
// picture under 300 ms either way; with the index, a usable position at once. Not a test: run it by hand.
//
// bench-preview [--quick] [--minutes M] [--rounds N]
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
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cview.h"
#include "index_file.h"
#include "utilities.h"

// Declared here so posix_spawnp hands this process's environment to the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs argv[0], looked up on PATH, with its standard output sent to /dev/null; returns the exit
// status, or -1 when spawning fails or the child did not exit normally.
int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers; the strings stay alive in argv for the whole call.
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
    // waitpid is retried until it reports the child, for example after an interruption by a
    // signal.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A surface that notes when its first picture arrived.
struct FirstPicture {
    std::atomic<bool> shown{false};
    Clock::time_point at{};

    // Reports the same 364 x 271 size on every call.
    static int32_t Size(void*, int32_t* width, int32_t* height) {
        *width = 364;
        *height = 271;
        return 1;
    }
    // Only the first picture is timed; later calls return at once. The time is written before
    // shown is stored, so the polling thread that sees shown read as true also sees the time.
    static void Present(void* context, const uint8_t*, int32_t, int32_t, int32_t) {
        auto* self = static_cast<FirstPicture*>(context);
        if (self->shown.load()) return;
        self->at = Clock::now();
        self->shown.store(true);
    }
};

struct Indexed {
    std::atomic<bool> done{false};
    Clock::time_point at{};
    // The int32_t argument is ignored; the time is stored before done, in the same order as in
    // Present.
    static void OnIndexed(int32_t, void* user) {
        auto* self = static_cast<Indexed*>(user);
        self->at = Clock::now();
        self->done.store(true);
    }
};

// -1 marks a value that was never measured, because the open failed or the 60 s wait ran out.
struct Round {
    double firstPictureMs = -1;
    double usableMs = -1;
};

// One open as the preview window does it: the index file when there is one, else the callback.
Round Measure(const fs::path& record, bool withIndex) {
    Round round;
    FirstPicture picture;
    Indexed indexed;
    const auto start = Clock::now();
    // A failed open returns both times as -1.
    if (cviewOpenFile(0, record.c_str()) == 0) return round;
    bool accepted = false;
    if (withIndex) {
        // The whole .idx file is read into memory; a missing file gives an empty buffer, which is
        // still passed with size 0.
        std::ifstream in(record.string() + ".idx", std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
        accepted = cviewSetRefValue(0, data.data(), static_cast<uint32_t>(data.size())) != 0;
        // With an accepted index the usable time is taken here, and it includes reading the file.
        if (accepted) round.usableMs = MsSince(start);
    }
    // The callback is set only when no index was accepted, so without the index the usable time is
    // the library's own indexing.
    if (!accepted) cviewSetFileRefCallBack(0, &Indexed::OnIndexed, &indexed);
    const CviewSurface surface{&picture, &FirstPicture::Size, &FirstPicture::Present};
    cviewPlay(0, &surface);
    // The wait is bounded, so a picture or an indexing report that never comes leaves its time at
    // -1 instead of hanging the run.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while ((!picture.shown.load() || (!accepted && !indexed.done.load())) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (picture.shown.load())
        round.firstPictureMs = std::chrono::duration<double, std::milli>(picture.at - start).count();
    if (!accepted && indexed.done.load())
        round.usableMs = std::chrono::duration<double, std::milli>(indexed.at - start).count();
    // Closed before returning, while the surface and callback contexts on this stack are still
    // alive.
    cviewCloseFile(0);
    return round;
}

// For an even count the upper middle is taken: {1, 2, 3, 4} gives 3. An empty list gives -1, and
// -1 entries sort first.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int minutes = 60;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            minutes = 5;
            rounds = 3;
        } else if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the range check below rejects.
            minutes = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench-preview [--quick] [--minutes M] [--rounds N]\n");
            return 2;
        }
    }
    // Out-of-range values end the program with status 2 and no message.
    if (minutes < 1 || minutes > 60 || rounds < 1 || rounds > 100) return 2;

    const std::string program = kestrel::ModuleFolder();
    const fs::path work = fs::temp_directory_path() / ("bench-preview-" + std::to_string(::getpid()));
    fs::create_directories(work);
    char to[16];
    // The end time: 60 minutes gives "09:00:00", 5 minutes gives "08:05:00".
    std::snprintf(to, sizeof to, "%02d:%02d:00", 8 + minutes / 60, minutes % 60);
    std::fprintf(stderr, "bench-preview: generating %d min of 352x288 H.264 at 10 pictures a second in %s\n",
                 minutes, work.c_str());
    // --file-seconds equals the whole duration, so the range is meant to come out as a single
    // recording.
    if (Run({program + "/kestrel-mkrec", "--out", (work / "archive").string(), "--channels", "1", "--from",
             "08:00:00", "--to", to, "--file-seconds", std::to_string(minutes * 60), "--size", "352x288",
             "--fps", "10", "--quiet"}) != 0)
        return 1;
    fs::path record;
    // Keeps the last regular file whose name starts with "CH".
    for (const auto& entry : fs::recursive_directory_iterator(work / "archive"))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("CH", 0) == 0)
            record = entry.path();
    if (record.empty()) return 1;

    std::vector<double> probe, noIndexFirst, noIndexUsable, indexFirst, indexUsable;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        // Only the time is used; ffprobe's exit status is ignored.
        Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
             record.string()});
        probe.push_back(MsSince(start));
        // Removing the index makes the next measurement run without it; the index is rebuilt after
        // that for the measurement with it, in every round.
        fs::remove(record.string() + ".idx");
        const Round without = Measure(record, false);
        noIndexFirst.push_back(without.firstPictureMs);
        noIndexUsable.push_back(without.usableMs);
        std::vector<vidcore::IndexEntry> entries;
        std::atomic<bool> cancelled{false};
        // The cancel flag is never set, so key-frame collection always runs to the end.
        if (!vidcore::collectKeyFrames(record.string(), entries, cancelled) ||
            !vidcore::writeIndexFile(record.string() + ".idx", entries))
            return 1;
        const Round with = Measure(record, true);
        indexFirst.push_back(with.firstPictureMs);
        indexUsable.push_back(with.usableMs);
    }
    std::printf("bench-preview: %d min recording, %.1f MB, median of %d rounds\n", minutes,
                static_cast<double>(fs::file_size(record)) / 1e6, rounds);
    std::printf("  ffprobe duration (baseline)         %8.1f ms\n", Median(probe));
    std::printf("  without index: first picture        %8.1f ms  (target < 300 ms)\n", Median(noIndexFirst));
    std::printf("  without index: usable position      %8.1f ms  (%.2f x ffprobe)\n", Median(noIndexUsable),
                Median(noIndexUsable) / Median(probe));
    std::printf("  with index:    first picture        %8.1f ms  (target < 300 ms)\n", Median(indexFirst));
    std::printf("  with index:    usable position      %8.1f ms  (target: at once)\n", Median(indexUsable));
    // Both medians must also be at least 0, so rounds that never showed a picture (-1) cannot
    // count as a met target.
    const bool met = Median(noIndexFirst) >= 0 && Median(noIndexFirst) < 300 && Median(indexFirst) >= 0 &&
                     Median(indexFirst) < 300;
    std::printf("  first-picture target %s\n", met ? "met" : "MISSED");
    fs::remove_all(work);
    return 0;
}
