// A video surface for tests: a fixed size, keeping a copy of the last picture presented.
#pragma once

#include <dplay.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

class TestSurface {
public:
    TestSurface(int width, int height) : width_(width), height_(height) {}

    DplaySurface surface() { return DplaySurface{this, &TestSurface::querySize, &TestSurface::present}; }

    int presentCount() const { return presents_.load(); }

    // B, G, R of the pixel at (x, y) of the last picture; -1 each when none was presented.
    std::vector<int> pixel(int x, int y) const {
        std::lock_guard lock(mutex_);
        if (pixels_.empty()) return {-1, -1, -1};
        const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * 4;
        return {p[0], p[1], p[2]};
    }

    // A copy of the last picture, packed 4 bytes per pixel.
    std::vector<uint8_t> picture() const {
        std::lock_guard lock(mutex_);
        return pixels_;
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // Called inside every present (for example to note the tick).
    std::function<void()> onPresent;

private:
    static int32_t querySize(void* context, int32_t* width, int32_t* height) {
        auto* self = static_cast<TestSurface*>(context);
        *width = self->width_;
        *height = self->height_;
        return 1;
    }

    static void present(void* context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch) {
        auto* self = static_cast<TestSurface*>(context);
        {
            std::lock_guard lock(self->mutex_);
            self->pixels_.resize(static_cast<size_t>(width) * height * 4);
            for (int y = 0; y < height; ++y)
                std::memcpy(self->pixels_.data() + static_cast<size_t>(y) * width * 4, pixels + y * pitch,
                            static_cast<size_t>(width) * 4);
        }
        if (self->onPresent) self->onPresent();
        self->presents_.fetch_add(1);
    }

    const int width_;
    const int height_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> pixels_;
    std::atomic<int> presents_{0};
};
