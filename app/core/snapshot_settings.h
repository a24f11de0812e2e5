// The snapshot settings: the snapshot folder, the capture mode and the two frame options, kept in the
// 792-byte file "playsnap.conf" (little-endian, no header):
//   0 folder (260 bytes, zero-terminated UTF-8 path)   260 mode (u32: 0 single, else continuous)
//   264 option A enabled (u32 0/1)   268 option A frames (u32 1..999)
//   272 option B enabled (u32 0/1)   276 option B frames (u32 1..999)   280 reserved (512 zero bytes)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

struct SnapshotSettings {
    static constexpr std::size_t kFileSize = 792;
    static constexpr std::size_t kFolderSize = 260;
    static constexpr std::uint32_t kMinFrames = 1;
    static constexpr std::uint32_t kMaxFrames = 999;

    std::array<char, kFolderSize> folder{};  // always zero-terminated
    std::uint32_t mode = 0;                  // 0 single, 1 continuous
    std::uint32_t optionAEnabled = 1;        // "Backward"
    std::uint32_t optionAFrames = 30;
    std::uint32_t optionBEnabled = 0;  // "Forward"
    std::uint32_t optionBFrames = 30;

    std::string Folder() const { return folder.data(); }
    // Stores a folder path; false (and the field unchanged) when it does not fit in 259 bytes, since a
    // cut path would name another folder.
    bool SetFolder(const std::string& path);

    // The exact file bytes, and the record read from them. Reading takes up to kFileSize bytes (a short
    // file fills only what it has, the rest reads as zero), forces a terminator into the folder, reads
    // any non-zero mode or flag as 1 and clamps the counts to 1..999.
    std::array<unsigned char, kFileSize> ToBytes() const;
    static SnapshotSettings FromBytes(const unsigned char* bytes, std::size_t size);

    bool operator==(const SnapshotSettings&) const = default;
};

// The default snapshot folder: "VUVUzar" in the user's pictures folder ("" when that is unknown).
std::string DefaultSnapshotFolder();

// The defaults: default folder, single mode, option A on with 30 frames, option B off with 30 frames.
SnapshotSettings DefaultSnapshotSettings();

// $XDG_CONFIG_HOME/kestrel/sysconfig/playsnap.conf (~/.config when XDG_CONFIG_HOME is unset).
std::string SnapshotSettingsPath();

// Reads the settings file. When it cannot be opened: the defaults, their folder created with its
// parents, and the defaults saved. An empty folder field reads as the default folder.
SnapshotSettings LoadSnapshotSettings(const std::string& path = SnapshotSettingsPath());

// Writes the settings file through a temporary file renamed over it (a crash never leaves half a file),
// creating the missing folders of its path first. False when it cannot be written.
bool SaveSnapshotSettings(const SnapshotSettings& settings, const std::string& path = SnapshotSettingsPath());

// Creates the snapshot folder itself, one level only: an existing folder is fine, a folder whose
// parent is missing stays missing. The result is not reported.
void CreateSnapshotFolder(const SnapshotSettings& settings);

}  // namespace kestrel
