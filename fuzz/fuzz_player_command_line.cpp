// The player's command line: the text form (one string, as a shortcut passes it) and the vector form
// (arguments split at NUL bytes), both with "/lib PLUGIN /par PARAMETER".
#include <cstdlib>

#include "command_line.h"
#include "fuzz_support.h"

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    using kestrel::fuzz::JoinWithNul;
    return {"/lib ppiRecordDisk /par /srv/dvr",
            "/lib \"a b\" /par \"c \\\" d\"",
            "/par /lib /lib /par",
            "/lib " + std::string(300, 'x'),
            JoinWithNul({"/lib", "ppiRecordDisk", "/par", "/srv/dvr"}),
            JoinWithNul({"/par", std::string(2500, 'p'), "/lib"}),
            JoinWithNul({"/LIB", "x", "/Par"})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestrel::PlayerCommandLine line;
    for (int form = 0; form < 2; ++form) {
        const kestrel::CommandLineStatus status =
            form == 0 ? kestrel::ParseCommandLineText(text.c_str(), line)
                      : kestrel::ParseCommandLine(kestrel::fuzz::SplitAtNul(text), line);
        (void)kestrel::CommandLineMessage(status);
        if (status == kestrel::CommandLineStatus::Ok &&
            (line.pluginPath.size() > kestrel::PlayerCommandLine::kPluginPathMax ||
             line.openParameter.size() > kestrel::PlayerCommandLine::kOpenParameterMax))
            std::abort();
        line = {};
    }
    return 0;
}
