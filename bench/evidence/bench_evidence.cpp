// bench-evidence [--mb N] [--minutes M]: four generated files of N MiB (64 by default), warm in the page
// cache. Hashing them through the evidence library against `sha256sum` of the same files in the same
// run, then writing a whole package (hashes, manifest, signature) and signing the manifest alone.
// Then the export formats on a generated day of 4 channels (M minutes each, 2 by default, one-minute
// recordings by kestrel-mkrec beside this program), warm in the page cache: the native copy against
// `cp` of the same files, and the MP4 remux against `ffmpeg -c copy` of the same files into MP4, each
// pair in the same run (MB of source per second).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "manifest.h"
#include "mp4_remux.h"
#include "native_copy.h"
#include "package_writer.h"
#include "process.h"
#include "sha256.h"
#include "signing_key.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wall-clock seconds from a steady clock, so system clock changes during a run cannot skew a
// measured interval.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts a run as good only when the child ran to its end and exited with status 0; output is
// collected into nothing and dropped.
bool Run(const std::string& program, const std::vector<std::string>& arguments) {
    const auto status = kestrel::process::RunCollectingOutput(program, arguments, 1800000, nullptr);
    return status.has_value() && *status == 0;
}

// The export formats on a generated day; false when a step failed.
bool BenchFormats(const fs::path& root, int minutes) {
    const fs::path archive = root / "day";
    // Resolves the running binary through /proc/self/exe, so kestrel-mkrec is found beside this
    // program whatever the working directory.
    const fs::path mkrec = fs::read_symlink("/proc/self/exe").parent_path() / "kestrel-mkrec";
    char to[32];
    // End time of the generated day, from 08:00:00 onward: 2 minutes gives "08:02:00", 90 gives
    // "09:30:00", and the 600-minute cap gives "18:00:00".
    std::snprintf(to, sizeof to, "%02d:%02d:00", 8 + minutes / 60, minutes % 60);
    std::printf("bench-evidence: generating 4 channels of %d minutes ...\n", minutes);
    std::fflush(stdout);
    if (!Run(mkrec.string(),
             {"--out", archive.string(), "--channels", "4", "--from", "08:00:00", "--to", to,
              "--file-seconds", "60", "--size", "704x576", "--fps", "25", "--audio", "--quiet"})) {
        std::fprintf(stderr, "bench-evidence: %s failed\n", mkrec.c_str());
        return false;
    }
    std::vector<std::string> sources;
    double bytes = 0;
    // Only .mp4 files are timed. The list is sorted so every tool below meets the recordings in
    // the same order.
    for (const auto& entry : fs::recursive_directory_iterator(archive))
        if (entry.is_regular_file() && entry.path().extension() == ".mp4") {
            sources.push_back(entry.path().string());
            bytes += static_cast<double>(entry.file_size());
        }
    std::sort(sources.begin(), sources.end());
    // Size in MiB, the unit of every MB/s figure below.
    const double mb = bytes / (1024.0 * 1024.0);
    // Warm in the page cache.
    Run("/bin/cat", sources);

    // Gives each tool an empty folder of its own. The error_code overload lets the removal of a
    // missing folder pass without throwing.
    const auto fresh = [&root](const char* name) {
        const fs::path folder = root / name;
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        return folder;
    };
    bool ok = true;
    // cp, then the native copy (which also flushes each file to the disk and reads it back).
    fs::path folder = fresh("cp");
    std::vector<std::string> cpArguments = sources;
    cpArguments.push_back(folder.string());
    auto start = Clock::now();
    // Run comes before && ok, so a failed earlier step never short-circuits the later ones and
    // every timing is still taken.
    ok = Run("/bin/cp", cpArguments) && ok;
    const double cpSeconds = SecondsSince(start);
    // A second cp into a new folder, timed together with the sync of its copies, gives a baseline
    // that also flushes to disk.
    folder = fresh("cp-sync");
    cpArguments.back() = folder.string();
    start = Clock::now();
    ok = Run("/bin/cp", cpArguments) && ok;
    std::vector<std::string> copies;
    for (const std::string& source : sources)
        copies.push_back((folder / fs::path(source).filename()).string());
    ok = Run("/bin/sync", copies) && ok;
    const double cpSyncSeconds = SecondsSince(start);
    folder = fresh("native");
    start = Clock::now();
    for (const std::string& source : sources)
        ok = kestrel::export_tool::NativeCopy(source, (folder / fs::path(source).filename()).string(), {})
                     .result == kestrel::export_tool::FormatResult::Complete &&
             ok;
    const double nativeSeconds = SecondsSince(start);

    // ffmpeg -c copy into MP4, then the MP4 remux (which also adds the caption track).
    folder = fresh("ffmpeg");
    start = Clock::now();
    // Each recording gets its own ffmpeg process, so the baseline's time includes process
    // start-up, just as the remux loop below pays per-file setup.
    for (const std::string& source : sources)
        ok = Run("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-i", source, "-map", "0", "-c", "copy", "-f",
                                     "mp4", (folder / fs::path(source).filename()).string()}) &&
             ok;
    const double ffmpegSeconds = SecondsSince(start);
    folder = fresh("mp4");
    start = Clock::now();
    for (const std::string& source : sources) {
        kestrel::export_tool::Mp4Request request;
        request.source = source;
        request.recordingBegin = 1781596800;
        request.channel = 1;
        // Each request differs only in its source; begin time and channel are the same for all of
        // them.
        ok = kestrel::export_tool::Mp4Remux(request, (folder / fs::path(source).filename()).string(), {})
                     .result == kestrel::export_tool::FormatResult::Complete &&
             ok;
    }
    const double mp4Seconds = SecondsSince(start);

    std::printf("export formats: %zu recordings, %.1f MB, warm in the page cache\n", sources.size(), mb);
    std::printf("cp                %8.1f MB/s\n", mb / cpSeconds);
    std::printf("cp + sync         %8.1f MB/s\n", mb / cpSyncSeconds);
    // The ratios are baseline seconds over native seconds, so above 1 means native is faster: cp 2
    // s and native 4 s give 0.50.
    std::printf("native            %8.1f MB/s (%.2f of cp, %.2f of cp + sync)\n", mb / nativeSeconds,
                cpSeconds / nativeSeconds, cpSyncSeconds / nativeSeconds);
    std::printf("ffmpeg -c copy    %8.1f MB/s\n", mb / ffmpegSeconds);
    std::printf("mp4               %8.1f MB/s (%.2f of ffmpeg -c copy)\n", mb / mp4Seconds,
                ffmpegSeconds / mp4Seconds);
    // A single machine-readable RESULT line with the same figures as the lines above.
    std::printf(
        "RESULT cp_mbps=%.1f cp_sync_mbps=%.1f native_mbps=%.1f native_ratio=%.2f native_sync_ratio=%.2f "
        "ffmpeg_copy_mbps=%.1f mp4_mbps=%.1f mp4_ratio=%.2f\n",
        mb / cpSeconds, mb / cpSyncSeconds, mb / nativeSeconds, cpSeconds / nativeSeconds,
        cpSyncSeconds / nativeSeconds, mb / ffmpegSeconds, mb / mp4Seconds, ffmpegSeconds / mp4Seconds);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int megabytes = 64;
    int minutes = 2;
    // Reads flags as pairs. An unknown flag is skipped along with its value, and a trailing flag
    // with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        // atoi returns 0 on text that is not a number, so the floor of 1 keeps the files from
        // being empty.
        if (std::string(argv[i]) == "--mb") megabytes = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--minutes") minutes = std::clamp(std::atoi(argv[i + 1]), 1, 600);
    }
    // The process id in the folder name keeps two runs at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("bench-evidence-" + std::to_string(getpid()));
    const fs::path folder = root / "package";
    fs::create_directories(folder);

    std::vector<std::string> files;
    // A fixed seed makes the files byte-identical from run to run. Random content gives the hash
    // and copy work nothing to shortcut.
    std::minstd_rand random(7);
    // 2^18 words of 4 bytes each are exactly 1 MiB, written once per MiB asked for.
    std::vector<std::uint32_t> block(1 << 18);  // 1 MiB
    for (int i = 0; i < 4; ++i) {
        const fs::path path = folder / ("ch0" + std::to_string(i + 1) + "_080000.dav");
        std::ofstream out(path, std::ios::binary);
        for (int m = 0; m < megabytes; ++m) {
            for (auto& word : block) word = static_cast<std::uint32_t>(random());
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 4));
        }
        files.push_back(path.string());
    }
    // The default is 4 × 64 = 256 MiB.
    const double totalMb = 4.0 * megabytes;
    std::printf("bench-evidence: 4 files of %d MiB, warm in the page cache\n", megabytes);

    // Warm-up pass, then each measured once more.
    kestrel::process::RunCollectingOutput("/usr/bin/sha256sum", files, 600000, nullptr);
    auto start = Clock::now();
    const auto status = kestrel::process::RunCollectingOutput("/usr/bin/sha256sum", files, 600000, nullptr);
    const double sumSeconds = SecondsSince(start);
    start = Clock::now();
    bool ok = status.has_value() && *status == 0;
    // Each file is hashed even after an earlier failure, because the call is evaluated before &&
    // ok.
    for (const std::string& file : files) ok = kestrel::evidence::Sha256File(file).ok && ok;
    const double hashSeconds = SecondsSince(start);

    // A four-channel request over one day's span in native format, describing the four generated
    // files.
    kestrel::evidence::ExportRequest request;
    request.channels = {{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}};
    request.span = {1781049600, 1781049600 + 86400};
    request.format = "native";
    std::vector<kestrel::evidence::ProducedFile> produced;
    for (int i = 0; i < 4; ++i) {
        kestrel::evidence::ProducedFile file;
        file.path = files[static_cast<std::size_t>(i)];
        file.format = "native";
        file.channel = {i + 1, ""};
        file.recording = {request.span.begin, request.span.end};
        file.sourcePath = file.path;
        file.sourceSha256 = std::string(64, '0');  // as a native copy hands in: the source is not read again
        file.result = kestrel::evidence::FileResult::Complete;
        produced.push_back(file);
    }
    start = Clock::now();
    // Times the whole package write: hashing the four files, writing the manifest and signing it
    // with the key at root/key.pem.
    const auto package = kestrel::evidence::WritePackage(folder.string(), request, produced,
                                                         {"", (root / "key.pem").string()});
    const double packageSeconds = SecondsSince(start);
    ok = ok && package.written && package.isSigned;

    // Reads the written manifest back byte for byte, to sign it alone below.
    const std::string manifest = [&] {
        std::ifstream in(folder / kestrel::evidence::kManifestName, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    // Loads the key that the package step left at root/key.pem.
    const auto key = kestrel::evidence::LoadKeyFile((root / "key.pem").string());
    constexpr int kSignatures = 1000;
    start = Clock::now();
    // Signs the manifest only when a key was loaded.
    for (int i = 0; i < kSignatures && key.key != nullptr; ++i) (void)key.key->Sign(manifest);
    // Total milliseconds divided by the 1000 signatures.
    const double signMs = SecondsSince(start) * 1000.0 / kSignatures;

    std::printf("sha256sum         %8.1f MB/s\n", totalMb / sumSeconds);
    std::printf("evidence hashing  %8.1f MB/s (%.2f of sha256sum)\n", totalMb / hashSeconds,
                sumSeconds / hashSeconds);
    std::printf("package           %8.3f s (4 files hashed, manifest written, signed; %.1f MB/s)\n",
                packageSeconds, totalMb / packageSeconds);
    std::printf("signing           %8.3f ms per signature of the %zu-byte manifest\n", signMs,
                manifest.size());
    std::printf("RESULT sha256sum_mbps=%.1f hash_mbps=%.1f hash_ratio=%.2f package_s=%.3f sign_ms=%.3f\n",
                totalMb / sumSeconds, totalMb / hashSeconds, sumSeconds / hashSeconds, packageSeconds,
                signMs);
    // The format benchmark runs even after an earlier failure, and its result is combined into the
    // exit status.
    ok = BenchFormats(root, minutes) && ok;
    std::error_code ec;
    // Cleanup failures are swallowed, so they do not change the exit status.
    fs::remove_all(root, ec);
    if (!ok) std::fprintf(stderr, "bench-evidence: a step failed\n");
    return ok ? 0 : 1;
}
