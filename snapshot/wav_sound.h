// The shutter sound's file: a RIFF/WAVE file with PCM samples of 8 or 16 bits in one or two channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

struct WavSound {
    unsigned bits = 16;  // 8: unsigned samples; 16: signed little-endian
    unsigned channels = 1;
    unsigned rate = 0;
    unsigned frameBytes = 0;
    std::vector<uint8_t> data;  // whole frames only, never empty
};

// The sound of a WAV file's bytes; nothing for anything but such a WAV with at least one frame.
std::optional<WavSound> ParseWav(const uint8_t* bytes, std::size_t size);
// The same for a file; nothing when it cannot be read.
std::optional<WavSound> ReadWavFile(const std::string& path);

}  // namespace kestrel
