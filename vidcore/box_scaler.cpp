/*
 * Downscales 4:2:0 planar YUV frames, in either limited or full range, into 4-byte B, G, R, x
 * pixels by box averaging: each target pixel is the rounded mean of the block of source samples it
 * covers. Handles decides whether a size and format can be taken. Prepare builds, per axis, where
 * each box begins and how many samples it spans, plus a table of rounded reciprocals; it keeps
 * them until the sizes change. Scale then produces each target row from three ScaleRow calls, one
 * per plane, into member line buffers, followed by ConvertRow. Because those buffers are members,
 * calls reuse and overwrite them.
 */
#include "box_scaler.h"

#include <algorithm>

namespace vidcore {

namespace {

// Reciprocals are 2^24 / n, rounded, so dividing becomes a multiply and shift. For n = 4 the entry
// is 4194304.
constexpr int kReciprocalShift = 24;

uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// B, G, R, x from one row of averaged Y, U, V; 16-bit fixed-point coefficients of ITU-R BT.601.
void ConvertRow(const uint8_t* __restrict y, const uint8_t* __restrict u, const uint8_t* __restrict v,
                uint8_t* __restrict out, int width, bool fullRange) {
    // Limited range: Y 16..235, U and V 16..240; full range: 0..255 each.
    const int32_t yScale = fullRange ? 65536 : 76309;
    const int32_t yOffset = fullRange ? 0 : 16;
    const int32_t vr = fullRange ? 91881 : 104597;
    const int32_t ug = fullRange ? 22554 : 25675;
    const int32_t vg = fullRange ? 46802 : 53279;
    const int32_t ub = fullRange ? 116130 : 132201;
    for (int x = 0; x < width; ++x) {
        // Adding 32768 makes the later >> 16 round to nearest. In limited range, y = 235 gives 219
        // * 76309 + 32768, which shifts down to 255.
        const int32_t luma = (y[x] - yOffset) * yScale + 32768;
        const int32_t cb = u[x] - 128;
        const int32_t cr = v[x] - 128;
        out[4 * x + 0] = Clamp((luma + ub * cb) >> 16);
        out[4 * x + 1] = Clamp((luma - ug * cb - vg * cr) >> 16);
        out[4 * x + 2] = Clamp((luma + vr * cr) >> 16);
        out[4 * x + 3] = 255;
    }
}

}  // namespace

bool BoxScaler::Handles(AVPixelFormat format, int sourceWidth, int sourceHeight, int targetWidth,
                        int targetHeight) {
    // Only planar 4:2:0 is taken, with YUVJ420P treated as full range.
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) return false;
    // Only shrinking, or keeping the same size, is handled on each luma axis.
    if (targetWidth < 1 || targetHeight < 1 || sourceWidth < targetWidth || sourceHeight < targetHeight)
        return false;
    // Box begins are stored as 16-bit values, which caps each source side at 65535.
    if (sourceWidth > 65535 || sourceHeight > 65535) return false;
    // The column sums are 16 bits wide: at most 256 rows of 255 each.
    return (sourceHeight + targetHeight - 1) / targetHeight <= 256;
}

void BoxScaler::MakeAxis(Axis& axis, int source, int target) {
    axis.begin.resize(static_cast<size_t>(target));
    axis.count.resize(static_cast<size_t>(target));
    axis.maxCount = 0;
    for (int i = 0; i < target; ++i) {
        // For 5 samples onto 2, the boxes are [0,2) and [2,5), with counts 2 and 3. The max keeps
        // each count at least 1 when a chroma axis is shorter than the target: 2 chroma columns
        // onto 3 gives box 0 the range [0,1) instead of an empty one.
        const int begin = static_cast<int>(int64_t{i} * source / target);
        const int end = std::max(begin + 1, static_cast<int>(int64_t{i + 1} * source / target));
        axis.begin[static_cast<size_t>(i)] = static_cast<uint16_t>(begin);
        axis.count[static_cast<size_t>(i)] = static_cast<uint16_t>(end - begin);
        axis.maxCount = std::max(axis.maxCount, end - begin);
    }
}

void BoxScaler::Prepare(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_ && targetWidth == targetWidth_ &&
        targetHeight == targetHeight_)
        return;
    const int chromaWidth = (sourceWidth + 1) / 2;
    const int chromaHeight = (sourceHeight + 1) / 2;
    MakeAxis(lumaColumns_, sourceWidth, targetWidth);
    MakeAxis(lumaRows_, sourceHeight, targetHeight);
    MakeAxis(chromaColumns_, chromaWidth, targetWidth);
    MakeAxis(chromaRows_, chromaHeight, targetHeight);
    const int most =
        std::max(lumaColumns_.maxCount * lumaRows_.maxCount, chromaColumns_.maxCount * chromaRows_.maxCount);
    // The table is indexed directly by sample count, up to the largest luma or chroma box area, so
    // entry 0 is unused.
    reciprocal_.assign(static_cast<size_t>(most) + 1, 0);
    for (int n = 1; n <= most; ++n)
        reciprocal_[static_cast<size_t>(n)] =
            static_cast<uint32_t>(((int64_t{1} << kReciprocalShift) + n / 2) / n);
    // The column sums are sized for a luma row, which also covers the narrower chroma rows.
    columnSums_.assign(static_cast<size_t>(sourceWidth), 0);
    lineY_.assign(static_cast<size_t>(targetWidth), 0);
    lineU_.assign(static_cast<size_t>(targetWidth), 0);
    lineV_.assign(static_cast<size_t>(targetWidth), 0);
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    targetWidth_ = targetWidth;
    targetHeight_ = targetHeight;
}

void BoxScaler::ScaleRow(const uint8_t* plane, int stride, int width, const Axis& columns, const Axis& rows,
                         int row, uint8_t* line) {
    // Sum the covered rows column by column (a loop the compiler vectorises), then the covered columns.
    const int rowCount = rows.count[static_cast<size_t>(row)];
    const uint8_t* __restrict source =
        plane + static_cast<ptrdiff_t>(rows.begin[static_cast<size_t>(row)]) * stride;
    uint16_t* __restrict sums = columnSums_.data();
    // The first covered row is copied rather than added, so the sums need no clearing between
    // calls.
    for (int i = 0; i < width; ++i) sums[i] = source[i];
    for (int r = 1; r < rowCount; ++r) {
        source += stride;
        for (int i = 0; i < width; ++i) sums[i] = static_cast<uint16_t>(sums[i] + source[i]);
    }
    const uint16_t* begins = columns.begin.data();
    const uint16_t* counts = columns.count.data();
    const uint32_t* reciprocal = reciprocal_.data();
    const int targetWidth = static_cast<int>(columns.begin.size());
    for (int x = 0; x < targetWidth; ++x) {
        const uint16_t* from = sums + begins[x];
        const int n = counts[x];
        uint32_t sum = 0;
        for (int k = 0; k < n; ++k) sum += from[k];
        // The reciprocal is chosen by the box area, columns times rows. The added half rounds to
        // nearest, and the min stops rounding from going past 255. A 2 x 2 box of 255s sums to
        // 1020, and 1020 * 4194304 shifted right by 24 gives 255.
        const uint64_t scaled =
            uint64_t{sum} * reciprocal[n * rowCount] + (uint64_t{1} << (kReciprocalShift - 1));
        line[x] = static_cast<uint8_t>(std::min<uint64_t>(scaled >> kReciprocalShift, 255));
    }
}

bool BoxScaler::Scale(const uint8_t* const planes[3], const int strides[3], AVPixelFormat format,
                      int sourceWidth, int sourceHeight, uint8_t* target, int targetPitch, int targetWidth,
                      int targetHeight) {
    if (!Handles(format, sourceWidth, sourceHeight, targetWidth, targetHeight) || !planes[0] || !planes[1] ||
        !planes[2] || !target)
        return false;
    Prepare(sourceWidth, sourceHeight, targetWidth, targetHeight);
    const int chromaWidth = (sourceWidth + 1) / 2;
    const bool fullRange = format == AV_PIX_FMT_YUVJ420P;
    // Each target row is built from all three planes, using separate luma and chroma box tables,
    // before it is converted. Each output row starts at row * targetPitch.
    for (int row = 0; row < targetHeight; ++row) {
        ScaleRow(planes[0], strides[0], sourceWidth, lumaColumns_, lumaRows_, row, lineY_.data());
        ScaleRow(planes[1], strides[1], chromaWidth, chromaColumns_, chromaRows_, row, lineU_.data());
        ScaleRow(planes[2], strides[2], chromaWidth, chromaColumns_, chromaRows_, row, lineV_.data());
        ConvertRow(lineY_.data(), lineU_.data(), lineV_.data(),
                   target + static_cast<ptrdiff_t>(row) * targetPitch, targetWidth, fullRange);
    }
    return true;
}

}  // namespace vidcore
