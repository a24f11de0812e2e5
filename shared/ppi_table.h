// The record-source plug-in's table of fifteen entry points, and its loader.
//
// Every call through the table holds a shared lock that unloading takes exclusively, so a plug-in is
// never unmapped under a call that a decode thread is still inside. Every call on an unbound table does
// nothing and returns the contract's failure value (0, or null for a text).
#pragma once

#include <ppi.h>

#include <shared_mutex>
#include <string>
#include <vector>

namespace kestrel {

class PpiTable {
public:
    PpiTable() = default;
    ~PpiTable();
    PpiTable(const PpiTable&) = delete;
    PpiTable& operator=(const PpiTable&) = delete;

    // Unloads the bound plug-in, then binds the library at `path`. A path with a '/' is made absolute; a
    // bare name ("ppiRecordDisk.dll" or "libppiRecordDisk.so") means lib<name>.so in the program's folder
    // first, then the system's library search. The libraries the plug-in needs that lie in its own folder
    // are loaded first, by full path. A library lacking an entry point is refused and released.
    // Returns 1 when bound, 0 otherwise; a null or empty path returns 0 and keeps the bound plug-in.
    // Prints nothing: the host says why, with LastError.
    int Load(const char* path);
    // Why the last Load refused its library (the dynamic loader's reason, which names a missing library,
    // or "it has no entry point PPI_..." for the first missing one); empty after a load that bound.
    std::string LastError() const;
    // Calls PPI_Close when bound, releases the library and clears the table. Always safe.
    void Unload();
    bool IsBound() const;

    int32_t Open(const char* parameter) const;
    int32_t Close() const;
    int32_t IsNeedLogin() const;
    int32_t Login(const char* userName, const char* password) const;
    int32_t EnumChannel(PpiChannelCallback callback, void* context) const;
    uint32_t GetMonthRecord(uint16_t year, uint16_t month, uint16_t daysInMonth) const;
    int32_t EnumDayRecord(int32_t channel, uint16_t year, uint16_t month, uint16_t day,
                          PpiDayRecordCallback callback, void* context) const;
    int32_t FileOpen(int32_t channel, const char* path) const;
    int32_t FileClose(int32_t channel) const;
    int32_t FileIsOpen(int32_t channel) const;
    int32_t FileSeek(int32_t channel, int32_t mode, const SystemTime* time) const;
    int32_t FileReadFrame(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length) const;
    int32_t FilePeekFrame(int32_t channel, FrameHeader* header) const;
    int32_t FileGetRange(int32_t channel, uint32_t* first, uint32_t* last) const;

private:
    struct Entries {
        PPI_Open_t open = nullptr;
        PPI_Close_t close = nullptr;
        PPI_IsNeedLogin_t isNeedLogin = nullptr;
        PPI_Login_t login = nullptr;
        PPI_MakeSnapshotFileName_t makeSnapshotFileName = nullptr;
        PPI_EnumChannel_t enumChannel = nullptr;
        PPI_GetMonthRecord_t getMonthRecord = nullptr;
        PPI_EnumDayRecord_t enumDayRecord = nullptr;
        PPI_FileOpen_t fileOpen = nullptr;
        PPI_FileClose_t fileClose = nullptr;
        PPI_FileIsOpen_t fileIsOpen = nullptr;
        PPI_FileSeek_t fileSeek = nullptr;
        PPI_FileReadFrame_t fileReadFrame = nullptr;
        PPI_FilePeekFrame_t filePeekFrame = nullptr;
        PPI_FileGetRange_t fileGetRange = nullptr;
        void* library = nullptr;
        std::vector<void*> siblings;  // the plug-in's own libraries, loaded before it by full path
    };

    template <typename Fn, typename Result, typename... Args>
    Result Call(Fn Entries::*entry, Result failure, Args... args) const;
    void UnloadLocked();

    mutable std::shared_mutex mutex_;
    Entries entries_;
    std::string lastError_;
};

// The program-wide table that the player and the export tool use.
PpiTable& GlobalPpiTable();

// The file name the loader gives dlopen for a bare plug-in name: "ppiRecordDisk.dll" and
// "ppiRecordDisk" become "libppiRecordDisk.so"; a name that already ends in ".so" stays.
std::string PluginLibraryName(const std::string& bareName);

// Loads into / unloads from the program-wide table.
int LoadRecordSource(const char* path);
void UnloadRecordSource();

}  // namespace kestrel
