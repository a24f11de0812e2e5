/*
 * Keeps a per-user, INI-like list of control registrations in the controls folder. Parse turns the
 * file's bytes into records and keeps only sections whose braced class id is well formed; Format
 * writes them back as a header comment followed by Name and Path lines. Every change goes through
 * Update, which holds a lock file in the folder, reads the current list, applies the change and
 * commits the whole file through QSaveFile, so two programs registering at once do not drop each
 * other's records. Class ids are always compared without regard to case.
 */
#include "control_registry.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>

namespace kestrel {

namespace {

// This is how long Update waits for another registrar's lock before giving up and returning false.
constexpr int kLockWaitMs = 5000;

// This returns the empty text when the variable is unset.
QString Text(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// Blank, ';' and '#' lines are skipped, and key lines before the first section are ignored. Only
// Name and Path (in any case) are kept, and a repeated key keeps its last value. A line like "[
// {…} ]" yields the trimmed id inside the brackets.
std::vector<ControlRegistration> Parse(const QByteArray& bytes) {
    std::vector<ControlRegistration> records;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            records.push_back({line.mid(1, line.size() - 2).trimmed(), {}, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || records.empty()) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key.compare(u"Name", Qt::CaseInsensitive) == 0) records.back().name = value;
        if (key.compare(u"Path", Qt::CaseInsensitive) == 0) records.back().path = value;
    }
    // Sections with a malformed id are dropped here, together with the Name and Path lines read
    // for them. Duplicate ids are all kept.
    std::erase_if(records, [](const ControlRegistration& r) { return !IsWellFormedClassId(r.classId); });
    return records;
}

// Nothing is escaped here. This works because RegisterControl refuses line breaks in name and
// path, so each value stays on its own line. An '=' inside a value survives, because Parse splits
// only at the first one.
QByteArray Format(const std::vector<ControlRegistration>& records) {
    QByteArray out = "; Control modules registered by kestrel-regsvr\n";
    for (const ControlRegistration& r : records)
        out += "[" + r.classId.toUtf8() + "]\nName=" + r.name.toUtf8() + "\nPath=" + r.path.toUtf8() + "\n";
    return out;
}

std::vector<ControlRegistration> ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return Parse(file.readAll());
}

// Reads, changes and writes the registry while holding its lock file.
template <typename Change>
bool Update(Change change) {
    const QString folder = ControlsFolder();
    if (!QDir().mkpath(folder)) return false;
    QLockFile lock(folder + QStringLiteral("/registry.ini.lock"));
    // A lock file older than 30 s, such as one left by a process that crashed, may be taken over
    // instead of blocking every later registration.
    lock.setStaleLockTime(30000);
    // When the lock cannot be had within kLockWaitMs, nothing is read or written.
    if (!lock.tryLock(kLockWaitMs)) return false;
    std::vector<ControlRegistration> records = ReadFile(ControlRegistryPath());
    change(records);
    // QSaveFile writes to a temporary file and commit replaces the registry with it, so readers
    // never see a half-written file. The lock is released only after commit, when `lock` goes out
    // of scope.
    QSaveFile file(ControlRegistryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(Format(records));
    return file.commit();
}

bool SameId(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

// An empty or relative XDG_DATA_HOME is ignored. For example, XDG_DATA_HOME=data gives
// ~/.local/share/kestrel/controls.
QString ControlsFolder() {
    QString data = Text("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/kestrel/controls");
}

QString ControlRegistryPath() { return ControlsFolder() + QStringLiteral("/registry.ini"); }

bool IsWellFormedClassId(const QString& classId) {
    // The id must be braced 8-4-4-4-12 hexadecimal in either case, with no surrounding spaces.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    return pattern.match(classId).hasMatch();
}

std::vector<ControlRegistration> ReadControlRegistry() { return ReadFile(ControlRegistryPath()); }

// The file is read again on every call, and the first record with a matching id wins.
std::optional<ControlRegistration> FindRegisteredControl(const QString& classId) {
    for (const ControlRegistration& r : ReadControlRegistry())
        if (SameId(r.classId, classId)) return r;
    return std::nullopt;
}

bool RegisterControl(const ControlRegistration& registration) {
    // A line break would split the value across lines, and the next Parse would read it as
    // different keys or a new section.
    const auto unsafe = [](const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); };
    if (!IsWellFormedClassId(registration.classId) || !QDir::isAbsolutePath(registration.path) ||
        unsafe(registration.path) || unsafe(registration.name))
        return false;
    return Update([&](std::vector<ControlRegistration>& records) {
        // Removing every record of the id (in any case) before appending keeps one record per id.
        // The new record goes to the end.
        std::erase_if(records,
                      [&](const ControlRegistration& r) { return SameId(r.classId, registration.classId); });
        records.push_back(registration);
    });
}

bool UnregisterControl(const QString& classId, const QString& path) {
    if (!IsWellFormedClassId(classId)) return false;
    return Update([&](std::vector<ControlRegistration>& records) {
        std::erase_if(records, [&](const ControlRegistration& r) {
            // The path must match exactly and with case, so a registration that another module
            // file has taken over since is left in place. The file is rewritten even when nothing
            // matched.
            return SameId(r.classId, classId) && r.path == path;
        });
    });
}

}  // namespace kestrel
