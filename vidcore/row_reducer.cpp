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

namespace {

// out[x] = mean of sums[x * K .. x * K + K) over `count` rows each, for the whole groups; the compiler
// vectorises it for each fixed K.
template <int K>
void AverageGroups(const uint16_t* __restrict sums, int groups, int count, uint8_t* __restrict out) {
    const uint32_t total = static_cast<uint32_t>(count) * K;
    const uint32_t half = total / 2;
    const uint32_t reciprocal = 65536 / total;  // rounded down: never above 255
    for (int x = 0; x < groups; ++x) {
        uint32_t sum = half;
        for (int j = 0; j < K; ++j) sum += sums[x * K + j];
        out[x] = static_cast<uint8_t>((sum * reciprocal) >> 16);
    }
}

void AverageGroupsOf(int factor, const uint16_t* sums, int groups, int count, uint8_t* out) {
    switch (factor) {
        case 1:
            return AverageGroups<1>(sums, groups, count, out);
        case 2:
            return AverageGroups<2>(sums, groups, count, out);
        case 3:
            return AverageGroups<3>(sums, groups, count, out);
        case 4:
            return AverageGroups<4>(sums, groups, count, out);
        case 5:
            return AverageGroups<5>(sums, groups, count, out);
        case 6:
            return AverageGroups<6>(sums, groups, count, out);
        case 7:
            return AverageGroups<7>(sums, groups, count, out);
        default:
            return AverageGroups<8>(sums, groups, count, out);
    }
}

}  // namespace

bool RowReducer::Handles(AVPixelFormat format, int width, int sourceHeight, int targetHeight) {
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) return false;
    if (width < 1 || targetHeight < 1 || sourceHeight < 2 * targetHeight) return false;
    // The column sums are 16 bits wide: at most 256 rows of 255 each.
    return (sourceHeight + targetHeight - 1) / targetHeight <= 256;
}

int RowReducer::ColumnFactor(int width, int sourceHeight, int targetHeight, int targetWidth) {
    if (targetWidth < 1 || targetHeight < 1) return 1;
    const int rows = (sourceHeight + targetHeight - 1) / targetHeight;
    return std::clamp(std::min(width / targetWidth, 256 / std::max(rows, 1)), 1, 8);
}

KESTREL_WIDE_LOOPS void RowReducer::ReducePlane(const uint8_t* plane, int stride, int width, int sourceRows,
                                                int targetRows, int factor, uint8_t* target) {
    uint16_t* __restrict sums = sums_.data();
    const int groups = width / factor;
    const int rest = width - groups * factor;
    const int outWidth = groups + (rest ? 1 : 0);
    for (int row = 0; row < targetRows; ++row) {
        const int begin = static_cast<int>(int64_t{row} * sourceRows / targetRows);
        const int end = std::max(begin + 1, static_cast<int>(int64_t{row + 1} * sourceRows / targetRows));
        const int count = end - begin;
        const uint8_t* __restrict source = plane + static_cast<ptrdiff_t>(begin) * stride;
        uint8_t* __restrict out = target + static_cast<ptrdiff_t>(row) * outWidth;
        if (count == 1 && factor == 1) {
            std::memcpy(out, source, static_cast<size_t>(width));
            continue;
        }
        // Column sums over the covered rows (16-bit lanes), then each group's mean.
        for (int i = 0; i < width; ++i) sums[i] = source[i];
        for (int r = 1; r < count; ++r) {
            source += stride;
            for (int i = 0; i < width; ++i) sums[i] = static_cast<uint16_t>(sums[i] + source[i]);
        }
        AverageGroupsOf(factor, sums, groups, count, out);
        if (rest) {
            uint32_t sum = 0;
            for (int i = groups * factor; i < width; ++i) sum += sums[i];
            const uint32_t total = static_cast<uint32_t>(count * rest);
            out[groups] = static_cast<uint8_t>((sum + total / 2) / total);
        }
    }
}

bool RowReducer::Reduce(const uint8_t* const planes[3], const int strides[3], AVPixelFormat format, int width,
                        int sourceHeight, int targetHeight, int targetWidth, const uint8_t* out[4],
                        int outStrides[4], int* reducedWidth) {
    if (!Handles(format, width, sourceHeight, targetHeight) || !planes[0] || !planes[1] || !planes[2])
        return false;
    const int factor = ColumnFactor(width, sourceHeight, targetHeight, targetWidth);
    const int lumaWidth = (width + factor - 1) / factor;
    const int chromaWidth = (width + 1) / 2;
    // ceil(ceil(w / 2) / k) == ceil(ceil(w / k) / 2): the reduced chroma planes fit the reduced luma.
    const int chromaOut = (chromaWidth + factor - 1) / factor;
    const int chromaSource = (sourceHeight + 1) / 2;
    const int chromaTarget = (targetHeight + 1) / 2;
    // resize() keeps the capacity: after the first picture of a size nothing is allocated.
    sums_.resize(static_cast<size_t>(width));
    luma_.resize(static_cast<size_t>(lumaWidth) * targetHeight);
    ReducePlane(planes[0], strides[0], width, sourceHeight, targetHeight, factor, luma_.data());
    out[0] = luma_.data();
    outStrides[0] = lumaWidth;
    for (int p = 0; p < 2; ++p) {
        std::vector<uint8_t>& chroma = chroma_[p];
        chroma.resize(static_cast<size_t>(chromaOut) * chromaTarget);
        ReducePlane(planes[p + 1], strides[p + 1], chromaWidth, chromaSource, chromaTarget, factor,
                    chroma.data());
        out[p + 1] = chroma.data();
        outStrides[p + 1] = chromaOut;
    }
    out[3] = nullptr;
    outStrides[3] = 0;
    *reducedWidth = lumaWidth;
    return true;
}

}  // namespace vidcore
