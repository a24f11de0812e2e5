// The relauncher's command line: "window|program|parameters|" and the parameters split without a shell.
#include <cstdlib>

#include "fuzz_support.h"
#include "relaunch_request.h"

// The seeds cover a quoted parameter containing a space, extra fields, an upper-case 0X id with
// leading spaces and empty parameters, quotes with escapes and an unclosed quote, and a
// 5000-character parameter.
kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    return {"0x3a00007|/usr/bin/kestrel|/lib ppiRecordDisk /par \"/srv/my dvr\"|", "|1|a|b|c|d|e|f|g|",
            "  0X0|p||", "ffffffff|prog|'single quoted' \\\"x\\\" C:\\rec \"unclosed|",
            "123456789|x|" + std::string(5000, 'y') + "|"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kestrel::relauncher::SplitCommandFields(text);
    // An id that parses must never be zero, and a request that parses must have a program.
    if (const auto id = kestrel::relauncher::ParseWindowId(text); id && *id == 0) std::abort();
    if (const auto request = kestrel::relauncher::ParseRelaunchRequest(text)) {
        if (request->program.empty()) std::abort();
    }
    // The summed argument lengths are compared with the input size.
    std::size_t total = 0;
    for (const std::string& argument : kestrel::relauncher::SplitParameters(text)) total += argument.size();
    if (total > size) std::abort();  // quotes and escapes only ever remove characters
    return 0;
}
