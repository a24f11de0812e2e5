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

// to[x] = the sum of from[x * k .. x * k + k) for x < n.
template <int K>
inline void SumGroups(const uint16_t* __restrict from, uint16_t* __restrict to, int n) {
    for (int x = 0; x < n; ++x) {
        uint32_t sum = 0;
        for (int j = 0; j < K; ++j) sum += from[x * K + j];
        to[x] = static_cast<uint16_t>(sum);
    }
}

inline void SumGroups(const uint16_t* __restrict from, uint16_t* __restrict to, int n, int k) {
    for (int x = 0; x < n; ++x) {
        uint32_t sum = 0;
        for (int j = 0; j < k; ++j) sum += from[x * k + j];
        to[x] = static_cast<uint16_t>(sum);
    }
}

// sums[i] = the sum of column i over `count` rows from `source`.
inline void SumRows(const uint8_t* __restrict source, int stride, int width, int count,
                    uint16_t* __restrict sums) {
    for (int i = 0; i < width; ++i) sums[i] = source[i];
    for (int r = 1; r < count; ++r) {
        source += stride;
        for (int i = 0; i < width; ++i) sums[i] = static_cast<uint16_t>(sums[i] + source[i]);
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
    uint16_t* sums = sums_.data();
    const int groups = width / factor;
    const int rest = width - groups * factor;
    const int outWidth = groups + (rest ? 1 : 0);
    for (int row = 0; row < targetRows; ++row) {
        const int begin = static_cast<int>(int64_t{row} * sourceRows / targetRows);
        const int end = std::max(begin + 1, static_cast<int>(int64_t{row + 1} * sourceRows / targetRows));
        const int count = end - begin;
        const uint8_t* source = plane + static_cast<ptrdiff_t>(begin) * stride;
        uint8_t* out = target + static_cast<ptrdiff_t>(row) * outWidth;
        if (count == 1 && factor == 1) {
            std::memcpy(out, source, static_cast<size_t>(width));
            continue;
        }
        // Column sums over the covered rows (16-bit lanes), then each group's mean.
        SumRows(source, stride, width, count, sums);
        if (rest) {
            uint32_t sum = 0;
            for (int i = groups * factor; i < width; ++i) sum += sums[i];
            const uint32_t total = static_cast<uint32_t>(count * rest);
            out[groups] = static_cast<uint8_t>((sum + total / 2) / total);
        }
        // Pairs of columns summed while the factor is even (loops the compiler vectorises; the sums stay
        // within 16 bits as at most 256 pixels make one), then any odd factor left by plain loops.
        const uint16_t* from = sums;
        uint16_t* folded = folded_.data();
        int length = groups * factor;
        int left = factor;
        while (left % 2 == 0) {
            length /= 2;
            SumGroups<2>(from, folded, length);
            from = folded;
            folded = folded == folded_.data() ? sums : folded_.data();
            left /= 2;
        }
        if (left > 1) {
            SumGroups(from, folded, groups, left);
            from = folded;
        }
        // (sum + total / 2) * (2^16 / total) / 2^16, rounded down so never above 255: a high-half multiply.
        const auto total = static_cast<uint32_t>(count * factor);
        const auto half = static_cast<uint16_t>(total / 2);
        const auto reciprocal = static_cast<uint16_t>(65536 / total);
        for (int x = 0; x < groups; ++x)
            out[x] =
                static_cast<uint8_t>((uint32_t{static_cast<uint16_t>(from[x] + half)} * reciprocal) >> 16);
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
    folded_.resize(static_cast<size_t>(width));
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
