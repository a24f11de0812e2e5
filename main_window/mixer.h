// A sound level the volume controls act on: the system's master volume and mute (AlsaMixer), or the
// player's own sound (PlayerSound). Volumes are 0 .. 65535.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kestrel {

class Mixer {
public:
    virtual ~Mixer() = default;
    virtual bool Available() const = 0;
    // 0 .. 65535; 0 without a mixer.
    virtual int Volume() const = 0;
    // False without a mixer, element or control (nothing changes then).
    virtual bool SetVolume(int volume) = 0;
    // False without a mixer.
    virtual bool Muted() const = 0;
    virtual bool SetMute(bool mute) = 0;
};

// No mixer: every operation reports 0 and changes nothing.
class NoMixer final : public Mixer {
public:
    bool Available() const override { return false; }
    int Volume() const override { return 0; }
    bool SetVolume(int) override { return false; }
    bool Muted() const override { return false; }
    bool SetMute(bool) override { return false; }
};

// The master volume and mute of the system's sound card through ALSA's simple mixer: card `default`
// (KESTREL_ALSA_CARD overrides), element `Master`, else the first element with a playback volume. Every
// operation opens and closes the mixer, so a card plugged in or out later is seen.
class AlsaMixer final : public Mixer {
public:
    bool Available() const override;
    int Volume() const override;
    bool SetVolume(int volume) override;
    bool Muted() const override;
    bool SetMute(bool mute) override;
};

// The mapping between 0 .. 65535 and an element's raw range [min, max], linear and rounded to the nearest
// both ways, so a volume set and read back lands where it was set as closely as the range allows. An
// empty or reversed range maps everything to min and reads 0.
inline int64_t MixerRawFromVolume(int volume, int64_t min, int64_t max) {
    if (max <= min) return min;
    const int64_t v = std::clamp(volume, 0, 65535);
    return min + (2 * v * (max - min) + 65535) / (2 * 65535);
}

inline int MixerVolumeFromRaw(int64_t raw, int64_t min, int64_t max) {
    if (max <= min) return 0;
    const int64_t r = std::clamp(raw, min, max) - min;
    return static_cast<int>((2 * r * 65535 + (max - min)) / (2 * (max - min)));
}

// A playback switch is on when sound plays: mute is the switch off.
inline int MixerSwitchForMute(bool mute) { return mute ? 0 : 1; }
inline bool MixerMutedBySwitch(int playbackSwitch) { return playbackSwitch == 0; }

}  // namespace kestrel
