// Synthesis of the generated pictures: a still, camera-like background per channel, the burnt-in
// channel name and wall-clock time, the time barcode and, when asked, a bright moving square.
#pragma once

#include <cstdint>
#include <vector>

#include "archive_plan.h"

namespace mkrec {

// What one frame shows.
struct FrameStamp {
    CivilDate date;       // wall-clock day of the frame
    int secondOfDay = 0;  // wall-clock second of the frame
    int frame = 0;        // frame number within that second
    bool objectVisible = false;
    int64_t objectPhase = 0;  // frames since an arbitrary fixed origin; drives the object's movement
};

// Paints YUV 4:2:0 pictures of one channel. Deterministic: integer arithmetic only.
class PictureSynthesizer {
public:
    PictureSynthesizer(int width, int height, int fps, int channel);

    // planes/strides: Y, U, V of a width x height 4:2:0 picture.
    void render(uint8_t* const planes[3], const int strides[3], const FrameStamp& stamp) const;

    // The square's bounds (luma pixels) for a phase; tests and motion search fixtures use it.
    struct Box {
        int left = 0, top = 0, right = 0, bottom = 0;  // right/bottom exclusive
    };
    Box objectBox(int64_t phase) const;

private:
    void drawText(uint8_t* luma, int stride, const char* text) const;

    int width_ = 0;
    int height_ = 0;
    int fps_ = 0;
    int channel_ = 0;
    std::vector<uint8_t> backgroundY_;
    std::vector<uint8_t> backgroundU_;
    std::vector<uint8_t> backgroundV_;
};

}  // namespace mkrec
