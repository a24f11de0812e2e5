// bench-evidence [--mb N]: four generated files of N MiB (64 by default), warm in the page cache.
// Hashing them through the evidence library against `sha256sum` of the same files in the same run, then
// writing a whole package (hashes, manifest, signature) and signing the manifest alone.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "manifest.h"
#include "package_writer.h"
#include "process.h"
#include "sha256.h"
#include "signing_key.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int megabytes = 64;
    if (argc == 3 && std::string(argv[1]) == "--mb") megabytes = std::max(1, std::atoi(argv[2]));
    const fs::path root = fs::temp_directory_path() / ("bench-evidence-" + std::to_string(getpid()));
    const fs::path folder = root / "package";
    fs::create_directories(folder);

    std::vector<std::string> files;
    std::minstd_rand random(7);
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
    const double totalMb = 4.0 * megabytes;
    std::printf("bench-evidence: 4 files of %d MiB, warm in the page cache\n", megabytes);

    // Warm-up pass, then each measured once more.
    kestrel::process::RunCollectingOutput("/usr/bin/sha256sum", files, 600000, nullptr);
    auto start = Clock::now();
    const auto status = kestrel::process::RunCollectingOutput("/usr/bin/sha256sum", files, 600000, nullptr);
    const double sumSeconds = SecondsSince(start);
    start = Clock::now();
    bool ok = status.has_value() && *status == 0;
    for (const std::string& file : files) ok = kestrel::evidence::Sha256File(file).ok && ok;
    const double hashSeconds = SecondsSince(start);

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
    const auto package = kestrel::evidence::WritePackage(folder.string(), request, produced,
                                                         {"", (root / "key.pem").string()});
    const double packageSeconds = SecondsSince(start);
    ok = ok && package.written && package.isSigned;

    const std::string manifest = [&] {
        std::ifstream in(folder / kestrel::evidence::kManifestName, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    const auto key = kestrel::evidence::LoadKeyFile((root / "key.pem").string());
    constexpr int kSignatures = 1000;
    start = Clock::now();
    for (int i = 0; i < kSignatures && key.key != nullptr; ++i) (void)key.key->Sign(manifest);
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
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ok) std::fprintf(stderr, "bench-evidence: a step failed\n");
    return ok ? 0 : 1;
}
