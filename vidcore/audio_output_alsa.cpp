#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "audio_output.h"

namespace vidcore {

struct AudioOutput::Device {
    snd_pcm_t* pcm = nullptr;
    ~Device() {
        if (pcm) snd_pcm_close(pcm);
    }
};

namespace {

constexpr unsigned kLatencyUs = 200000;

const char* deviceName() {
    const char* name = std::getenv("KESTREL_ALSA_PCM");
    return name && *name ? name : "default";
}

// No sound device is an ordinary state here (silent success), not something to print on every open.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaErrorsOnce() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
}

}  // namespace

AudioOutput::AudioOutput() = default;
AudioOutput::~AudioOutput() = default;

void AudioOutput::play(const int16_t* samples, uint32_t frameCount, uint32_t sampleRate, uint32_t channels) {
    if (!samples || frameCount == 0 || sampleRate == 0 || channels == 0) return;
    if (sampleRate != sampleRate_ || channels != channels_) {
        device_.reset();
        sampleRate_ = sampleRate;
        channels_ = channels;
        unavailable_ = false;
    }
    if (unavailable_) return;
    if (!device_) {
        SilenceAlsaErrorsOnce();
        auto device = std::make_unique<Device>();
        if (snd_pcm_open(&device->pcm, deviceName(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 ||
            snd_pcm_set_params(device->pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels,
                               sampleRate, 1, kLatencyUs) < 0) {
            unavailable_ = true;
            return;
        }
        device_ = std::move(device);
    }
    snd_pcm_sframes_t written = snd_pcm_writei(device_->pcm, samples, frameCount);
    if (written == -EPIPE || written == -ESTRPIPE) {
        // An underrun after a pause: start the stream again and retry once.
        if (snd_pcm_recover(device_->pcm, static_cast<int>(written), 1) == 0)
            snd_pcm_writei(device_->pcm, samples, frameCount);
    }
    // -EAGAIN (buffer full) and short writes drop the rest: the decode thread never waits for sound.
}

}  // namespace vidcore
