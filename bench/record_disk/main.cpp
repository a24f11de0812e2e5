// bench-record_disk: listing speed of the disk plug-in on a large archive.
//
// Builds 32 channels x 31 days x 48 files a day as hard links to one short generated recording, then
// times, through the loaded plug-in: PPI_Open; one PPI_GetMonthRecord plus PPI_EnumDayRecord for all 32
// channels of one day, first with an empty catalogue (every duration measured), then after reopening
// with the catalogue filled, then warm. The baseline is listing the archive's file names alone.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ppi.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 32;
constexpr int kDays = 31;
constexpr int kFilesPerDay = 48;
// pass=1 in the RESULT line needs the best warm listing under this time and every count correct.
constexpr double kTargetMs = 50.0;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads /proc/self/exe, so kestrel-mkrec and the plug-in are looked up beside this executable, not
// in the working folder.
fs::path programFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// True only when the child started, exited normally and returned 0; an empty argv is false.
bool run(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const kestrel::process::SpawnResult started =
        kestrel::process::Spawn(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (!started) return false;
    const std::optional<int> status = kestrel::process::WaitForChild(started.pid);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The baseline: every file name of the tree, nothing else.
size_t listNames(const std::string& folder) {
    size_t count = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // An entry whose type the file system does not report (DT_UNKNOWN) is counted as a file,
        // not descended into.
        if (entry->d_type == DT_DIR)
            count += listNames(folder + "/" + name);
        else
            ++count;
    }
    closedir(dir);
    return count;
}

struct Plugin {
    void* handle = nullptr;
    PPI_Open_t open = nullptr;
    PPI_Close_t close = nullptr;
    PPI_GetMonthRecord_t month = nullptr;
    PPI_EnumDayRecord_t day = nullptr;
};

// Adds one to the int behind context for each recording listed, and returns 1 every time.
int32_t countRecord(void* context, uint32_t, const char*, SystemTime*, SystemTime*) {
    ++*static_cast<int*>(context);
    return 1;
}

// One month mask and the whole day of every channel; the number of recordings listed.
int monthAndDay(const Plugin& plugin) {
    // A failed month query gives -1, which never equals the expected count, so the run fails.
    if (plugin.month(2026, 12, 31) == 0) return -1;
    int records = 0;
    // All channels add into one counter; a full day is expected to give 32 x 48 = 1536.
    for (int channel = 1; channel <= kChannels; ++channel)
        plugin.day(channel, 2026, 12, 16, countRecord, &records);
    return records;
}

}  // namespace

int main() {
    const fs::path bin = programFolder();
    // mkdtemp replaces the X's in place, so pattern then holds the path of the folder it made.
    char pattern[] = "/tmp/bench-record-disk-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    const fs::path archive = work / "archive";
    // Set before the generator runs or the plug-in loads, so each run starts with an empty cache
    // folder of its own, and that folder is removed along with work.
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);

    std::printf("generating %d x %d x %d recordings...\n", kChannels, kDays, kFilesPerDay);
    // One short 96 x 64 recording of 2 seconds is enough, since every archive file is a link to
    // it.
    if (!run({(bin / "kestrel-mkrec").string(), "--out", (work / "source").string(), "--quiet", "--channels",
              "1", "--from", "08:00:00", "--to", "08:00:02", "--file-seconds", "2", "--size", "96x64",
              "--fps", "5"})) {
        std::fprintf(stderr, "bench-record_disk: kestrel-mkrec failed\n");
        return 1;
    }
    fs::path recording;
    for (const auto& entry : fs::recursive_directory_iterator(work / "source"))
        if (entry.is_regular_file()) recording = entry.path();
    for (int c = 1; c <= kChannels; ++c) {
        for (int d = 1; d <= kDays; ++d) {
            char folder[64];
            std::snprintf(folder, sizeof folder, "CH%02d/202612%02d", c, d);
            fs::create_directories(archive / folder);
            for (int f = 0; f < kFilesPerDay; ++f) {
                char name[64];
                // File f starts at hour f / 2 and minute 0 or 30: f = 0 gives 000000, f = 1 gives
                // 003000, f = 47 gives 233000.
                std::snprintf(name, sizeof name, "CH%02d_202612%02d_%02d%02d00.mp4", c, d, f / 2, f % 2 * 30);
                // Hard links share one file's data, so all 47616 names take almost no extra space.
                fs::create_hard_link(recording, archive / folder / name);
            }
        }
    }

    Plugin plugin;
    // RTLD_NOW resolves every symbol at load, so a missing dependency shows here through dlerror,
    // not later during a timed call.
    plugin.handle = dlopen((bin / "libppiRecordDisk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.handle) {
        std::fprintf(stderr, "bench-record_disk: %s\n", dlerror());
        return 1;
    }
    plugin.open = reinterpret_cast<PPI_Open_t>(dlsym(plugin.handle, "PPI_Open"));
    plugin.close = reinterpret_cast<PPI_Close_t>(dlsym(plugin.handle, "PPI_Close"));
    plugin.month = reinterpret_cast<PPI_GetMonthRecord_t>(dlsym(plugin.handle, "PPI_GetMonthRecord"));
    plugin.day = reinterpret_cast<PPI_EnumDayRecord_t>(dlsym(plugin.handle, "PPI_EnumDayRecord"));

    // This first, untimed listing warms the folder cache, so neither the baseline nor PPI_Open
    // pays for the first reads.
    listNames(archive);  // warm the folder cache for both sides
    auto start = Clock::now();
    const size_t names = listNames(archive);
    const double listMs = msSince(start);

    start = Clock::now();
    const int opened = plugin.open(archive.c_str());
    const double openMs = msSince(start);

    start = Clock::now();
    const int firstRecords = monthAndDay(plugin);
    const double firstMs = msSince(start);

    // Reopening keeps what the first listing stored, so the next pass times the listing from the
    // filled catalogue.
    plugin.close();
    plugin.open(archive.c_str());
    start = Clock::now();
    const int catalogueRecords = monthAndDay(plugin);
    const double catalogueMs = msSince(start);

    // Starts high so the first run sets it; the best of five runs is kept.
    double warmMs = 1e9;
    int warmRecords = 0;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        warmRecords = monthAndDay(plugin);
        warmMs = std::min(warmMs, msSince(start));
    }
    plugin.close();
    dlclose(plugin.handle);
    fs::remove_all(work);

    const int expected = kChannels * kFilesPerDay;
    const bool ok =
        opened && firstRecords == expected && catalogueRecords == expected && warmRecords == expected;
    std::printf("files %zu, listed by name in %.1f ms\n", names, listMs);
    std::printf("PPI_Open %.1f ms (%.2fx the name listing)\n", openMs, openMs / listMs);
    std::printf(
        "month + 32 days: first %.1f ms (durations measured), after reopening %.1f ms (catalogue), "
        "warm %.2f ms\n",
        firstMs, catalogueMs, warmMs);
    std::printf(
        "RESULT files=%zu list_ms=%.1f open_ms=%.1f open_ratio=%.2f first_ms=%.1f catalogue_ms=%.1f "
        "catalogue_ratio=%.2f warm_ms=%.2f warm_ratio=%.3f target_ms=%.0f pass=%d\n",
        names, listMs, openMs, openMs / listMs, firstMs, catalogueMs, catalogueMs / listMs, warmMs,
        warmMs / listMs, kTargetMs, ok && warmMs < kTargetMs ? 1 : 0);
    return ok ? 0 : 1;
}
