#include "ppi_table.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "utilities.h"


namespace kestrel {
namespace {


bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The absolute path or library name to hand to dlopen.
std::string ResolvePluginPath(const std::string& path) {
    if (path.find('/') != std::string::npos) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return error ? path : absolute.string();
    }
    const std::string name = PluginLibraryName(path);
    const std::string besideProgram = ModuleFolder() + "/" + name;
    if (access(besideProgram.c_str(), F_OK) == 0) return besideProgram;
    return name;  // the system's library search; dlopen never looks in the current folder
}

}  // namespace

std::string PluginLibraryName(const std::string& bareName) {
    if (EndsWith(bareName, ".so")) return bareName;
    std::string stem = bareName;
    if (EndsWith(stem, ".dll") || EndsWith(stem, ".DLL")) stem.resize(stem.size() - 4);
    if (stem.rfind("lib", 0) != 0) stem = "lib" + stem;
    return stem + ".so";
}

PpiTable::~PpiTable() { Unload(); }

int PpiTable::Load(const char* path) {
    if (path == nullptr || *path == '\0') return 0;
    std::unique_lock lock(mutex_);
    UnloadLocked();

    const std::string resolved = ResolvePluginPath(path);
    void* library = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "kestrel: cannot load the record source: %s\n", dlerror());
        return 0;
    }
    Entries found;
    found.library = library;
    bool complete = true;
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        complete = complete && slot != nullptr;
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

    entries_ = found;
    if (!complete) {
        UnloadLocked();  // calls the plug-in's PPI_Close when it has one
        return 0;
    }
    return 1;
}

void PpiTable::Unload() {
    std::unique_lock lock(mutex_);
    UnloadLocked();
}

void PpiTable::UnloadLocked() {
    if (entries_.close != nullptr) entries_.close();
    if (entries_.library != nullptr) dlclose(entries_.library);
    entries_ = Entries{};
}

bool PpiTable::IsBound() const {
    std::shared_lock lock(mutex_);
    return entries_.library != nullptr;
}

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

PpiTable& GlobalPpiTable() {
    static PpiTable table;
    return table;
}

int LoadRecordSource(const char* path) { return GlobalPpiTable().Load(path); }
void UnloadRecordSource() { GlobalPpiTable().Unload(); }

}  // namespace kestrel
