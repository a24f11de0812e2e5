// The master volume and mute that the main window reads while it dresses itself and shows the mute
// state. Until the mixer's ALSA backend exists, NoMixer reports that there is no mixer.
#pragma once

namespace kestrel {

class Mixer {
public:
    virtual ~Mixer() = default;
    virtual bool Available() const = 0;
    // 0 .. 65535.
    virtual int Volume() const = 0;
    virtual bool Muted() const = 0;
};

// No mixer: full volume, not muted.
class NoMixer final : public Mixer {
public:
    bool Available() const override { return false; }
    int Volume() const override { return 65535; }
    bool Muted() const override { return false; }
};

}  // namespace kestrel
