/*
 * Loads a record-source plug-in with dlopen, binds its fifteen PPI_ entry points into an Entries
 * table and forwards every call through that table. Before the plug-in itself, Load opens the
 * libraries it needs that lie in its own folder, which it finds by reading the DT_NEEDED names
 * from the ELF program headers. Load and Unload take the mutex exclusively while the forwarding
 * calls hold it shared, so a plug-in is never closed during a call, and any call on an unbound
 * table returns 0. GlobalPpiTable holds the process-wide table behind LoadRecordSource and
 * UnloadRecordSource.
 */
#include "ppi_table.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "utilities.h"

namespace kestrel {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The absolute path or library name to hand to dlopen.
std::string ResolvePluginPath(const std::string& path) {
    // A path with a slash is used as given and made absolute, so "plugins/libx.so" becomes the
    // current folder plus "/plugins/libx.so"; if that fails, the path is kept unchanged.
    if (path.find('/') != std::string::npos) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return error ? path : absolute.string();
    }
    // A bare name such as "disk" becomes "libdisk.so" and is looked for beside the program first;
    // the name returned when it is absent has no slash, so Load loads no siblings for it.
    const std::string name = PluginLibraryName(path);
    const std::string besideProgram = ModuleFolder() + "/" + name;
    if (access(besideProgram.c_str(), F_OK) == 0) return besideProgram;
    return name;  // the system's library search; dlopen never looks in the current folder
}

// Reads exactly size bytes at offset; false on a short or failed read.
bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        // pread leaves the file position alone; a read cut short by a signal is retried, and a
        // return of 0 (end of file) counts as a short read.
        const ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The DT_NEEDED names of an ELF shared object of this machine's class and byte order, from its program
// headers (section headers may be stripped). Anything malformed or foreign yields an empty list: the
// dynamic loader then reports the fault itself.
template <typename Ehdr, typename Phdr, typename Dyn>
std::vector<std::string> ReadNeeded(int fd, std::uint64_t fileSize) {
    // The e_phentsize check ensures that the file's program-header size matches the struct being
    // filled; e_phnum is 16 bits, so the vector holds at most 65535 headers.
    Ehdr header{};
    if (!ReadAt(fd, 0, &header, sizeof header) || header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 ||
        header.e_phoff >= fileSize)
        return {};
    std::vector<Phdr> segments(header.e_phnum);
    if (!ReadAt(fd, header.e_phoff, segments.data(), segments.size() * sizeof(Phdr))) return {};

    // The dynamic table names the string table by address: find the loaded segment holding it.
    auto fileOffsetOf = [&](std::uint64_t address) -> std::optional<std::uint64_t> {
        // Maps a virtual address to its file offset inside the file-backed part of a PT_LOAD
        // segment: with p_vaddr 0x1000 and p_offset 0x800, address 0x1200 maps to 0xA00. The
        // subtraction form avoids overflowing address + size.
        for (const Phdr& segment : segments)
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
                address - segment.p_vaddr < segment.p_filesz)
                return segment.p_offset + (address - segment.p_vaddr);
        return std::nullopt;
    };
    // Caps the dynamic table and the string table at 1 MiB each, which bounds what a malformed
    // file can make this allocate.
    constexpr std::uint64_t kMaxDynamicBytes = 1u << 20;
    // Only the first PT_DYNAMIC segment within these limits is read; the loop returns from inside
    // it.
    for (const Phdr& segment : segments) {
        if (segment.p_type != PT_DYNAMIC || segment.p_filesz > kMaxDynamicBytes ||
            segment.p_offset >= fileSize)
            continue;
        // Integer division drops a partial trailing entry.
        std::vector<Dyn> entries(segment.p_filesz / sizeof(Dyn));
        if (!ReadAt(fd, segment.p_offset, entries.data(), entries.size() * sizeof(Dyn))) return {};
        std::optional<std::uint64_t> strings;
        std::uint64_t stringsSize = 0;
        std::vector<std::uint64_t> neededOffsets;
        for (const Dyn& entry : entries) {
            // DT_STRTAB may come after the DT_NEEDED entries, so the name offsets are collected
            // first and resolved only once the whole table has been read; tags after DT_NULL are
            // ignored.
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED) neededOffsets.push_back(entry.d_un.d_val);
            if (entry.d_tag == DT_STRTAB) strings = fileOffsetOf(entry.d_un.d_ptr);
            if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
        }
        if (!strings || stringsSize == 0 || stringsSize > kMaxDynamicBytes || *strings >= fileSize) return {};
        std::vector<char> table(stringsSize);
        if (!ReadAt(fd, *strings, table.data(), table.size())) return {};
        std::vector<std::string> names;
        for (const std::uint64_t offset : neededOffsets) {
            // Out-of-table offsets are skipped, and strnlen stops at the table's end when a name
            // has no terminator.
            if (offset >= table.size()) continue;
            const char* name = table.data() + offset;
            names.emplace_back(name, strnlen(name, table.size() - offset));
        }
        return names;
    }
    return {};
}

std::vector<std::string> NeededLibraries(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then rejects as not a regular
    // file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat info {};
    unsigned char ident[EI_NIDENT] = {};
    std::vector<std::string> names;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadAt(fd, 0, ident, sizeof ident) &&
        std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        // A file whose byte order differs from this machine's, or whose class is neither 32- nor
        // 64-bit, yields no names.
        const bool native =
            ident[EI_DATA] == (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (native && ident[EI_CLASS] == ELFCLASS64)
            names = ReadNeeded<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd, size);
        else if (native && ident[EI_CLASS] == ELFCLASS32)
            names = ReadNeeded<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd, size);
    }
    close(fd);
    return names;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Loads, by full path and before the library at `path` itself, the libraries it needs that lie in its
// own folder, their own such needs first; each library once. dlopen searches only the run path and the
// system's folders, never the plug-in's folder nor the current one, so a plug-in shipped with its own
// libraries finds them this way: the dynamic loader matches a later request for a needed name against
// the libraries already loaded. Returns false with the loader's reason when one of them fails.
bool LoadSiblings(const std::string& path, const std::string& folder, std::set<std::string>& seen,
                  std::vector<void*>& loaded, std::string& reason) {
    // Names holding a slash, and names with no regular file in the folder, are left to the dynamic
    // loader. seen is updated before the recursion, so a cycle (A needs B, B needs A) stops.
    // Because the recursion runs before dlopen, each library's own siblings are opened before it,
    // and loaded lists dependencies ahead of their dependents.
    for (const std::string& name : NeededLibraries(path)) {
        if (name.empty() || name.find('/') != std::string::npos) continue;
        const std::string sibling = folder + "/" + name;
        if (!seen.insert(sibling).second || !IsRegularFile(sibling)) continue;
        if (!LoadSiblings(sibling, folder, seen, loaded, reason)) return false;
        void* handle = dlopen(sibling.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            reason = error ? error : sibling;
            return false;
        }
        loaded.push_back(handle);
    }
    return true;
}

void CloseAll(std::vector<void*>& libraries) {
    // Closes in reverse order of loading, so each dependent is closed before the libraries it
    // needs.
    for (auto it = libraries.rbegin(); it != libraries.rend(); ++it) dlclose(*it);
    libraries.clear();
}

}  // namespace

// "disk" and "libdisk" become "libdisk.so", "Disk.dll" becomes "libDisk.so", and any name already
// ending in ".so" is kept as it is, without the prefix.
std::string PluginLibraryName(const std::string& bareName) {
    if (EndsWith(bareName, ".so")) return bareName;
    std::string stem = bareName;
    if (EndsWith(stem, ".dll") || EndsWith(stem, ".DLL")) stem.resize(stem.size() - 4);
    if (stem.rfind("lib", 0) != 0) stem = "lib" + stem;
    return stem + ".so";
}

// Unload calls the plug-in's PPI_Close before unmapping it.
PpiTable::~PpiTable() { Unload(); }

int PpiTable::Load(const char* path) {
    // A null or empty path returns 0 before the lock is taken, leaving the loaded plug-in and
    // lastError_ untouched.
    if (path == nullptr || *path == '\0') return 0;
    std::unique_lock lock(mutex_);
    // The previous plug-in is closed and unloaded before the new one is tried, so a failed Load
    // leaves nothing bound.
    UnloadLocked();
    lastError_.clear();

    const std::string resolved = ResolvePluginPath(path);
    Entries found;
    if (resolved.find('/') != std::string::npos) {
        // The plug-in's own path is seeded in seen, so a sibling that needs the plug-in does not
        // load it ahead of time.
        std::set<std::string> seen{resolved};
        std::string reason;
        const std::string folder = std::filesystem::path(resolved).parent_path().string();
        if (!LoadSiblings(resolved, folder, seen, found.siblings, reason)) {
            CloseAll(found.siblings);
            lastError_ = reason;
            return 0;
        }
    }
    void* library = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        const std::string reason = error ? error : "unknown reason";  // before dlclose reuses the text
        CloseAll(found.siblings);
        lastError_ = reason;
        return 0;
    }
    found.library = library;
    const char* firstMissing = nullptr;
    // Every entry point is looked up even after one is missing; only the first missing name is
    // reported.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        if (slot == nullptr && firstMissing == nullptr) firstMissing = name;
    };
    bind(found.open, "PPI_Open");
    bind(found.close, "PPI_Close");
    bind(found.isNeedLogin, "PPI_IsNeedLogin");
    bind(found.login, "PPI_Login");
    bind(found.makeSnapshotFileName, "PPI_MakeSnapshotFileName");
    bind(found.enumChannel, "PPI_EnumChannel");
    bind(found.getMonthRecord, "PPI_GetMonthRecord");
    bind(found.enumDayRecord, "PPI_EnumDayRecord");
    bind(found.fileOpen, "PPI_FileOpen");
    bind(found.fileClose, "PPI_FileClose");
    bind(found.fileIsOpen, "PPI_FileIsOpen");
    bind(found.fileSeek, "PPI_FileSeek");
    bind(found.fileReadFrame, "PPI_FileReadFrame");
    bind(found.filePeekFrame, "PPI_FilePeekFrame");
    bind(found.fileGetRange, "PPI_FileGetRange");

    // The table is installed before the check so that UnloadLocked releases the library and its
    // siblings along the usual path.
    entries_ = std::move(found);
    if (firstMissing != nullptr) {
        UnloadLocked();  // calls the plug-in's PPI_Close when it has one
        lastError_ = std::string("it has no entry point ") + firstMissing;
        return 0;
    }
    return 1;
}

void PpiTable::Unload() {
    std::unique_lock lock(mutex_);
    UnloadLocked();
}

void PpiTable::UnloadLocked() {
    // PPI_Close runs while the plug-in is still mapped; the reset at the end makes IsBound false
    // again.
    if (entries_.close != nullptr) entries_.close();
    if (entries_.library != nullptr) dlclose(entries_.library);
    CloseAll(entries_.siblings);  // after the plug-in, which needs them
    entries_ = Entries{};
}

std::string PpiTable::LastError() const {
    std::shared_lock lock(mutex_);
    return lastError_;
}

bool PpiTable::IsBound() const {
    std::shared_lock lock(mutex_);
    return entries_.library != nullptr;
}

// The entry is read and called while the shared lock is held, so many decode threads can be inside
// calls at once, while Load and Unload wait until every call has returned. failure is returned
// when the entry is not bound.
template <typename Fn, typename Result, typename... Args>
Result PpiTable::Call(Fn Entries::*entry, Result failure, Args... args) const {
    std::shared_lock lock(mutex_);
    const Fn fn = entries_.*entry;
    if (fn == nullptr) return failure;
    return fn(args...);
}

int32_t PpiTable::Open(const char* parameter) const { return Call(&Entries::open, 0, parameter); }
int32_t PpiTable::Close() const { return Call(&Entries::close, 0); }
int32_t PpiTable::IsNeedLogin() const { return Call(&Entries::isNeedLogin, 0); }
int32_t PpiTable::Login(const char* userName, const char* password) const {
    return Call(&Entries::login, 0, userName, password);
}
int32_t PpiTable::EnumChannel(PpiChannelCallback callback, void* context) const {
    return Call(&Entries::enumChannel, 0, callback, context);
}
// On an unbound table, 0u reads as a month with no recorded days.
uint32_t PpiTable::GetMonthRecord(uint16_t year, uint16_t month, uint16_t daysInMonth) const {
    return Call(&Entries::getMonthRecord, 0u, year, month, daysInMonth);
}
int32_t PpiTable::EnumDayRecord(int32_t channel, uint16_t year, uint16_t month, uint16_t day,
                                PpiDayRecordCallback callback, void* context) const {
    return Call(&Entries::enumDayRecord, 0, channel, year, month, day, callback, context);
}
int32_t PpiTable::FileOpen(int32_t channel, const char* path) const {
    return Call(&Entries::fileOpen, 0, channel, path);
}
int32_t PpiTable::FileClose(int32_t channel) const { return Call(&Entries::fileClose, 0, channel); }
int32_t PpiTable::FileIsOpen(int32_t channel) const { return Call(&Entries::fileIsOpen, 0, channel); }
int32_t PpiTable::FileSeek(int32_t channel, int32_t mode, const SystemTime* time) const {
    return Call(&Entries::fileSeek, 0, channel, mode, time);
}
int32_t PpiTable::FileReadFrame(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length) const {
    return Call(&Entries::fileReadFrame, 0, channel, buffer, capacity, length);
}
int32_t PpiTable::FilePeekFrame(int32_t channel, FrameHeader* header) const {
    return Call(&Entries::filePeekFrame, 0, channel, header);
}
int32_t PpiTable::FileGetRange(int32_t channel, uint32_t* first, uint32_t* last) const {
    return Call(&Entries::fileGetRange, 0, channel, first, last);
}

// The function-local static is built on its first use; its destructor, run at program exit,
// unloads any plug-in that is still bound.
PpiTable& GlobalPpiTable() {
    static PpiTable table;
    return table;
}

int LoadRecordSource(const char* path) { return GlobalPpiTable().Load(path); }
void UnloadRecordSource() { GlobalPpiTable().Unload(); }

}  // namespace kestrel
