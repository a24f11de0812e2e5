// The time barcode of generated recordings: two strips of black and white blocks that carry the
// wall-clock second of the day, the frame number within that second and the channel number, large
// enough to be read back after a picture was scaled down to a small pane.
//
// Top strip: rows 0 .. H/8 - 1, 24 blocks: 1, 0 (sync), 17 bits of seconds of day, 5 bits of frame.
// Bottom strip: rows H - H/8 .. H - 1, 8 blocks: 1, 0 (sync), 6 bits of channel. Most significant bit
// first; a 1 bit is grey level 255, a 0 bit grey level 0. Block i of n spans columns
// i * W / n .. (i + 1) * W / n - 1, so block edges scale with the picture and a reader of a scaled
// copy finds every block centre where the writer put it.
#pragma once

#include <cstdint>

inline constexpr int kBarcodeTopBlocks = 24;
inline constexpr int kBarcodeBottomBlocks = 8;
inline constexpr int kBarcodeMaxSecondsOfDay = 86399;
inline constexpr int kBarcodeMaxFrame = 31;
inline constexpr int kBarcodeMaxChannel = 63;

// Smallest picture the barcode is drawn on: every block at least two pixels wide and the strips at
// least two rows high.
inline constexpr int kBarcodeMinWidth = 2 * kBarcodeTopBlocks;
inline constexpr int kBarcodeMinHeight = 16;

// How the pixels handed to readBarcode are laid out.
enum class BarcodePixels {
    None = 0,
    Luma8 = 1,  // one byte per pixel, the luma plane of a YUV picture or a grey image
    // Four bytes per pixel B, G, R, x (a little-endian 0xffRRGGBB image, AV_PIX_FMT_BGR0); the grey
    // level is the mean of R, G and B.
    Bgrx32 = 2,
};

struct BarcodeReading {
    bool valid = false;  // both sync pairs read as white then black and the values are in range
    int secondsOfDay = -1;
    int frame = -1;
    int channel = -1;
};

// Rows of each strip for a picture of the given height (H / 8).
int barcodeStripRows(int height);

// Paints both strips on a luma plane. Values outside their range are masked to their bit count
// (secondsOfDay 17 bits, frame 5 bits, channel 6 bits). Pictures smaller than kBarcodeMinWidth x
// kBarcodeMinHeight are left untouched.
void drawBarcode(uint8_t* luma, int width, int height, int stride, int secondsOfDay, int frame, int channel);

// Sets the chroma samples under both strips to 128 (no colour), so the strips stay pure grey when a
// decoder converts the picture to RGB. chromaHeight is the number of chroma rows; lumaHeight the
// picture height, from which the strip rows are derived for any vertical subsampling.
void drawBarcodeChroma(uint8_t* chroma, int chromaWidth, int chromaHeight, int stride, int lumaHeight);

// Reads both strips back from a picture of any size: the full-size one, or a copy scaled down to a pane of
// 96 x 72 or more by a bilinear, bicubic or area scaler (swscale's fast bilinear one: 128 x 96 or more,
// as it shifts content towards the left at large shrink factors). A picture shown in its own shape between
// flat bars (left and right, or above and below) is read inside them.
BarcodeReading readBarcode(const uint8_t* pixels, int width, int height, int stride, BarcodePixels layout);
