/*
 * Saves caller pictures as BMP or JPEG and reads such files back into top-down B, G, R, x images.
 * Saving picks the format from the path's extension and turns a possibly bottom-up buffer into a
 * top-down RowView. It then either writes a 24-bit BMP by hand or converts through scalePicture
 * into full-range 4:2:0 for the MJPEG encoder. Loading reads the whole file, capped in size, picks
 * the parser by its first two bytes, and for JPEG decodes one picture and converts it through
 * scalePicture. Writes go through writeWholeFile, which removes a file it could not finish.
 */
#include "image_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dplay.h"
#include "ffmpeg_handles.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace vidcore {

using namespace kestrel::ffmpeg;

namespace {

// Caps each side of a picture saved or loaded; at 16384 a 24-bit BMP's pixel bytes (16384 * 16384
// * 3) stay under 2^32, so the 32-bit sizes in saveBmp cannot wrap.
constexpr int kMaxImageSide = 16384;
// Larger files are refused before any read, which also keeps a JPEG's size within the int of an
// AVPacket.
constexpr long kMaxImageFileBytes = 256L * 1024 * 1024;

enum class FileKind { None, Jpeg, Bmp };

// Only the text after the last dot counts, and only when that dot follows the last slash:
// "shots/a.JPG" gives Jpeg, "shots.v2/a" gives None, and a name ending in a dot gives an empty
// extension and None.
FileKind kindForPath(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return FileKind::None;
    std::string extension(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "jpg" || extension == "jpeg") return FileKind::Jpeg;
    if (extension == "bmp") return FileKind::Bmp;
    return FileKind::None;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Writes all bytes and closes; a file that could not be written completely is removed.
bool writeWholeFile(const char* path, const uint8_t* data, size_t size) {
    // Once opened, the file is already truncated, so removing it on failure leaves nothing at the
    // path rather than an older file.
    FILE* raw = std::fopen(path, "wb");
    if (!raw) return false;
    const bool written = std::fwrite(data, 1, size, raw) == size;
    // fclose is checked because buffered bytes are flushed there; a failed flush counts like a
    // short write.
    const bool closed = std::fclose(raw) == 0;
    if (!written || !closed) {
        std::remove(path);
        return false;
    }
    return true;
}

void putLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}
uint32_t getLe32(const uint8_t* p) {
    // The top byte is widened first: shifted as an int, a byte of 128 or more would overflow into
    // the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Rows of a picture in top-down order, whatever its storage order.
struct RowView {
    const uint8_t* top;
    ptrdiff_t stride;
};

// A negative height marks bottom-up storage: for height -3 and pitch 100 the top row starts at
// data + 200 and the stride is -100, so row y is top + stride * y either way.
RowView topDownRows(const uint8_t* data, int32_t height, int32_t pitch) {
    if (height < 0)
        return {data + static_cast<ptrdiff_t>(-height - 1) * pitch, -static_cast<ptrdiff_t>(pitch)};
    return {data, pitch};
}

bool saveBmp(const RowView& rows, int bytesPerPixel, int width, int height, const char* path) {
    // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes of pixels, rounded up
    // to 16, so each row gets one zero byte.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    putLe32(out, 54 + imageBytes);
    putLe32(out, 0);
    putLe32(out, 54);
    putLe32(out, 40);
    putLe32(out, static_cast<uint32_t>(width));
    putLe32(out, static_cast<uint32_t>(height));  // positive: stored bottom-up
    putLe16(out, 1);
    putLe16(out, 24);
    putLe32(out, 0);
    putLe32(out, imageBytes);
    putLe32(out, 2835);  // 72 dpi
    putLe32(out, 2835);
    putLe32(out, 0);
    putLe32(out, 0);
    // A positive BMP height means bottom-up, so rows go out from the last top-down row to the
    // first; only the first three bytes of each pixel are copied, which drops the fourth byte of
    // B, G, R, x input.
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = rows.top + rows.stride * y;
        for (int x = 0; x < width; ++x) {
            out.insert(out.end(), row + x * bytesPerPixel, row + x * bytesPerPixel + 3);
        }
        out.resize(out.size() + (rowBytes - static_cast<uint32_t>(width) * 3), 0);
    }
    return writeWholeFile(path, out.data(), out.size());
}

bool saveJpeg(const RowView& rows, AVPixelFormat format, int width, int height, const char* path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!context || !frame || !packet) return false;
    context->width = width;
    context->height = height;
    // The J layout is full-range 4:2:0, the input handed to the MJPEG encoder; scalePicture
    // converts the caller's layout into it at the same size.
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->time_base = AVRational{1, 25};
    // With QSCALE the encoder uses a fixed quantizer taken from the frame's quality, which is why
    // frame->quality is set to the same lambda below.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    // Only plane 0 is passed: both accepted input layouts are packed, so all pixels sit in one
    // plane, and a negative stride walks a bottom-up buffer top-down.
    const uint8_t* source[4] = {rows.top, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(rows.stride), 0, 0, 0};
    if (!scalePicture(source, sourceStride, format, width, height, frame->data, frame->linesize,
                      AV_PIX_FMT_YUVJ420P, width, height))
        return false;
    frame->quality = context->global_quality;
    frame->pts = 0;
    // Sending null after the picture flushes the encoder, so its packet is ready for the single
    // receive that follows.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_send_frame(context.get(), nullptr) < 0)
        return false;
    if (avcodec_receive_packet(context.get(), packet.get()) < 0) return false;
    return writeWholeFile(path, packet->data, static_cast<size_t>(packet->size));
}

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    FilePtr file(std::fopen(path, "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    // An empty file is refused here as well as one over the cap.
    if (size <= 0 || size > kMaxImageFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    // The decoder reads a little past the end of its input.
    bytes.assign(static_cast<size_t>(size) + DPLAY_INPUT_PADDING, 0);
    if (std::fread(bytes.data(), 1, static_cast<size_t>(size), file.get()) != static_cast<size_t>(size))
        return false;
    // Shrinking keeps the capacity, so loadJpeg's later growth back by DPLAY_INPUT_PADDING zero
    // bytes does not reallocate, while loadBmp sees only the file's own bytes.
    bytes.resize(static_cast<size_t>(size));
    return true;
}

bool loadBmp(const std::vector<uint8_t>& bytes, BgrxImage& image) {
    if (bytes.size() < 54) return false;
    const uint8_t* p = bytes.data();
    const uint32_t pixelOffset = getLe32(p + 10);
    const uint32_t infoSize = getLe32(p + 14);
    const auto width = static_cast<int32_t>(getLe32(p + 18));
    const auto rawHeight = static_cast<int32_t>(getLe32(p + 22));
    const uint16_t bits = getLe16(p + 28);
    const uint32_t compression = getLe32(p + 30);
    // Headers shorter than 40 bytes are refused, and compression 3 is let through only for 32-bit
    // pixels.
    if (infoSize < 40 || (bits != 24 && bits != 32) ||
        (compression != 0 && !(compression == 3 && bits == 32)))
        return false;
    if (width <= 0 || width > kMaxImageSide || rawHeight == 0 || rawHeight < -kMaxImageSide ||
        rawHeight > kMaxImageSide)
        return false;
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    const int bytesPerPixel = bits / 8;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bytesPerPixel + 3) & ~3ull;
    // rowBytes is 64-bit so the product cannot wrap, and pixelOffset is checked first so the
    // subtraction cannot underflow; the last row's padding must be present too.
    if (pixelOffset > bytes.size() || rowBytes * height > bytes.size() - pixelOffset) return false;
    image.width = width;
    image.height = height;
    // The fourth byte of each target pixel stays at the zero written here, since only B, G and R
    // are copied.
    image.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        // A positive height is bottom-up: top-down row y of a 10-row picture is stored row 9 - y.
        const int storedRow = rawHeight > 0 ? height - 1 - y : y;
        const uint8_t* row = p + pixelOffset + rowBytes * storedRow;
        uint8_t* target = image.pixels.data() + static_cast<size_t>(y) * image.pitch();
        for (int x = 0; x < width; ++x) std::memcpy(target + x * 4, row + x * bytesPerPixel, 3);
    }
    return true;
}

bool loadJpeg(std::vector<uint8_t>& bytes, BgrxImage& image) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0) return false;
    const size_t size = bytes.size();
    // The decoder may read past the end of its input, so the packet's size leaves out the zero
    // padding appended here.
    bytes.resize(size + DPLAY_INPUT_PADDING, 0);
    packet->data = bytes.data();
    packet->size = static_cast<int>(size);
    // Only the first picture the packet yields is taken; a receive that has none fails the load.
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0)
        return false;
    // The side limits are checked after decoding, since a JPEG's size is only known from its own
    // headers.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxImageSide ||
        frame->height > kMaxImageSide)
        return false;
    image.width = frame->width;
    image.height = frame->height;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    uint8_t* target[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {image.pitch(), 0, 0, 0};
    // Converts at the same size into B, G, R, x, with the image's own pitch as the row stride.
    return scalePicture(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
                        frame->height, target, targetStride, AV_PIX_FMT_BGR0, image.width, image.height);
}

}  // namespace

// Only these two codes are accepted; saveImageFile takes its bytes per pixel from the same code, 4
// for BGRX and 3 for BGR24.
AVPixelFormat pixelFormatForCode(int32_t code) {
    switch (code) {
        case DPLAY_FORMAT_BGRX:
            return AV_PIX_FMT_BGR0;
        case DPLAY_FORMAT_BGR24:
            return AV_PIX_FMT_BGR24;
        default:
            return AV_PIX_FMT_NONE;
    }
}

bool scalePicture(const uint8_t* const source[4], const int sourceStride[4], AVPixelFormat sourceFormat,
                  int sourceWidth, int sourceHeight, uint8_t* const target[4], const int targetStride[4],
                  AVPixelFormat targetFormat, int targetWidth, int targetHeight) {
    // A fresh bilinear context is made and freed on every call; sws_scale returns the height it
    // wrote, so 0 or less counts as failure.
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return false;
    SwsContextPtr scaler(sws_getContext(sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight,
                                        targetFormat, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return false;
    return sws_scale(scaler.get(), source, sourceStride, 0, sourceHeight, target, targetStride) > 0;
}

bool saveImageFile(const uint8_t* data, int32_t code, int32_t width, int32_t height, int32_t pitch,
                   const char* path) {
    const AVPixelFormat format = pixelFormatForCode(code);
    // A zero height is refused; a negative one only flags bottom-up rows and is bounded by the
    // same side limit.
    if (!data || !path || format == AV_PIX_FMT_NONE || width <= 0 || height == 0 || width > kMaxImageSide ||
        height > kMaxImageSide || height < -kMaxImageSide)
        return false;
    const int bytesPerPixel = code == DPLAY_FORMAT_BGRX ? 4 : 3;
    // With sides of at most 16384 and 4 bytes a pixel, width * bytesPerPixel cannot overflow.
    if (pitch < width * bytesPerPixel) return false;
    const RowView rows = topDownRows(data, height, pitch);
    const int rowCount = height < 0 ? -height : height;
    // An unknown extension returns false before any file is opened.
    switch (kindForPath(path)) {
        case FileKind::Jpeg:
            return saveJpeg(rows, format, width, rowCount, path);
        case FileKind::Bmp:
            return saveBmp(rows, bytesPerPixel, width, rowCount, path);
        case FileKind::None:
            break;
    }
    return false;
}

bool loadImageFile(const char* path, BgrxImage& image) {
    std::vector<uint8_t> bytes;
    if (!path || !readWholeFile(path, bytes) || bytes.size() < 4) return false;
    // The parser is chosen by the file's first bytes, not its extension: "BM" for BMP and FF D8
    // for JPEG.
    if (bytes[0] == 'B' && bytes[1] == 'M') return loadBmp(bytes, image);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) return loadJpeg(bytes, image);
    return false;
}

}  // namespace vidcore
