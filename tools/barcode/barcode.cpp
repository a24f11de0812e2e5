#include "barcode.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kWhite = 255;
constexpr uint8_t kBlack = 0;
// A sync block must read clearly white or black; data bits are thresholded at the middle.
constexpr int kSyncWhiteMin = 192;
constexpr int kSyncBlackMax = 64;
constexpr int kBitThreshold = 128;

constexpr int kSecondsBits = 17;
constexpr int kFrameBits = 5;
constexpr int kChannelBits = 6;
static_assert(2 + kSecondsBits + kFrameBits == kBarcodeTopBlocks);
static_assert(2 + kChannelBits == kBarcodeBottomBlocks);

int blockBegin(int index, int blocks, int width) {
    return static_cast<int>(static_cast<int64_t>(index) * width / blocks);
}

// Paints `rows` rows from `firstRow`, block i of `blocks` in grey level levels[i].
void paintStrip(uint8_t* luma, int width, int stride, int firstRow, int rows, int blocks,
                const uint8_t* levels) {
    for (int row = firstRow; row < firstRow + rows; ++row) {
        uint8_t* line = luma + static_cast<ptrdiff_t>(row) * stride;
        for (int block = 0; block < blocks; ++block) {
            const int begin = blockBegin(block, blocks, width);
            const int end = blockBegin(block + 1, blocks, width);
            std::memset(line + begin, levels[block], static_cast<size_t>(end - begin));
        }
    }
}

// Writes `bitCount` bits of `value`, most significant first, as grey levels from `firstBlock` on.
void putBits(uint8_t* levels, int firstBlock, int bitCount, int value) {
    for (int bit = 0; bit < bitCount; ++bit) {
        const bool set = (value >> (bitCount - 1 - bit)) & 1;
        levels[firstBlock + bit] = set ? kWhite : kBlack;
    }
}

int greyAt(const uint8_t* pixels, int stride, BarcodePixels layout, int x, int y) {
    const uint8_t* line = pixels + static_cast<ptrdiff_t>(y) * stride;
    if (layout == BarcodePixels::Bgrx32) {
        const uint8_t* p = line + static_cast<ptrdiff_t>(x) * 4;
        return (p[0] + p[1] + p[2]) / 3;
    }
    return line[x];
}

// Grey levels at the centre of each block of the strip whose middle row is `row`.
void sampleStrip(const uint8_t* pixels, int width, int stride, BarcodePixels layout, int row, int blocks,
                 int* grey) {
    for (int block = 0; block < blocks; ++block) {
        const int centre = (blockBegin(block, blocks, width) + blockBegin(block + 1, blocks, width)) / 2;
        grey[block] = greyAt(pixels, stride, layout, std::clamp(centre, 0, width - 1), row);
    }
}

int readBits(const int* grey, int firstBlock, int bitCount) {
    int value = 0;
    for (int bit = 0; bit < bitCount; ++bit)
        value = (value << 1) | (grey[firstBlock + bit] >= kBitThreshold ? 1 : 0);
    return value;
}

bool syncMatches(const int* grey) { return grey[0] >= kSyncWhiteMin && grey[1] <= kSyncBlackMax; }

// Bars around a picture shown in its own shape are one colour from end to end; a picture's edge column or
// row never is (its strips hold a white sync block and its middle is not flat). The line's first and last
// two pixels are left out, so that a pane's one-pixel frame does not hide a bar.
constexpr int kBarTolerance = 8;

bool uniformColumn(const uint8_t* pixels, int height, int stride, BarcodePixels layout, int x) {
    const int first = greyAt(pixels, stride, layout, x, 2);
    for (int y = 3; y < height - 2; ++y)
        if (std::abs(greyAt(pixels, stride, layout, x, y) - first) > kBarTolerance) return false;
    return true;
}

bool uniformRow(const uint8_t* pixels, int width, int stride, BarcodePixels layout, int y) {
    const int first = greyAt(pixels, stride, layout, 2, y);
    for (int x = 3; x < width - 2; ++x)
        if (std::abs(greyAt(pixels, stride, layout, x, y) - first) > kBarTolerance) return false;
    return true;
}

BarcodeReading readStrips(const uint8_t* pixels, int width, int height, int stride, BarcodePixels layout) {
    BarcodeReading reading;
    const int rows = std::max(1, barcodeStripRows(height));
    int top[kBarcodeTopBlocks];
    int bottom[kBarcodeBottomBlocks];
    sampleStrip(pixels, width, stride, layout, rows / 2, kBarcodeTopBlocks, top);
    sampleStrip(pixels, width, stride, layout, height - 1 - rows / 2, kBarcodeBottomBlocks, bottom);

    reading.secondsOfDay = readBits(top, 2, kSecondsBits);
    reading.frame = readBits(top, 2 + kSecondsBits, kFrameBits);
    reading.channel = readBits(bottom, 2, kChannelBits);
    reading.valid = syncMatches(top) && syncMatches(bottom) &&
                    reading.secondsOfDay <= kBarcodeMaxSecondsOfDay && reading.channel >= 1;
    return reading;
}

}  // namespace

int barcodeStripRows(int height) { return height / 8; }

void drawBarcode(uint8_t* luma, int width, int height, int stride, int secondsOfDay, int frame, int channel) {
    if (luma == nullptr || width < kBarcodeMinWidth || height < kBarcodeMinHeight || stride < width) return;
    const int rows = barcodeStripRows(height);

    uint8_t top[kBarcodeTopBlocks];
    top[0] = kWhite;
    top[1] = kBlack;
    putBits(top, 2, kSecondsBits, secondsOfDay & ((1 << kSecondsBits) - 1));
    putBits(top, 2 + kSecondsBits, kFrameBits, frame & ((1 << kFrameBits) - 1));
    paintStrip(luma, width, stride, 0, rows, kBarcodeTopBlocks, top);

    uint8_t bottom[kBarcodeBottomBlocks];
    bottom[0] = kWhite;
    bottom[1] = kBlack;
    putBits(bottom, 2, kChannelBits, channel & ((1 << kChannelBits) - 1));
    paintStrip(luma, width, stride, height - rows, rows, kBarcodeBottomBlocks, bottom);
}

void drawBarcodeChroma(uint8_t* chroma, int chromaWidth, int chromaHeight, int stride, int lumaHeight) {
    if (chroma == nullptr || chromaHeight <= 0 || lumaHeight <= 0 || stride < chromaWidth) return;
    const int lumaRows = barcodeStripRows(lumaHeight);
    // Chroma row r covers luma rows r * lumaHeight / chromaHeight onwards; cover every chroma row that
    // touches a strip row so no colour bleeds into the blocks.
    for (int row = 0; row < chromaHeight; ++row) {
        const int lumaFirst = static_cast<int>(static_cast<int64_t>(row) * lumaHeight / chromaHeight);
        const int lumaLast = static_cast<int>(static_cast<int64_t>(row + 1) * lumaHeight / chromaHeight) - 1;
        if (lumaFirst < lumaRows || lumaLast >= lumaHeight - lumaRows)
            std::memset(chroma + static_cast<ptrdiff_t>(row) * stride, 128, static_cast<size_t>(chromaWidth));
    }
}

BarcodeReading readBarcode(const uint8_t* pixels, int width, int height, int stride, BarcodePixels layout) {
    BarcodeReading reading;
    const int bytesPerPixel = layout == BarcodePixels::Bgrx32 ? 4 : 1;
    if (pixels == nullptr || layout == BarcodePixels::None || width < kBarcodeTopBlocks || height < 8 ||
        stride < width * bytesPerPixel)
        return reading;
    reading = readStrips(pixels, width, height, stride, layout);
    if (reading.valid) return reading;
    // The picture may lie between bars: read it inside them.
    int left = 0, right = width, top = 0, bottom = height;
    while (left < right && uniformColumn(pixels, height, stride, layout, left)) ++left;
    while (right > left && uniformColumn(pixels, height, stride, layout, right - 1)) --right;
    while (top < bottom && uniformRow(pixels, width, stride, layout, top)) ++top;
    while (bottom > top && uniformRow(pixels, width, stride, layout, bottom - 1)) --bottom;
    if ((left == 0 && right == width && top == 0 && bottom == height) || right - left < kBarcodeTopBlocks ||
        bottom - top < 8)
        return reading;
    return readStrips(
        pixels + static_cast<ptrdiff_t>(top) * stride + static_cast<ptrdiff_t>(left) * bytesPerPixel,
        right - left, bottom - top, stride, layout);
}
