// bench-imaging: processor time per frame of the adjustment's whole frame protocol with every filter on
// (a repaint: restore from the backup, mirror, sharpen, brightness, contrast, negative, marker) and of
// each filter alone, on B,G,R,x pictures of 704 x 576 and 1920 x 1080, against a plain copy of the same
// frame measured in the same run. A click repaints at once when the whole chain at 1920 x 1080 stays
// under 40 ms.
#include <adjust_frame.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kestrel;

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Milliseconds of processor time per call: repeated for at least 0.4 s and 5 calls, best of 3 rounds.
double MsPerCall(const std::function<void()>& call) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        int calls = 0;
        const double start = ThreadSeconds();
        double elapsed = 0;
        do {
            call();
            ++calls;
            elapsed = ThreadSeconds() - start;
        } while (elapsed < 0.4 || calls < 5);
        best = std::min(best, elapsed * 1000.0 / calls);
    }
    return best;
}

// A camera-like picture: smooth gradients with a fine texture.
std::vector<uint8_t> MakeFrame(int width, int height) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = frame.data() + (static_cast<size_t>(y) * width + x) * 4;
            const int grain = static_cast<int>(noise >> 28);
            p[0] = static_cast<uint8_t>((x * 255 / width + grain) & 255);
            p[1] = static_cast<uint8_t>((y * 255 / height + grain) & 255);
            p[2] = static_cast<uint8_t>(((x + y) * 127 / (width + height) + 64 + grain) & 255);
            p[3] = 0;
        }
    return frame;
}

}  // namespace

int main() {
    struct Size {
        int width, height;
    };
    std::string result = "RESULT";
    std::printf("bench-imaging: ms of processor time per frame (code 64), ratio against a plain copy\n");
    for (const Size size : {Size{704, 576}, Size{1920, 1080}}) {
        const int pitch = size.width * 4;
        const std::vector<uint8_t> decoded = MakeFrame(size.width, size.height);
        std::vector<uint8_t> picture = decoded;
        std::vector<uint8_t> target(decoded.size());
        const double copyMs = MsPerCall([&] { std::memcpy(target.data(), picture.data(), picture.size()); });

        AdjustSettings settings;
        SetAdjustSettings(&settings);
        settings.Set({1, 1, 1, 24, 16, 55});
        auto frameCall = [&] {
            AdjustFrameCallback(nullptr, picture.data(), kFormatBgrx, size.width, size.height, pitch);
        };
        frameCall();  // the backup and the luma plane exist from the first frame on
        const double chainMs = MsPerCall(frameCall);  // repaints of the same frame
        const double newFrameMs =
            MsPerCall([&] {
                std::memcpy(picture.data(), decoded.data(), decoded.size());  // what the decoder would write
                frameCall();
            }) -
            copyMs;
        SetAdjustSettings(nullptr);

        SharpenBuffers buffers;
        struct Named {
            const char* name;
            std::function<void()> call;
        };
        uint8_t* data = picture.data();
        const Named filters[] = {
            {"mirror", [&] { Mirror(data, kFormatBgrx, size.width, size.height, pitch); }},
            {"sharpen", [&] { Sharpen(data, kFormatBgrx, size.width, size.height, pitch, 55, buffers); }},
            {"brightness", [&] { Brightness(data, kFormatBgrx, size.width, size.height, pitch, 24); }},
            {"contrast", [&] { Contrast(data, kFormatBgrx, size.width, size.height, pitch, 16); }},
            {"negative", [&] { Negative(data, kFormatBgrx, size.width, size.height, pitch); }},
        };
        const std::string tag = std::to_string(size.width) + "x" + std::to_string(size.height);
        std::printf("%s: copy %.3f ms; whole chain (repaint) %.2f ms = %.1f x copy; new frame %.2f ms\n",
                    tag.c_str(), copyMs, chainMs, chainMs / copyMs, newFrameMs);
        char part[160];
        std::snprintf(part, sizeof part, " copy_ms_%s=%.3f chain_ms_%s=%.2f chain_ratio_%s=%.1f", tag.c_str(),
                      copyMs, tag.c_str(), chainMs, tag.c_str(), chainMs / copyMs);
        result += part;
        for (const Named& filter : filters) {
            std::memcpy(picture.data(), decoded.data(), decoded.size());
            const double ms = MsPerCall(filter.call);
            std::printf("  %-10s %.3f ms = %.1f x copy\n", filter.name, ms, ms / copyMs);
            std::snprintf(part, sizeof part, " %s_ratio_%s=%.1f", filter.name, tag.c_str(), ms / copyMs);
            result += part;
        }
    }
    std::printf("%s\n", result.c_str());
    return 0;
}
