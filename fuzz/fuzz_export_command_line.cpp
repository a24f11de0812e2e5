// The export tool's command line: "/date yyyymmdd" (also inside one argument in the text form), the
// --batch options (with /lib and /par by the player's rules) and the --verify forms.
#include <cstdlib>

#include "batch_export.h"
#include "evidence_commands.h"
#include "export_model.h"
#include "fuzz_support.h"

using kestrel::fuzz::JoinWithNul;

// The seeds cover /date split and inside one argument, a real and an impossible leap day, a full
// --batch line, a huge channel number, and --verify with --trust given a value and with none.
kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    return {JoinWithNul({"/date", "20260317", "/lib", "ppiRecordDisk", "/par", "/srv/dvr"}),
            JoinWithNul({"/lib ppiRecordDisk /par /srv/dvr /date \"20240229\""}),
            JoinWithNul({"/date", "20230229"}),
            JoinWithNul({"/lib", "ppiRecordDisk", "/par", "/srv", "--channel", "all", "--day", "2026-12-15",
                         "--from", "20:00:00", "--to", "23:59:59", "--out", "/tmp/x", "--format", "avi"}),
            JoinWithNul(
                {"/lib", "p", "--channel", "999999999", "--day", "1970-01-01", "--out", "o", "--key", "k"}),
            JoinWithNul({"/folder", "--trust", "ABCD-EF01"}),
            JoinWithNul({"a.avi", "b.avi", "--trust"})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> arguments =
        kestrel::fuzz::SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
    // The results are thrown away; only crashes and sanitizer reports count here.
    if (const std::optional<kestrel::export_tool::Day> day = kestrel::export_tool::DateArgument(arguments))
        (void)day;
    if (!arguments.empty()) (void)kestrel::export_tool::ParseDay(arguments.front());
    std::string error;
    if (const auto options = kestrel::export_tool::ParseBatchArguments(arguments, &error)) {
        // Accepted options must name a plug-in and an output folder and hold a window within one
        // day: 0 <= startSecond <= endSecond < 86400. Any other result aborts, so the fuzzer
        // reports it.
        if (options->pluginPath.empty() || options->outFolder.empty() || options->startSecond < 0 ||
            options->startSecond > options->endSecond || options->endSecond >= 24 * 3600)
            std::abort();
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
    (void)kestrel::evidence::IsPackageVerify(arguments);
    return 0;
}
