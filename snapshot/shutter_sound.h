// The shutter sound of a snapshot, behind an interface so that tests count the sounds instead of
// hearing them.
#pragma once

#include <memory>
#include <string>

namespace kestrel {

class ShutterSound {
public:
    virtual ~ShutterSound() = default;
    // Starts the sound and returns at once; a sound still playing is cut off and starts again.
    virtual void Play() = 0;
};

// No sound at all.
class SilentShutter final : public ShutterSound {
public:
    void Play() override {}
};

// <data folder>/wav/snapshot.wav: the program folder of a build, share/kestrel of an installation.
std::string ShutterSoundPath();

// Plays the WAV file (PCM, 8 or 16 bits, mono or stereo) through ALSA on the device named by
// KESTREL_ALSA_PCM, else "default", on a thread of its own: the caller never waits for the device. The
// file is read at the first Play. No device, no file or a file that is not such a WAV: silence.
std::unique_ptr<ShutterSound> MakeAlsaShutterSound(std::string wavPath = ShutterSoundPath());

}  // namespace kestrel
