// kestrel-mkrec: writes a deterministic archive of sample recordings for the disk plug-in.
#include <chrono>
#include <cstdio>

#include "archive_generator.h"
#include "archive_plan.h"
#include "kestrel_version.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr const char* kProgram = "kestrel-mkrec";

}  // namespace

int main(int argc, char** argv) {
    // When the shared helper reports that it handled the command line, the program exits with 0
    // without parsing the options.
    if (kestrel::AnswerHelpOrVersion(argc, argv, kProgram, mkrec::usageText(kProgram).c_str())) return 0;
    mkrec::ArchiveOptions options;
    std::string error;
    switch (mkrec::parseArguments(argc, argv, options, error)) {
        case mkrec::ParseResult::Help:
            std::fputs(mkrec::usageText(kProgram).c_str(), stdout);
            return 0;
        case mkrec::ParseResult::Error:
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.c_str(), kProgram);
            // Usage errors exit with 2 and generation failures with 1, so a caller can tell them
            // apart.
            return 2;
        case mkrec::ParseResult::Ok:
            break;
    }
    // Limits FFmpeg's own logging to errors, so its messages don't bury the progress lines.
    av_log_set_level(AV_LOG_ERROR);

    const auto started = std::chrono::steady_clock::now();
    // Starting at the start time means the first progress line comes after about one second,
    // unless the work finishes sooner.
    auto lastReport = started;
    const auto report = [&](const mkrec::GenerationProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        // Prints at most once a second, but always on the call where every file is done; --quiet
        // suppresses every line.
        if (options.quiet ||
            (now - lastReport < std::chrono::seconds(1) && progress.filesDone < progress.files))
            return;
        lastReport = now;
        std::fprintf(stderr, "%s: %zu/%zu files, %lld/%lld s of video, %.1f s\n", kProgram,
                     progress.filesDone, progress.files, static_cast<long long>(progress.secondsDone),
                     static_cast<long long>(progress.seconds),
                     std::chrono::duration<double>(now - started).count());
    };
    if (!mkrec::generateArchive(options, report, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    return 0;
}
