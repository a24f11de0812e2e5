// The snapshot sound's WAV reader.
#include <cstdlib>

#include "fuzz_support.h"
#include "wav_sound.h"

using kestrel::fuzz::U16Bytes;
using kestrel::fuzz::U32Bytes;

kestrel::fuzz::Seeds kestrel::fuzz::MakeSeeds() {
    // Builds a PCM RIFF file: a 16-byte fmt chunk with format tag 1, a byte rate of rate *
    // channels * bits / 8 and a block align of channels * bits / 8. For 2 channels at 8 bits and
    // 44100 Hz that is an align of 2 and a byte rate of 88200.
    auto wav = [](uint16_t channels, uint32_t rate, uint16_t bits, const std::string& samples,
                  bool listFirst) {
        std::string format = "fmt " + U32Bytes(16) + U16Bytes(1) + U16Bytes(channels) + U32Bytes(rate) +
                             U32Bytes(rate * channels * bits / 8) + U16Bytes(uint16_t(channels * bits / 8)) +
                             U16Bytes(bits);
        std::string body = "WAVE" + (listFirst ? "LIST" + U32Bytes(3) + "abc\0" : std::string()) + format +
                           "data" + U32Bytes(uint32_t(samples.size())) + samples;
        return "RIFF" + U32Bytes(uint32_t(body.size())) + body;
    };
    // The third seed has a single sample byte, less than one 2-byte frame.
    return {wav(1, 8000, 16, std::string(64, '\x10'), false), wav(2, 44100, 8, std::string(33, '\x80'), true),
            wav(1, 8000, 16, std::string(1, '\x10'), false)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An accepted sound must have data made of whole frames, a non-zero frame size, and no more
    // data than the input size.
    if (const std::optional<kestrel::WavSound> sound = kestrel::ParseWav(data, size)) {
        if (sound->data.empty() || sound->frameBytes == 0 || sound->data.size() % sound->frameBytes != 0 ||
            sound->data.size() > size)
            std::abort();
    }
    return 0;
}
