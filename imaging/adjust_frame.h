#pragma once
// The picture adjustment's settings and its post-decode callback. The adjustment panel owns one
// AdjustSettings and makes it the process-wide one while it exists; the pane installs
// AdjustFrameCallback as its image callback 1. The GUI thread changes the settings; the decode thread
// and the GUI thread (re-rendering the current picture) run the callback.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filters.h"

namespace kestrel {

// First 32-bit word of a picture the adjustment has processed; the unprocessed picture is in the backup.
inline constexpr uint32_t kAdjustedMarker = 0x12345678;
// The one line written to stderr when processing a frame throws.
inline constexpr char kAdjustErrorLine[] = "##### [Kestrel] ImageMagic error!\n";

inline constexpr int32_t kLevelMin = -128;  // brightness and contrast
inline constexpr int32_t kLevelMax = 128;
inline constexpr int32_t kLevelStep = 8;
inline constexpr int32_t kSharpnessMin = 1;  // 1 leaves the picture unsharpened
inline constexpr int32_t kSharpnessMax = 127;
inline constexpr int32_t kSharpnessStep = 9;

// One consistent reading of the settings.
struct AdjustValues {
    int32_t enabled = 0;
    int32_t mirror = 0;
    int32_t negative = 0;
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t sharpness = kSharpnessMin;
    // True when processing would change nothing (everything but `enabled` at its default).
    bool Neutral() const;
    bool operator==(const AdjustValues&) const = default;
};

class AdjustSettings {
public:
    AdjustSettings() = default;
    // Stops being the process-wide settings first (waiting for a running callback), then frees the
    // buffers.
    ~AdjustSettings();
    AdjustSettings(const AdjustSettings&) = delete;
    AdjustSettings& operator=(const AdjustSettings&) = delete;

    AdjustValues Values() const;

    // The panel's operations (GUI thread). Each returns whether the value changed: a step at its limit
    // changes nothing and needs no repaint.
    bool SetEnabled(bool on);
    bool StepBrightness(int32_t steps);  // steps of 8 within -128..128
    bool StepContrast(int32_t steps);    // steps of 8 within -128..128
    bool StepSharpness(int32_t steps);   // steps of 9 within 1..127
    void ToggleMirror();
    void ToggleNegative();
    void ResetToDefaults();                // all but `enabled`
    void Set(const AdjustValues& values);  // each value clamped to its range

    // Sizes of the backup and of the luma plane (read under the protocol's lock).
    size_t BackupBytes() const;
    size_t LumaPlaneBytes() const;

private:
    friend void AdjustFrameCallback(void*, uint8_t*, int32_t, int32_t, int32_t, int32_t);
    // The frame protocol on one picture (see adjust_frame.cpp), under the protocol's lock. May throw.
    void ProcessFrame(const void* owner, uint8_t* picture, int32_t format, int32_t width, int32_t height,
                      int32_t pitch);

    std::atomic<int32_t> enabled_{0};
    std::atomic<int32_t> mirror_{0};
    std::atomic<int32_t> negative_{0};
    std::atomic<int32_t> brightness_{0};
    std::atomic<int32_t> contrast_{0};
    std::atomic<int32_t> sharpness_{kSharpnessMin};

    // The unprocessed copy of the last processed picture; it only grows while the adjustment is on.
    std::unique_ptr<uint8_t[]> backup_;
    size_t backupBytes_ = 0;
    size_t savedBytes_ = 0;             // bytes of the picture saved in the backup
    const void* savedOwner_ = nullptr;  // the user value (pane) of the picture saved in the backup
    SharpenBuffers sharpen_;
};

// Makes `settings` the process-wide settings of AdjustFrameCallback (null: none, the callback does
// nothing). Returns when no call of the callback runs any more on the previous settings.
void SetAdjustSettings(AdjustSettings* settings);
AdjustSettings* CurrentAdjustSettings();

// The pane's image callback 1: (user value, picture, format code, width, height, row pitch); the
// height is negative for a bottom-up picture. Runs the frame protocol on the process-wide settings
// under one lock, so two panes never use the one backup at once; a marked picture is restored only from
// the backup of the same user value. Never throws.
void AdjustFrameCallback(void* user, uint8_t* picture, int32_t format, int32_t width, int32_t height,
                         int32_t pitch);

void WriteAdjustError() noexcept;  // kAdjustErrorLine on stderr

// Runs `body`; an exception it throws becomes kAdjustErrorLine on stderr.
template <typename F>
void ReportingAdjustErrors(F&& body) noexcept {
    try {
        body();
    } catch (...) {
        WriteAdjustError();
    }
}

}  // namespace kestrel
