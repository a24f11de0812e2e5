// The volume controls' logic without widgets: the slider (0..100), the indicator (one of 1..16 skin
// pictures) and mute, acting on the system's mixer in the extended skin and on the player's own sound in
// the classic skin. The slider and the indicator always show the same volume.
#pragma once

#include "mixer.h"

namespace kestrel {

// The player's own sound (the decoder library's output level), never the system's mixer.
class PlayerSound final : public Mixer {
public:
    bool Available() const override { return true; }
    int Volume() const override;
    bool SetVolume(int volume) override;
    bool Muted() const override;
    bool SetMute(bool mute) override;
};

// What the controls show of a volume; both round to the nearest, so a volume set by a step or the slider
// reads back at the same place after a restart.
int SliderPositionForVolume(int volume);
int PictureIndexForVolume(int volume, int pictureCount);

class VolumeControl {
public:
    static constexpr int kMaxPictures = 16;
    static constexpr int kSliderMax = 100;

    // `system` is the extended skin's sound, `player` the classic skin's; both outlive this object.
    VolumeControl(Mixer& system, Mixer& player) : system_(system), player_(player) {}

    // Chooses the sound by the skin mode and reads the slider position and the picture from its volume.
    // A count outside 1..16 means the skin shows no indicator.
    void Start(bool extendedMode, int pictureCount);

    bool HasPictures() const { return pictureCount_ >= 1 && pictureCount_ <= kMaxPictures; }
    int PictureIndex() const { return index_; }
    int SliderPosition() const { return slider_; }

    // Volume - (-1) and volume + (+1): moves the indicator one picture and sets the volume of that
    // picture; false (nothing set) at either end or without pictures.
    bool Step(int direction);
    // The user moved the slider to `position`: sets its volume and moves the indicator.
    void SliderMoved(int position);

    void SetMute(bool mute) { sound().SetMute(mute); }
    bool Muted() const { return sound().Muted(); }

private:
    Mixer& sound() const { return extended_ ? system_ : player_; }
    void Show(int volume);

    Mixer& system_;
    Mixer& player_;
    bool extended_ = false;
    int pictureCount_ = 0;
    int index_ = 0;
    int slider_ = kSliderMax;
};

}  // namespace kestrel
