/*
 * Parses a RIFF/WAVE buffer by walking its chunks after the 12-byte header. A "fmt " chunk must
 * come before "data", and the first data chunk met after a valid format ends the walk. Chunks it
 * does not know are skipped by their declared length. ReadWavFile reads a whole file into memory
 * and hands its bytes to ParseWav.
 */
#include "wav_sound.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kestrel {

namespace {

// p[3] is widened to 32 bits before the 24-bit shift, so a high byte of 0x80 or more does not
// shift into int's sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

std::optional<WavSound> ParseWav(const uint8_t* bytes, std::size_t size) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavSound sound;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= size;) {
        const uint8_t* chunk = bytes + at;
        const uint64_t length = Le32(chunk + 4);
        const std::size_t body = at + 8;
        // A declared length beyond the buffer is cut to the bytes present, so a truncated data
        // chunk yields the bytes that are there.
        const std::size_t available = static_cast<std::size_t>(std::min<uint64_t>(length, size - body));
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            const uint16_t tag = Le16(chunk + 8);
            sound.channels = Le16(chunk + 10);
            sound.rate = Le32(chunk + 12);
            sound.bits = Le16(chunk + 22);
            // Only PCM (tag 1) passes, with 8 or 16 bits, 1 or 2 channels and 1000..192000 Hz;
            // anything else rejects the whole file.
            if (tag != 1 || (sound.bits != 8 && sound.bits != 16) || sound.channels < 1 ||
                sound.channels > 2 || sound.rate < 1000 || sound.rate > 192000)
                return std::nullopt;
            sound.frameBytes = sound.channels * sound.bits / 8;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            sound.data.assign(bytes + body, bytes + body + available);
            // Drops a trailing partial frame: 16-bit stereo has frameBytes 4, so 10 data bytes
            // keep 8.
            sound.data.resize(sound.data.size() / sound.frameBytes * sound.frameBytes);
            if (sound.data.empty()) return std::nullopt;
            return sound;
        }
        // Chunk bodies are padded to an even length: a 7-byte body advances 8 + 7 + 1 = 16 bytes.
        at = body + static_cast<std::size_t>(length) + (length & 1);
    }
    // Reached when the bytes end before a data chunk follows a valid format.
    return std::nullopt;
}

std::optional<WavSound> ReadWavFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    return ParseWav(bytes.data(), bytes.size());
}

}  // namespace kestrel
