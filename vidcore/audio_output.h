// The sound device of one channel. The only file that talks to ALSA.
#pragma once

#include <cstdint>
#include <memory>

namespace vidcore {

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Plays interleaved signed 16-bit samples without ever blocking: with no device, or while the
    // device's buffer is full, the samples are dropped. The device (KESTREL_ALSA_PCM, else "default")
    // is opened on first use and again when the rate or the channel count changes.
    void play(const int16_t* samples, uint32_t frameCount, uint32_t sampleRate, uint32_t channels);

private:
    struct Device;
    std::unique_ptr<Device> device_;
    uint32_t sampleRate_ = 0;
    uint32_t channels_ = 0;
    bool unavailable_ = false;  // opening failed for the current rate and channel count
};

}  // namespace vidcore
