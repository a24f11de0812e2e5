// The shutter sound's player: the only file of the snapshot folder that talks to ALSA.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shutter_sound.h"
#include "utilities.h"
#include "wav_sound.h"

namespace kestrel {

namespace {

const char* DeviceName() {
    const char* name = std::getenv("KESTREL_ALSA_PCM");
    return name && *name ? name : "default";
}

// No sound device is an ordinary state here, not something to print at every snapshot.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

class AlsaShutterSound final : public ShutterSound {
public:
    explicit AlsaShutterSound(std::string path) : path_(std::move(path)) {
        static std::once_flag once;
        std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
        thread_ = std::thread([this] { Run(); });
    }

    ~AlsaShutterSound() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Play() override {
        {
            std::lock_guard lock(mutex_);
            ++requests_;
        }
        wake_.notify_all();
    }

private:
    // A request newer than the one being played, or the end.
    bool Interrupted(uint64_t playing) {
        std::lock_guard lock(mutex_);
        return quit_ || requests_ != playing;
    }

    void Run() {
        uint64_t served = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || requests_ != served; });
                if (quit_) return;
                served = requests_;
            }
            if (!loaded_) {
                sound_ = ReadWavFile(path_);
                loaded_ = true;
            }
            if (sound_) PlayOnce(served);
        }
    }

    void PlayOnce(uint64_t request) {
        // Non-blocking: a device that stops taking samples never holds this thread (or the program's end).
        snd_pcm_t* raw = nullptr;
        if (snd_pcm_open(&raw, DeviceName(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
        PcmPtr pcm(raw);
        if (snd_pcm_set_params(pcm.get(), sound_->bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                               SND_PCM_ACCESS_RW_INTERLEAVED, sound_->channels, sound_->rate, 1, 100000) < 0)
            return;
        // In pieces of about 20 ms, so that a newer snapshot cuts this sound off and starts its own.
        const std::size_t pieceFrames = std::max(1u, sound_->rate / 50);
        const std::size_t frames = sound_->data.size() / sound_->frameBytes;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 + frames * 1000 / sound_->rate);
        for (std::size_t at = 0; at < frames;) {
            if (Interrupted(request) || std::chrono::steady_clock::now() > deadline) {
                snd_pcm_drop(pcm.get());
                return;
            }
            const std::size_t count = std::min(pieceFrames, frames - at);
            const snd_pcm_sframes_t written =
                snd_pcm_writei(pcm.get(), sound_->data.data() + at * sound_->frameBytes, count);
            if (written == -EAGAIN) {
                snd_pcm_wait(pcm.get(), 20);
                continue;
            }
            if (written < 0) {
                if (snd_pcm_recover(pcm.get(), static_cast<int>(written), 1) < 0) return;
                continue;
            }
            at += static_cast<std::size_t>(written);
        }
        // Let the device play what it holds, still giving way to a newer sound or the end.
        snd_pcm_sframes_t delay = 0;
        while (!Interrupted(request) && std::chrono::steady_clock::now() < deadline &&
               snd_pcm_delay(pcm.get(), &delay) == 0 && delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        snd_pcm_drop(pcm.get());
    }

    const std::string path_;
    std::optional<WavSound> sound_;  // thread only
    bool loaded_ = false;            // thread only
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t requests_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace

std::string ShutterSoundPath() { return DataFolder() + "/wav/snapshot.wav"; }

std::unique_ptr<ShutterSound> MakeAlsaShutterSound(std::string wavPath) {
    return std::make_unique<AlsaShutterSound>(std::move(wavPath));
}

}  // namespace kestrel
