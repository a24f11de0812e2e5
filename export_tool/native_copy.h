// The native export: a recording copied bit for bit. The bytes go through a hidden temporary file in
// the destination's folder, which is flushed to the disk, read back and compared by SHA-256 with the
// source before it takes the final name; that name is never replaced (a file that appears there in
// the meantime keeps it, and the copy fails). A stop or any failure removes the temporary file, so
// no file with the final name exists unless it holds the whole, checked copy.
#pragma once

#include <cstddef>
#include <string>

#include "export_format.h"

namespace kestrel::export_tool {

// Blocks of this size are read, hashed and written.
inline constexpr std::size_t kNativeCopyBlock = 1u << 20;

// Creates a new hidden file beside `destination` (mode 0644 less the umask) for reading and writing;
// its descriptor and name, or -1 with errno set.
int CreateTemporaryBeside(const std::string& destination, std::string& name);
// Gives `from` the name `to` unless `to` exists: 0, EEXIST, or another errno value.
int RenameNoReplace(const std::string& from, const std::string& to);

// Copies `source` to `destination` on the calling thread, looking at control.stopped between blocks
// and reporting the source bytes copied. Complete (with the source's SHA-256), Stopped, NotStarted
// (the source cannot be opened or the destination exists) or Failed (with the reason).
FormatOutcome NativeCopy(const std::string& source, const std::string& destination,
                         const FormatControl& control);

}  // namespace kestrel::export_tool
