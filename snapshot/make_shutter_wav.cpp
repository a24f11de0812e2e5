// Writes the shutter sound, a short double click, as a WAV file (16-bit mono PCM, 22050 Hz): generated at
// build time so that no binary sound is kept in the sources. Deterministic: the same bytes every build.
//   kestrel-mkshutter OUTPUT.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel-mkshutter OUTPUT.wav\n");
        return 2;
    }
    // Two clicks (the shutter opening and closing): noise bursts with a fast decay and a low thump.
    const int length = kRate * 160 / 1000;
    std::vector<int16_t> samples(std::size_t(length), 0);
    uint32_t noise = 0x2545F491u;
    for (int click : {0, kRate * 70 / 1000}) {
        for (int i = 0; click + i < length && i < kRate * 60 / 1000; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double white = (double(noise >> 16) / 32768.0) - 1.0;
            const double t = double(i) / kRate;
            const double envelope = std::exp(-t * 90.0);
            const double thump = std::sin(2.0 * M_PI * 180.0 * t) * std::exp(-t * 50.0);
            const double value = (0.55 * white * envelope + 0.35 * thump) * 32767.0;
            const int sum = samples[std::size_t(click + i)] + int(value);
            samples[std::size_t(click + i)] = int16_t(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
        }
    }
    std::vector<uint8_t> out;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    PutTag(out, "RIFF");
    Put32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, dataBytes);
    for (int16_t s : samples) Put16(out, uint16_t(s));

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
