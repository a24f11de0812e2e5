/*
 * Builds snapshot file names and claims one on disk. The channel name is taken from the record
 * file's name and SnapshotPath stamps it with the time. SaveSnapshotWithoutOverwriting then tries
 * numbered copies of that path until one can be created.
 */
#include "snapshot_naming.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kestrel {

namespace {

// Numbered copies tried before giving up (a folder holding this many copies of one name is no use).
constexpr int kMaxCopies = 100000;

}  // namespace

std::string ChannelNameOfRecordPath(std::string_view path) {
    if (path.size() < 2) return {};
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos || slash < 1) return {};
    const std::size_t underscore = path.find('_', slash + 1);
    if (underscore == std::string_view::npos) return {};
    // For "/rec/cam1_x.dat" the slash is at 4 and the underscore at 9, so length 4 gives "cam1"; a
    // name of kMaxChannelNameBytes or more gives "".
    const std::size_t length = underscore - slash - 1;
    if (length >= kMaxChannelNameBytes) return {};
    return std::string(path.substr(slash + 1, length));
}

std::string SnapshotPath(const std::string& folder, const std::string& name, const SystemTime& time,
                         int sequence) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "_%04u%02u%02u_%02u%02u%02u", unsigned(time.year),
                  unsigned(time.month), unsigned(time.day), unsigned(time.hour), unsigned(time.minute),
                  unsigned(time.second));
    std::string path = folder + "/" + name + stamp;
    if (sequence >= 0) {
        char number[16];
        // Sequence 7 appends "_0007"; a negative sequence leaves the name unnumbered.
        std::snprintf(number, sizeof number, "_%04d", sequence);
        path += number;
    }
    return path + ".jpg";
}

std::string NumberedCopyPath(const std::string& path, int n) {
    if (n < 2) return path;
    const std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    // A dot only inside a folder name puts the number at the end: "a.b/c" with n 3 gives
    // "a.b/c-3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

std::string SaveSnapshotWithoutOverwriting(const std::string& path,
                                           const std::function<bool(const char*)>& save) {
    for (int n = 1; n <= kMaxCopies; ++n) {
        const std::string candidate = NumberedCopyPath(path, n);
        // O_EXCL claims the name in one step, so a file another writer created meanwhile is never
        // overwritten; n 1 is the path itself.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};  // no folder, no permission: nothing can be written under any of the names
        }
        ::close(fd);
        if (save(candidate.c_str())) return candidate;
        ::unlink(candidate.c_str());
        return {};
    }
    return {};
}

}  // namespace kestrel
