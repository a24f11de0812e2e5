/*
 * Keeps recording durations in an SQLite table keyed by path, and a stored row counts only while
 * the file's size and modification time still match. open and handleFailure reach the database
 * through connect, which checks the schema version, switches to WAL journaling and prepares the
 * select and insert statements that lookup and store reuse. A result code that isDamage accepts
 * makes them delete the database files and connect again; any other failure costs only that call.
 * After a failed reconnect both statements are null, so lookup and store return at once.
 */
#include "catalogue.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kestrel::disk {
namespace {

// How long a connection waits on another program's lock before a call gives up with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 3000;
// Bumped when the table changes; an older file is rebuilt.
constexpr int kSchemaVersion = 1;

bool isDamage(int code) {
    // Extended result codes keep the primary code in the low byte; SQLITE_IOERR_READ, for example,
    // masks to SQLITE_IOERR, which is not counted as damage.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_SCHEMA ||
           primary == SQLITE_FORMAT || primary == SQLITE_ERROR;
}

void removeDatabaseFiles(const std::filesystem::path& file) {
    std::error_code ec;
    // The WAL, shared-memory and rollback journal files go too, so a new database does not pick up
    // an old log; errors, a missing file included, are ignored.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + suffix, ec);
}

}  // namespace

std::unique_ptr<Catalogue> Catalogue::openDefault() {
    std::filesystem::path base;
    // Only an absolute path is used; a relative or empty XDG_CACHE_HOME falls back to HOME.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return nullptr;
        base = std::filesystem::path(home) / ".cache";
    }
    const std::filesystem::path folder = base / "kestrel";
    std::error_code ec;
    // Errors are ignored here: if the parent is still missing, the mkdir below fails and no
    // catalogue is used.
    std::filesystem::create_directories(base, ec);
    // The catalogue lists where the user's recordings are: the folder is the user's alone.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    return open(folder / "recordings.sqlite");
}

std::unique_ptr<Catalogue> Catalogue::open(const std::filesystem::path& file) {
    std::unique_ptr<Catalogue> catalogue(new Catalogue(file));
    int rc = catalogue->connect();
    if (rc == SQLITE_OK) return catalogue;
    // A failed sqlite3_open_v2 can still leave a handle, and the statements may be half prepared;
    // disconnect frees both before any retry.
    catalogue->disconnect();
    // Busy past the time-out, or no room: this run goes without. Damaged: start a new one.
    if (!isDamage(rc)) return nullptr;
    removeDatabaseFiles(file);
    rc = catalogue->connect();
    if (rc == SQLITE_OK) return catalogue;
    return nullptr;
}

Catalogue::~Catalogue() { disconnect(); }

int Catalogue::connect() {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    sqlite3_stmt* raw = nullptr;
    // Reading the schema version is the first access to the file: it fails on a damaged one.
    if ((rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &raw, nullptr)) != SQLITE_OK) return rc;
    StatementPtr version(raw);
    // A query that yields no row also ends here, returning that code.
    if ((rc = sqlite3_step(version.get())) != SQLITE_ROW) return rc;
    const int storedVersion = sqlite3_column_int(version.get(), 0);
    version.reset();

    // WAL lets programs that read the catalogue go on while another one writes.
    if ((rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK)
        return rc;
    // A new file reports version 0, so it gets its table here as well.
    if (storedVersion != kSchemaVersion) {
        // One transaction: either the old table is replaced and the new version written, or
        // nothing changes and the rollback below undoes a partial run.
        const std::string create =
            "BEGIN IMMEDIATE;"
            "DROP TABLE IF EXISTS recordings;"
            "CREATE TABLE recordings(path TEXT PRIMARY KEY, size INTEGER NOT NULL,"
            " mtime_ns INTEGER NOT NULL, duration_ms INTEGER NOT NULL) WITHOUT ROWID;"
            "PRAGMA user_version=" +
            std::to_string(kSchemaVersion) +
            ";"
            "COMMIT;";
        if ((rc = sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return rc;
        }
    }
    // The match on size and mtime turns a changed file into a miss instead of a stale hit.
    rc = sqlite3_prepare_v2(
        db_, "SELECT duration_ms FROM recordings WHERE path = ?1 AND size = ?2 AND mtime_ns = ?3", -1, &raw,
        nullptr);
    if (rc != SQLITE_OK) return rc;
    select_.reset(raw);
    // OR REPLACE overwrites the row of a path whose file has changed since it was stored.
    rc = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO recordings VALUES (?1, ?2, ?3, ?4)", -1, &raw,
                            nullptr);
    if (rc != SQLITE_OK) return rc;
    insert_.reset(raw);
    return SQLITE_OK;
}

void Catalogue::disconnect() {
    select_.reset();
    insert_.reset();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Catalogue::handleFailure(int code) {
    if (!isDamage(code)) return;  // busy or full: this call goes without the catalogue
    disconnect();
    removeDatabaseFiles(file_);
    if (connect() != SQLITE_OK) disconnect();
}

std::optional<int64_t> Catalogue::lookup(const std::string& path, const FileStamp& stamp) {
    if (!select_) return std::nullopt;
    sqlite3_stmt* s = select_.get();
    sqlite3_bind_text(s, 1, path.data(), int(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, stamp.size);
    sqlite3_bind_int64(s, 3, stamp.mtimeNs);
    std::optional<int64_t> duration;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) duration = sqlite3_column_int64(s, 0);
    // Reset and cleared before handleFailure, which may finalize this statement through
    // disconnect.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) handleFailure(rc);
    return duration;
}

void Catalogue::store(const std::vector<Entry>& entries) {
    if (!insert_ || entries.empty()) return;
    // A lock still busy after the time-out fails here, and these entries are not stored.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        handleFailure(rc);
        return;
    }
    sqlite3_stmt* s = insert_.get();
    for (const Entry& entry : entries) {
        sqlite3_bind_text(s, 1, entry.path.data(), int(entry.path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, entry.stamp.size);
        sqlite3_bind_int64(s, 3, entry.stamp.mtimeNs);
        sqlite3_bind_int64(s, 4, entry.durationMs);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        // Stops at the first failing row; the rollback below also undoes the rows already
        // inserted.
        if (rc != SQLITE_DONE) break;
    }
    if (rc != SQLITE_DONE) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        handleFailure(rc);
        return;
    }
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        handleFailure(rc);
    }
}

}  // namespace kestrel::disk
