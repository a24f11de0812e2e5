/*
 * Converts the snapshot settings between the in-memory struct and the fixed-size little-endian
 * record of the settings file, and loads and saves that file. ToBytes and FromBytes place each
 * field at a fixed offset, and FromBytes normalises whatever it reads. LoadSnapshotSettings falls
 * back to the defaults, and writes them out, when the file cannot be opened. Saving goes through
 * QSaveFile, which writes a temporary file and renames it over the target only on commit.
 */
#include "snapshot_settings.h"

#include <sys/stat.h>

#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "utilities.h"

namespace kestrel {

namespace {

constexpr std::size_t kModeOffset = 260;
constexpr std::size_t kOptionAEnabledOffset = 264;
constexpr std::size_t kOptionAFramesOffset = 268;
constexpr std::size_t kOptionBEnabledOffset = 272;
constexpr std::size_t kOptionBFramesOffset = 276;

// Any non-zero value reads as 1: 7 becomes 1.
std::uint32_t Flag(std::uint32_t value) { return value != 0 ? 1 : 0; }

std::uint32_t ClampFrames(std::uint32_t value) {
    // 0 becomes 1, and 5000 becomes 999.
    return std::clamp(value, SnapshotSettings::kMinFrames, SnapshotSettings::kMaxFrames);
}

struct FileCloser {
    // Lets unique_ptr close the file on every return from LoadSnapshotSettings.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool SnapshotSettings::SetFolder(const std::string& path) {
    // Strictly less than kFolderSize, leaving one byte for the terminator: 259 bytes fit, 260 do
    // not. An embedded zero would cut the path when it is read back.
    if (path.size() >= kFolderSize || path.find('\0') != std::string::npos) return false;
    // Clears the whole field first, so no bytes of a longer former path remain after the
    // terminator.
    folder.fill('\0');
    std::memcpy(folder.data(), path.data(), path.size());
    return true;
}

std::array<unsigned char, SnapshotSettings::kFileSize> SnapshotSettings::ToBytes() const {
    // Value-initialised, so the reserved tail after the last option stays zero.
    std::array<unsigned char, kFileSize> bytes{};
    std::memcpy(bytes.data(), folder.data(), kFolderSize);
    // The last byte is forced to zero even if the field was changed without going through
    // SetFolder.
    bytes[kFolderSize - 1] = 0;
    qToLittleEndian(mode, bytes.data() + kModeOffset);
    qToLittleEndian(optionAEnabled, bytes.data() + kOptionAEnabledOffset);
    qToLittleEndian(optionAFrames, bytes.data() + kOptionAFramesOffset);
    qToLittleEndian(optionBEnabled, bytes.data() + kOptionBEnabledOffset);
    qToLittleEndian(optionBFrames, bytes.data() + kOptionBFramesOffset);
    return bytes;
}

SnapshotSettings SnapshotSettings::FromBytes(const unsigned char* bytes, std::size_t size) {
    std::array<unsigned char, kFileSize> record{};
    // A null pointer or short input leaves the missing bytes zero; bytes beyond kFileSize are
    // ignored.
    if (bytes != nullptr) std::memcpy(record.data(), bytes, std::min(size, kFileSize));

    SnapshotSettings settings;
    // Up to the first terminator, and never more than 259 bytes: an unterminated field is cut at a
    // character boundary.
    const auto* text = reinterpret_cast<const char*>(record.data());
    const std::size_t length = strnlen(text, kFolderSize);
    settings.folder.fill('\0');
    const std::string_view kept = Utf8Prefix(std::string_view(text, length), kFolderSize - 1);
    std::memcpy(settings.folder.data(), kept.data(), kept.size());

    // mode is normalised like the flags, so any non-zero mode reads as 1.
    settings.mode = Flag(qFromLittleEndian<std::uint32_t>(record.data() + kModeOffset));
    settings.optionAEnabled = Flag(qFromLittleEndian<std::uint32_t>(record.data() + kOptionAEnabledOffset));
    settings.optionAFrames =
        ClampFrames(qFromLittleEndian<std::uint32_t>(record.data() + kOptionAFramesOffset));
    settings.optionBEnabled = Flag(qFromLittleEndian<std::uint32_t>(record.data() + kOptionBEnabledOffset));
    settings.optionBFrames =
        ClampFrames(qFromLittleEndian<std::uint32_t>(record.data() + kOptionBFramesOffset));
    return settings;
}

std::string DefaultSnapshotFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) return {};
    return (pictures + QStringLiteral("/VUVUzar")).toStdString();
}

SnapshotSettings DefaultSnapshotSettings() {
    SnapshotSettings settings;
    settings.SetFolder(DefaultSnapshotFolder());  // a folder too long for the field stays empty
    return settings;
}

std::string SnapshotSettingsPath() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/kestrel/sysconfig/playsnap.conf"))
        .toStdString();
}

SnapshotSettings LoadSnapshotSettings(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        SnapshotSettings settings = DefaultSnapshotSettings();
        // Passed with a trailing '/', unlike the file path in SaveSnapshotSettings, so the folder
        // itself is among those created.
        if (!settings.Folder().empty()) MakePathDirectories(settings.Folder() + "/");
        // The save result is ignored: the defaults are returned even when the file could not be
        // written.
        SaveSnapshotSettings(settings, path);
        return settings;
    }
    std::array<unsigned char, SnapshotSettings::kFileSize> bytes{};
    // A short read leaves the rest of the buffer zero, and only the count read is passed on.
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file.get());
    SnapshotSettings settings = SnapshotSettings::FromBytes(bytes.data(), size);
    // An empty folder would put snapshots at the root of the file system.
    if (settings.Folder().empty()) settings.SetFolder(DefaultSnapshotFolder());
    return settings;
}

bool SaveSnapshotSettings(const SnapshotSettings& settings, const std::string& path) {
    const auto bytes = settings.ToBytes();
    // A folder removed between the creation and the open gets a second chance.
    for (int attempt = 0; attempt < 2; ++attempt) {
        MakePathDirectories(path);
        QSaveFile file(QString::fromStdString(path));
        // A failed open moves straight to the next attempt.
        if (!file.open(QIODevice::WriteOnly)) continue;
        // Both a complete write and commit are needed; a QSaveFile destroyed without commit
        // discards its temporary file, and the loop then tries again.
        if (file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
                static_cast<qint64>(bytes.size()) &&
            file.commit())
            return true;
    }
    return false;
}

void CreateSnapshotFolder(const SnapshotSettings& settings) {
    const std::string folder = settings.Folder();
    // The mkdir result is ignored, and the 0777 mode is further reduced by the process umask.
    if (!folder.empty()) mkdir(folder.c_str(), 0777);
}

}  // namespace kestrel
