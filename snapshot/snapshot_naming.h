// Where a snapshot goes: the channel name taken from the record path, the file name made of it and the
// picture's time, and a free name that never replaces an earlier snapshot.
#pragma once

#include <ppi.h>

#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

// A channel name this long or longer (in bytes) is left out of the file name.
inline constexpr std::size_t kMaxChannelNameBytes = 63;

// The channel name in a record path: the text between the path's last '/' (searched from the end down
// to the second character) and the first '_' after it. Empty when there is no such '/', no '_' after
// it, or the name would have kMaxChannelNameBytes bytes or more.
std::string ChannelNameOfRecordPath(std::string_view path);

// "<folder>/<name>_<yyyymmdd>_<hhmmss>.jpg" of the time; with a sequence number n >= 0 (a series)
// "<folder>/<name>_<yyyymmdd>_<hhmmss>_<nnnn>.jpg".
std::string SnapshotPath(const std::string& folder, const std::string& name, const SystemTime& time,
                         int sequence = -1);

// The n-th name for `path` (n >= 2): "-<n>" before its extension; n < 2 gives the path itself.
std::string NumberedCopyPath(const std::string& path, int n);

// Saves through `save` under `path` or, when something is there already, the first free numbered copy
// name (-2, -3, ...). The name is taken by creating the file exclusively before `save` writes it, so
// two snapshots never share a name; when `save` fails the taken file is removed. Returns the path
// written, or "" when nothing was written (a missing folder, a failed save).
std::string SaveSnapshotWithoutOverwriting(const std::string& path,
                                           const std::function<bool(const char*)>& save);

}  // namespace kestrel
