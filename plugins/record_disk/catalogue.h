// The catalogue of recording durations: an SQLite file shared by every program that opens an archive.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::disk {

// Identity of a file version: a changed size or modification time means the stored duration is stale.
struct FileStamp {
    int64_t size = 0;
    int64_t mtimeNs = 0;
};

class Catalogue {
public:
    // The catalogue under $XDG_CACHE_HOME/kestrel (or ~/.cache/kestrel); null when none can be used.
    static std::unique_ptr<Catalogue> openDefault();
    // Opens or creates the file; a damaged one is deleted and built anew. Null when unusable.
    static std::unique_ptr<Catalogue> open(const std::filesystem::path& file);
    ~Catalogue();

    // Stored duration in milliseconds (negative: not a playable recording).
    std::optional<int64_t> lookup(const std::string& path, const FileStamp& stamp);
    struct Entry {
        std::string path;
        FileStamp stamp;
        int64_t durationMs = 0;
    };
    // Stores entries in one transaction; failures only cost a later probe.
    void store(const std::vector<Entry>& entries);

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    explicit Catalogue(std::filesystem::path file) : file_(std::move(file)) {}
    // An SQLite result code: SQLITE_OK when the catalogue is ready.
    int connect();
    void disconnect();
    // Called on a result code; rebuilds the file when it says the database is damaged.
    void handleFailure(int code);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    StatementPtr select_;
    StatementPtr insert_;
};

}  // namespace kestrel::disk
