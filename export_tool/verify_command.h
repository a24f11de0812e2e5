// `clipexport --verify FILE...`: checks the trailers of exported files without a window.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kestrel::export_tool {

inline constexpr int kVerifyAllOk = 0;
inline constexpr int kVerifyNotOk = 1;
inline constexpr int kVerifyUsageOrUnreadable = 2;

extern const char* const kVerifyHelp;

// One line per file on out ("FILE: ok", "FILE: changed", "FILE: no trailer"), problems on err. 0 when
// every file is ok, 1 when any is changed or has no trailer, 2 for no files or an unreadable file.
int RunVerify(const std::vector<std::string>& files, std::FILE* out, std::FILE* err);

}  // namespace kestrel::export_tool
