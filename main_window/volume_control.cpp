/*
 * Converts between the mixer range 0 to 65535 and what the controls show: a slider position 0 to
 * 100 and a picture index. Both conversions round to the nearest value. `VolumeControl` picks the
 * system or player mixer by skin mode and keeps its slider and index derived from one volume.
 * `PlayerSound` forwards directly to the decoder library's output level and mute calls.
 */
#include "volume_control.h"

#include <dplay.h>

#include <algorithm>

namespace kestrel {
namespace {

constexpr int kFullVolume = 65535;

// value * numerator / 65535, rounded to the nearest.
int ScaleFromVolume(int volume, int numerator) {
    const int64_t v = std::clamp(volume, 0, kFullVolume);
    // Adding half the divisor rounds to the nearest value. For volume 32768 and numerator 100:
    // (6553600 + 65535) / 131070 = 50. The product is held in 64 bits.
    return static_cast<int>((2 * v * numerator + kFullVolume) / (2 * kFullVolume));
}

}  // namespace

int PlayerSound::Volume() const { return dplayGetOutputVolume(); }
bool PlayerSound::SetVolume(int volume) { return dplaySetOutputVolume(volume) != 0; }
bool PlayerSound::Muted() const { return dplayGetOutputMute() != 0; }
bool PlayerSound::SetMute(bool mute) { return dplaySetOutputMute(mute ? 1 : 0) != 0; }

int SliderPositionForVolume(int volume) { return ScaleFromVolume(volume, VolumeControl::kSliderMax); }

int PictureIndexForVolume(int volume, int pictureCount) {
    // One picture, or none, always shows index 0.
    if (pictureCount <= 1) return 0;
    return std::clamp(ScaleFromVolume(volume, pictureCount - 1), 0, pictureCount - 1);
}

void VolumeControl::Start(bool extendedMode, int pictureCount) {
    extended_ = extendedMode;
    pictureCount_ = pictureCount;
    // The mixer is chosen by `extended_`, which must be set before this call.
    Show(sound().Volume());
}

void VolumeControl::Show(int volume) {
    slider_ = SliderPositionForVolume(volume);
    index_ = HasPictures() ? PictureIndexForVolume(volume, pictureCount_) : 0;
}

bool VolumeControl::Step(int direction) {
    if (!HasPictures()) return false;
    const int next = std::clamp(index_ + direction, 0, pictureCount_ - 1);
    if (next == index_) return false;  // also always with a single picture
    // For 16 pictures, index 5 sets 5 * 65535 / 15 = 21845. `PictureIndexForVolume` turns that
    // back into (655350 + 65535) / 131070 = 5.
    const int volume = next * kFullVolume / (pictureCount_ - 1);
    sound().SetVolume(volume);
    index_ = next;
    // The slider is derived from the new volume so both controls show the same level.
    slider_ = SliderPositionForVolume(volume);
    return true;
}

void VolumeControl::SliderMoved(int position) {
    slider_ = std::clamp(position, 0, kSliderMax);
    // Slider 50 sets 32767, which `PictureIndexForVolume` and `SliderPositionForVolume` read back
    // as position 50.
    const int volume = slider_ * kFullVolume / kSliderMax;
    sound().SetVolume(volume);
    if (HasPictures()) index_ = PictureIndexForVolume(volume, pictureCount_);
}

}  // namespace kestrel
