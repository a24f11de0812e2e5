#include "adjust_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace kestrel {
namespace {

// Guards the process-wide pointer and every run of the frame protocol: clearing the pointer waits for a
// running callback, and two panes never share the backup at once. Never held while waiting for anything
// else (the decode thread holds its channel's picture lock when it takes this one).
std::mutex& ProtocolMutex() {
    static std::mutex mutex;
    return mutex;
}

AdjustSettings* gSettings = nullptr;  // guarded by ProtocolMutex()

uint32_t FirstWord(const uint8_t* picture) {
    uint32_t word = 0;
    std::memcpy(&word, picture, sizeof word);
    return word;
}

bool Step(std::atomic<int32_t>& value, int32_t delta, int32_t low, int32_t high) {
    const int32_t old = value.load();
    const int32_t stepped = std::clamp<int64_t>(int64_t{old} + delta, low, high);
    value.store(stepped);
    return stepped != old;
}

}  // namespace

bool AdjustValues::Neutral() const {
    return !mirror && !negative && brightness == 0 && contrast == 0 && sharpness == kSharpnessMin;
}

AdjustSettings::~AdjustSettings() {
    std::lock_guard lock(ProtocolMutex());
    if (gSettings == this) gSettings = nullptr;
}

AdjustValues AdjustSettings::Values() const {
    return {enabled_.load(),    mirror_.load(),   negative_.load(),
            brightness_.load(), contrast_.load(), sharpness_.load()};
}

bool AdjustSettings::SetEnabled(bool on) { return enabled_.exchange(on ? 1 : 0) != (on ? 1 : 0); }

bool AdjustSettings::StepBrightness(int32_t steps) {
    return Step(brightness_, steps * kLevelStep, kLevelMin, kLevelMax);
}

bool AdjustSettings::StepContrast(int32_t steps) {
    return Step(contrast_, steps * kLevelStep, kLevelMin, kLevelMax);
}

bool AdjustSettings::StepSharpness(int32_t steps) {
    return Step(sharpness_, steps * kSharpnessStep, kSharpnessMin, kSharpnessMax);
}

void AdjustSettings::ToggleMirror() { mirror_.store(mirror_.load() ? 0 : 1); }

void AdjustSettings::ToggleNegative() { negative_.store(negative_.load() ? 0 : 1); }

void AdjustSettings::ResetToDefaults() {
    mirror_.store(0);
    negative_.store(0);
    brightness_.store(0);
    contrast_.store(0);
    sharpness_.store(kSharpnessMin);
}

void AdjustSettings::Set(const AdjustValues& values) {
    enabled_.store(values.enabled ? 1 : 0);
    mirror_.store(values.mirror ? 1 : 0);
    negative_.store(values.negative ? 1 : 0);
    brightness_.store(std::clamp(values.brightness, kLevelMin, kLevelMax));
    contrast_.store(std::clamp(values.contrast, kLevelMin, kLevelMax));
    sharpness_.store(std::clamp(values.sharpness, kSharpnessMin, kSharpnessMax));
}

// The frame protocol. The marker in the first word says that the picture was processed before and that
// the backup holds it unprocessed, so a picture handed in again (a repaint, new settings) is restored
// first and processed once. A marked picture is restored only from a backup of its own size and of its
// own pane (the user value): a picture of another size cannot be the one saved, and another pane's
// backup holds another pane's picture (the panes share the settings).
void AdjustSettings::ProcessFrame(const void* owner, uint8_t* picture, int32_t format, int32_t width,
                                  int32_t height, int32_t pitch) {
    if (!picture || pitch <= 0 || height == 0 || height == INT32_MIN) return;
    const int32_t rows = std::abs(height);  // a bottom-up picture has a negative height
    const size_t size = static_cast<size_t>(pitch) * static_cast<size_t>(rows);
    if (size < sizeof kAdjustedMarker) return;
    const AdjustValues values = Values();
    const bool restorable =
        backup_ && FirstWord(picture) == kAdjustedMarker && savedBytes_ == size && savedOwner_ == owner;

    if (!values.enabled) {
        if (restorable) std::memcpy(picture, backup_.get(), size);
        backup_.reset();
        backupBytes_ = 0;
        savedBytes_ = 0;
        return;
    }
    // Nothing to apply: the picture stays bit-identical, unmarked (a snapshot of it is the decoded
    // picture); one processed before is restored.
    if (values.Neutral()) {
        if (restorable) std::memcpy(picture, backup_.get(), size);
        return;
    }

    if (backupBytes_ < size) {
        backup_.reset();
        backupBytes_ = 0;
        savedBytes_ = 0;
        backup_.reset(new (std::nothrow) uint8_t[size]());
        if (!backup_) return;  // no backup: this picture is left as it is
        backupBytes_ = size;
    }
    if (restorable) {
        std::memcpy(picture, backup_.get(), size);
    } else {
        std::memcpy(backup_.get(), picture, size);
        savedBytes_ = size;
        savedOwner_ = owner;
    }

    if (values.mirror) Mirror(picture, format, width, rows, pitch);
    if (values.sharpness != kSharpnessMin)
        Sharpen(picture, format, width, rows, pitch, values.sharpness, sharpen_);
    if (values.brightness != 0) Brightness(picture, format, width, rows, pitch, values.brightness);
    if (values.contrast != 0) Contrast(picture, format, width, rows, pitch, values.contrast);
    if (values.negative) Negative(picture, format, width, rows, pitch);
    std::memcpy(picture, &kAdjustedMarker, sizeof kAdjustedMarker);
}

size_t AdjustSettings::BackupBytes() const {
    std::lock_guard lock(ProtocolMutex());
    return backupBytes_;
}

size_t AdjustSettings::LumaPlaneBytes() const {
    std::lock_guard lock(ProtocolMutex());
    return sharpen_.PlaneBytes();
}

void SetAdjustSettings(AdjustSettings* settings) {
    std::lock_guard lock(ProtocolMutex());
    gSettings = settings;
}

AdjustSettings* CurrentAdjustSettings() {
    std::lock_guard lock(ProtocolMutex());
    return gSettings;
}

void WriteAdjustError() noexcept { std::fputs(kAdjustErrorLine, stderr); }

void AdjustFrameCallback(void* user, uint8_t* picture, int32_t format, int32_t width, int32_t height,
                         int32_t pitch) {
    ReportingAdjustErrors([&] {
        std::lock_guard lock(ProtocolMutex());
        if (gSettings) gSettings->ProcessFrame(user, picture, format, width, height, pitch);
    });
}

}  // namespace kestrel
