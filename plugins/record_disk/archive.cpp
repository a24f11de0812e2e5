/*
 * Builds an in-memory index of recording files under a folder. scan walks the tree, keeps regular
 * files whose names parseRecordName accepts, and groups them by channel name. It numbers the
 * channels and files each recording under a (channel number, date key) day, keeping a per-month
 * bitmask of days that have recordings. Durations are unknown after a scan: unmeasured lists a
 * day's paths without one, measureDurations obtains them from a catalogue or probeDurationMs, and
 * setDuration stores them. day returns only recordings with a stored non-negative duration, so
 * items appear only after that round trip.
 */
#include "archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "media.h"

namespace kestrel::disk {
namespace {

// Bind mounts can make a tree endless even without symbolic links.
constexpr int kMaxDepth = 24;

// Lets unique_ptr close the directory on every return path, including the early ones in the loop.
struct DirDeleter {
    void operator()(DIR* d) const { closedir(d); }
};

struct FoundFile {
    RecordName name;
    std::string path;
};

// Regular files (or links to them) named like recordings; symbolic links to folders are not followed.
void listFolder(const std::string& folder, int depth, std::vector<FoundFile>& found) {
    std::unique_ptr<DIR, DirDeleter> dir(opendir(folder.c_str()));
    if (!dir) return;  // an unreadable folder holds nothing we can play
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // Following these would recurse into the same folder or its parent.
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        // Most entries of a large archive are recordings: parse the name before building any path.
        std::optional<RecordName> parsed;
        // When d_type says regular file, names that are not recordings are dropped before any path
        // string is allocated.
        if (type == DT_REG) {
            parsed = parseRecordName(name);
            if (!parsed) continue;
        }
        std::string path;
        path.reserve(folder.size() + 1 + name.size());
        path += folder;
        path += '/';
        path += name;
        // Filesystems that leave d_type unset report DT_UNKNOWN, and a link's target type needs
        // stat.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat info {};
            // lstat for folders (a link to a folder is not entered), stat for files behind links.
            if (lstat(path.c_str(), &info) != 0) continue;
            // A dangling link, or a link to a folder, stays DT_LNK and is skipped below.
            if (S_ISDIR(info.st_mode))
                type = DT_DIR;
            else if (S_ISLNK(info.st_mode))
                type = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            else
                type = S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            // Folders deeper than kMaxDepth are skipped without notice.
            if (depth < kMaxDepth) listFolder(path, depth + 1, found);
        } else if (type == DT_REG) {
            // Parsing happens here only for entries whose type was resolved by stat.
            if (!parsed) parsed = parseRecordName(name);
            if (parsed) found.push_back({std::move(*parsed), std::move(path)});
        }
    }
}

// The trailing decimal digits of a name as a channel number; nothing when there are none or too many.
std::optional<int32_t> trailingNumber(const std::string& name) {
    size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    const size_t count = name.size() - start;
    // Nine digits at most still fit in int32_t. Example: "cam007" gives 7, and "cam" gives
    // nothing.
    if (count == 0 || count > 9) return std::nullopt;
    return int32_t(std::stol(name.substr(start)));
}

std::string dateText(WallMs wall) {
    const SystemTime t = systemTimeFromWall(wall);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u", t.year, t.month, t.day);
    return text;
}

}  // namespace

std::unique_ptr<Archive> Archive::scan(const std::string& folder) {
    // A refusal leaves its cause in errno for the host to report.
    if (folder.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root[0] != '/') {
        // getcwd with a null buffer allocates the string, hence the free; stored paths then stay
        // absolute.
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) return nullptr;
        root = std::string(cwd) + "/" + root;
        free(cwd);
    }
    struct stat info {};
    if (stat(root.c_str(), &info) != 0) return nullptr;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return nullptr;
    }
    // Reading and searching the folder are both needed; on failure errno comes from access.
    if (access(root.c_str(), R_OK | X_OK) != 0) return nullptr;
    if (root == "/") root.clear();  // paths are built as root + "/" + name

    std::vector<FoundFile> found;
    listFolder(root.empty() ? "/" : root, 0, found);
    // Listing "/" builds paths like "//rec"; one leading slash is dropped to give "/rec".
    if (root.empty())
        for (FoundFile& f : found)
            if (f.path.rfind("//", 0) == 0) f.path.erase(0, 1);

    std::unique_ptr<Archive> archive(new Archive());

    // Channel numbers: the names' trailing digits when they are all present, non-zero and unique,
    // otherwise the position in the sorted list of names.
    std::map<std::string, std::vector<FoundFile*>> byChannel;
    // std::map orders the channel names, which fixes the position numbers. The pointers stay valid
    // because found is not resized afterward.
    for (FoundFile& f : found) byChannel[f.name.channel].push_back(&f);
    std::set<int32_t> numbers;
    bool useDigits = true;
    for (const auto& [name, files] : byChannel) {
        const auto number = trailingNumber(name);
        // One missing, zero or repeated number switches every channel to positions. Example:
        // "cam1" and "door1" both give 1, so they become 1 and 2 in name order.
        if (!number || *number == 0 || !numbers.insert(*number).second) {
            useDigits = false;
            break;
        }
    }
    int32_t position = 0;
    for (const auto& [name, files] : byChannel) {
        ++position;
        // useDigits stays true only if every name parsed above, so the optional holds a value
        // here.
        const int32_t number = useDigits ? *trailingNumber(name) : position;
        WallMs first = files.front()->name.begin, last = first;
        for (FoundFile* f : files) {
            first = std::min(first, f->name.begin);
            last = std::max(last, f->name.begin);
            Recording recording{std::move(f->path), f->name.begin, f->name.recordType, std::nullopt};
            const uint32_t date = dateKeyOf(f->name.begin);
            archive->days_[{number, date}].push_back(std::move(recording));
            // The key's last two decimal digits select the day bit, and key / 100 matches the year
            // * 100 + month looked up by monthMask.
            archive->monthMasks_[date / 100] |= 1u << (date % 100);
        }
        std::string description = "Channel " + std::to_string(number) + ": " + std::to_string(files.size()) +
                                  (files.size() == 1 ? " recording, " : " recordings, ") + dateText(first);
        // A range is shown only when the recordings span more than one day.
        if (dateKeyOf(first) != dateKeyOf(last)) description += " to " + dateText(last);
        archive->channels_.push_back({number, name, std::move(description)});
    }
    // Sorted by number, which can differ from name order when trailing digits are used.
    std::sort(archive->channels_.begin(), archive->channels_.end(),
              [](const ChannelInfo& a, const ChannelInfo& b) { return a.number < b.number; });
    for (auto& [key, recordings] : archive->days_)
        std::sort(recordings.begin(), recordings.end(), [](const Recording& a, const Recording& b) {
            // Equal start times are ordered by path, so the order is deterministic.
            return a.begin != b.begin ? a.begin < b.begin : a.path < b.path;
        });
    return archive;
}

uint32_t Archive::monthMask(int year, int month, int daysInMonth) const {
    const auto it = monthMasks_.find(uint32_t(year * 100 + month));
    if (it == monthMasks_.end()) return 0;
    // Bit 0 stands for no day and is cleared.
    uint32_t mask = it->second & ~1u;
    // Keeps bits 1..daysInMonth. Example: 30 gives (2 << 30) - 1, which clears bit 31. With 31, 2u
    // << 31 would wrap to 0, so no mask is applied.
    if (daysInMonth >= 1 && daysInMonth < 31) mask &= (2u << daysInMonth) - 1;
    return mask;
}

std::string Archive::channelName(int32_t channel) const {
    for (const ChannelInfo& info : channels_)
        if (info.number == channel) return info.name;
    // An unknown channel gives an empty name.
    return {};
}

std::vector<std::string> Archive::unmeasured(int32_t channel, uint32_t dateKey) const {
    std::vector<std::string> paths;
    const auto it = days_.find({channel, dateKey});
    if (it != days_.end())
        for (const Recording& recording : it->second)
            if (!recording.durationMs) paths.push_back(recording.path);
    return paths;
}

void Archive::setDuration(int32_t channel, uint32_t dateKey, const std::string& path, int64_t durationMs) {
    const auto it = days_.find({channel, dateKey});
    if (it == days_.end()) return;
    for (Recording& recording : it->second)
        if (recording.path == path) recording.durationMs = durationMs;
}

std::vector<DayItem> Archive::day(int32_t channel, uint32_t dateKey) const {
    std::vector<DayItem> items;
    const auto it = days_.find({channel, dateKey});
    if (it == days_.end()) return items;
    for (const Recording& recording : it->second) {
        // Skips both unmeasured recordings and failed ones (negative).
        if (!recording.durationMs || *recording.durationMs < 0) continue;
        items.push_back(
            {recording.recordType, recording.path, recording.begin, recording.begin + *recording.durationMs});
    }
    return items;
}

std::vector<int64_t> measureDurations(const std::vector<std::string>& paths, Catalogue* catalogue) {
    std::vector<int64_t> durations;
    std::vector<Catalogue::Entry> fresh;
    for (const std::string& path : paths) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            // -1 marks a missing or non-regular file; the results keep one entry per path, in
            // input order.
            durations.push_back(-1);
            continue;
        }
        // Size and nanosecond modification time form the catalogue key, so a changed file misses
        // the cache.
        const FileStamp stamp{int64_t(info.st_size),
                              int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
        std::optional<int64_t> duration;
        if (catalogue) duration = catalogue->lookup(path, stamp);
        if (!duration) {
            duration = probeDurationMs(path);
            // Only newly probed durations are gathered, and they are stored in one batch after the
            // loop.
            fresh.push_back({path, stamp, *duration});
        }
        durations.push_back(*duration);
    }
    if (catalogue) catalogue->store(fresh);
    return durations;
}

}  // namespace kestrel::disk
