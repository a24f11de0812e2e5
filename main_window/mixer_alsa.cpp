// AlsaMixer: the only file of the main window that talks to ALSA.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "mixer.h"

namespace kestrel {
namespace {

// An unset or empty KESTREL_ALSA_CARD falls back to the card named default.
const char* CardName() {
    const char* name = std::getenv("KESTREL_ALSA_CARD");
    return name && *name ? name : "default";
}

// A machine without a sound card is an ordinary state (the operations report 0), not worth a message.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Lets an OpenElement close its mixer when it goes out of scope, so each operation closes what it
// opened, on failure paths too.
struct MixerCloser {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using MixerPtr = std::unique_ptr<snd_mixer_t, MixerCloser>;

// The open mixer and its chosen element; null element when there is no mixer or no such element.
struct OpenElement {
    MixerPtr mixer;
    // Belongs to mixer and is valid only while that mixer stays open, which is why the two travel
    // together.
    snd_mixer_elem_t* element = nullptr;
};

OpenElement Open() {
    static std::once_flag quiet;
    // The error handler is installed once per process, even when several threads open at the same
    // time.
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
    OpenElement open;
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0) return open;
    open.mixer.reset(raw);
    // On any failure the mixer is still closed later by its deleter, and the element stays null.
    if (snd_mixer_attach(raw, CardName()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
        snd_mixer_load(raw) < 0)
        return open;
    snd_mixer_elem_t* firstWithVolume = nullptr;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(raw); e; e = snd_mixer_elem_next(e)) {
        // Inactive elements are never chosen. An active Master of index 0 wins at once; otherwise
        // the first active element with a playback volume is used.
        if (!snd_mixer_selem_is_active(e)) continue;
        if (std::string_view(snd_mixer_selem_get_name(e)) == "Master" && snd_mixer_selem_get_index(e) == 0) {
            open.element = e;
            return open;
        }
        if (!firstWithVolume && snd_mixer_selem_has_playback_volume(e)) firstWithVolume = e;
    }
    open.element = firstWithVolume;
    return open;
}

// The first channel the element plays on: values are read from it.
bool FirstChannel(snd_mixer_elem_t* element, snd_mixer_selem_channel_id_t* channel) {
    // Scans channel ids in order, from the first up to SND_MIXER_SCHN_LAST.
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (snd_mixer_selem_has_playback_channel(element, id)) {
            *channel = id;
            return true;
        }
    }
    return false;
}

}  // namespace

bool AlsaMixer::Available() const { return Open().element != nullptr; }

int AlsaMixer::Volume() const {
    const OpenElement open = Open();
    snd_mixer_selem_channel_id_t channel{};
    long min = 0;
    long max = 0;
    long raw = 0;
    // A missing element, volume or channel, or any failed read, reports 0.
    if (!open.element || !snd_mixer_selem_has_playback_volume(open.element) ||
        !FirstChannel(open.element, &channel) ||
        snd_mixer_selem_get_playback_volume_range(open.element, &min, &max) < 0 ||
        snd_mixer_selem_get_playback_volume(open.element, channel, &raw) < 0)
        return 0;
    // With a raw range of 0..87, raw 44 gives (2·44·65535 + 87) / 174 = 33144.
    return MixerVolumeFromRaw(raw, min, max);
}

bool AlsaMixer::SetVolume(int volume) {
    const OpenElement open = Open();
    long min = 0;
    long max = 0;
    if (!open.element || !snd_mixer_selem_has_playback_volume(open.element) ||
        snd_mixer_selem_get_playback_volume_range(open.element, &min, &max) < 0 || max <= min)
        return false;
    // Every channel gets the same raw value: a volume of 32768 on 0..87 gives (2·32768·87 + 65535)
    // / 131070 = 44. The result is true only when ALSA returns 0.
    return snd_mixer_selem_set_playback_volume_all(
               open.element, static_cast<long>(MixerRawFromVolume(volume, min, max))) == 0;
}

bool AlsaMixer::Muted() const {
    const OpenElement open = Open();
    snd_mixer_selem_channel_id_t channel{};
    int on = 1;
    // on starts at 1, but every failure returns false, so a mixer that can't be read counts as not
    // muted.
    if (!open.element || !snd_mixer_selem_has_playback_switch(open.element) ||
        !FirstChannel(open.element, &channel) ||
        snd_mixer_selem_get_playback_switch(open.element, channel, &on) < 0)
        return false;
    return MixerMutedBySwitch(on);
}

bool AlsaMixer::SetMute(bool mute) {
    const OpenElement open = Open();
    if (!open.element || !snd_mixer_selem_has_playback_switch(open.element)) return false;
    // Sets the switch on every channel; an element without a playback switch cannot be muted.
    return snd_mixer_selem_set_playback_switch_all(open.element, MixerSwitchForMute(mute)) == 0;
}

}  // namespace kestrel
