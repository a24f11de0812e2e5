#include "row_reducer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// The row loops run twice as wide where the processor has AVX2 (chosen once, when the library loads).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KESTREL_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define KESTREL_WIDE_LOOPS
#endif

namespace vidcore {

bool RowReducer::Handles(AVPixelFormat format, int width, int sourceHeight, int targetHeight) {
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) return false;
    if (width < 1 || targetHeight < 1 || sourceHeight < 2 * targetHeight) return false;
    // The column sums are 16 bits wide: at most 256 rows of 255 each.
    return (sourceHeight + targetHeight - 1) / targetHeight <= 256;
}

KESTREL_WIDE_LOOPS void RowReducer::ReducePlane(const uint8_t* plane, int stride, int width, int sourceRows,
                                                int targetRows, uint8_t* target) {
    uint16_t* __restrict sums = sums_.data();
    for (int row = 0; row < targetRows; ++row) {
        const int begin = static_cast<int>(int64_t{row} * sourceRows / targetRows);
        const int end = std::max(begin + 1, static_cast<int>(int64_t{row + 1} * sourceRows / targetRows));
        const int count = end - begin;
        const uint8_t* __restrict source = plane + static_cast<ptrdiff_t>(begin) * stride;
        uint8_t* __restrict out = target + static_cast<ptrdiff_t>(row) * width;
        if (count == 1) {
            std::memcpy(out, source, static_cast<size_t>(width));
            continue;
        }
        // Column sums over the covered rows, then (sum + count / 2) * (2^16 / count) / 2^16: loops of
        // 16-bit lanes that the compiler vectorises (the last one is a high-half multiply).
        for (int i = 0; i < width; ++i) sums[i] = source[i];
        for (int r = 1; r < count; ++r) {
            source += stride;
            for (int i = 0; i < width; ++i) sums[i] = static_cast<uint16_t>(sums[i] + source[i]);
        }
        const auto half = static_cast<uint16_t>(count / 2);
        const auto reciprocal = static_cast<uint16_t>(65536 / count);  // rounded down: never above 255
        for (int i = 0; i < width; ++i)
            out[i] =
                static_cast<uint8_t>((uint32_t{static_cast<uint16_t>(sums[i] + half)} * reciprocal) >> 16);
    }
}

bool RowReducer::Reduce(const uint8_t* const planes[3], const int strides[3], AVPixelFormat format, int width,
                        int sourceHeight, int targetHeight, const uint8_t* out[4], int outStrides[4]) {
    if (!Handles(format, width, sourceHeight, targetHeight) || !planes[0] || !planes[1] || !planes[2])
        return false;
    const int chromaWidth = (width + 1) / 2;
    const int chromaSource = (sourceHeight + 1) / 2;
    const int chromaTarget = (targetHeight + 1) / 2;
    // resize() keeps the capacity: after the first picture of a size nothing is allocated.
    sums_.resize(static_cast<size_t>(width));
    luma_.resize(static_cast<size_t>(width) * targetHeight);
    ReducePlane(planes[0], strides[0], width, sourceHeight, targetHeight, luma_.data());
    out[0] = luma_.data();
    outStrides[0] = width;
    for (int p = 0; p < 2; ++p) {
        std::vector<uint8_t>& chroma = chroma_[p];
        chroma.resize(static_cast<size_t>(chromaWidth) * chromaTarget);
        ReducePlane(planes[p + 1], strides[p + 1], chromaWidth, chromaSource, chromaTarget, chroma.data());
        out[p + 1] = chroma.data();
        outStrides[p + 1] = chromaWidth;
    }
    out[3] = nullptr;
    outStrides[3] = 0;
    return true;
}

}  // namespace vidcore
