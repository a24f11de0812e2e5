// POSIX side of the shared helpers: /proc/self/exe and the loaded-object list for folders,
// the process unit for starting programs, stat/mkdir/rename for files.
#include "utilities.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "process.h"

namespace kestrel {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    // A program in the root folder lives in "/", not in "".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool ModuleNameMatches(std::string_view path, std::string_view name) {
    if (path == name) return true;
    const auto slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (file == name) return true;
    return file.size() > name.size() && file.starts_with(name) && file[name.size()] == '.';
}

struct ModuleSearch {
    std::string_view name;
    std::string path;
};

int VisitLoadedObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
    if (!ModuleNameMatches(info->dlpi_name, search->name)) return 0;
    search->path = info->dlpi_name;
    return 1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The permission bits a newly created file gets: those of the file being replaced, else 0666 less
// the process's umask (read from /proc so that the umask is never changed, not even for a moment).
mode_t NewFileMode(const std::string& targetPath) {
    struct stat existing {};
    if (stat(targetPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    mode_t mask = 022;
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        fclose(status);
    }
    return 0666 & ~mask;
}

}  // namespace

std::string ModuleFolder(const char* moduleName) {
    static std::mutex mutex;
    static std::string folder;
    std::lock_guard lock(mutex);
    if (!folder.empty()) return folder;
    const std::string path = moduleName == nullptr || moduleName[0] == '\0'
                                 ? process::ExecutablePath(getpid())
                                 : LoadedModulePath(moduleName);
    if (!path.empty()) folder = FolderOf(path);
    return folder;
}

std::string DataFolder() {
    const std::string program = ModuleFolder();
    if (GetPathKind(program + "/skin.player") == kPathFolder) return program;
    // Set by cmake/KestrelInstall.cmake from the installed layout.
    std::string installed =
        (std::filesystem::path(program) / KESTREL_DATADIR_FROM_PROGRAM).lexically_normal();
    while (installed.size() > 1 && installed.back() == '/') installed.pop_back();
    return GetPathKind(installed) == kPathFolder ? installed : program;
}

std::string LoadedModulePath(const char* moduleName) {
    if (moduleName == nullptr || moduleName[0] == '\0') return {};
    ModuleSearch search{moduleName, {}};
    dl_iterate_phdr(VisitLoadedObject, &search);
    return search.path;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (true) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t backslashes = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                    // With an even count the quote is handled as a delimiter below.
                } else {
                    argument.append(backslashes, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

int RunProcess(const std::string& program, const std::vector<std::string>& arguments, bool wait,
               int* waitStatus) {
    process::SpawnOptions options;
    options.searchPath = true;
    const process::SpawnResult started = process::Spawn(program, arguments, options);
    if (!started) return 0;
    if (!wait) {
        process::ReapInBackground(started.pid);  // the caller does not watch the child
        return 1;
    }
    const std::optional<int> status = process::WaitForChild(started.pid);
    if (waitStatus != nullptr) *waitStatus = status.value_or(0);
    return 1;
}

int RunProcess(const std::string& program, std::string_view commandLine, bool wait, int* waitStatus) {
    return RunProcess(program, SplitCommandLine(commandLine), wait, waitStatus);
}

int GetPathKind(std::string_view path) {
    std::string probe(path);
    if (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    if (probe.empty()) return kPathNone;
    struct stat info {};
    if (stat(probe.c_str(), &info) != 0) return kPathNone;
    return S_ISDIR(info.st_mode) ? kPathFolder : kPathFile;
}

int MakePathDirectories(std::string_view path) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (slash == 0) continue;
        const std::string part(path.substr(0, slash));
        if (GetPathKind(part) == kPathFolder) continue;
        // Another process may create the same folder at the same moment; that counts as success.
        if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && GetPathKind(part) == kPathFolder))
            return 0;
    }
    return 1;
}

int ResourceToFile(std::string_view resourcePath, const std::string& targetPath) {
    if (targetPath.empty() || targetPath.back() == '/') return 0;
    QFile resource(QString::fromUtf8(resourcePath.data(), static_cast<qsizetype>(resourcePath.size())));
    if (!resource.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = resource.readAll();
    if (bytes.isEmpty()) return 0;

    // The new file is complete on disk before it replaces the target in one rename: overwriting a
    // library in place would change the pages of every process that has it mapped.
    std::string temporaryPath = targetPath + ".XXXXXX";
    const int fd = mkostemp(temporaryPath.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    const bool written = fchmod(fd, NewFileMode(targetPath)) == 0 &&
                         WriteAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) &&
                         fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        unlink(temporaryPath.c_str());
        return 0;
    }
    // Make the rename itself durable.
    const std::string folder =
        FolderOf(targetPath.find('/') == std::string::npos ? "./" + targetPath : targetPath);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return 1;
}

char* SafeCopyText(char* destination, std::string_view source, std::size_t size) {
    if (destination == nullptr || size == 0) return destination;
    const std::string_view kept = Utf8Prefix(source, size - 1);
    std::memcpy(destination, kept.data(), kept.size());
    destination[kept.size()] = '\0';
    return destination;
}

std::int64_t FileSize(std::string_view path) {
    if (path.empty()) return -1;
    const std::string name(path);
    // Only a regular file has a size: a FIFO, socket or device is refused before it could be opened, as
    // opening a FIFO waits for a writer. O_NONBLOCK covers a path swapped for one after the check.
    struct stat info {};
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return ok ? static_cast<std::int64_t>(info.st_size) : -1;
}

std::string FileNameOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(path.substr(slash + 1));
}

}  // namespace kestrel
