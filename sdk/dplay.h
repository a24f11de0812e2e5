/* The decoder library (libvidcore.so): decodes the frames a record-source plug-in delivers, scales the
 * last picture onto a video surface, plays audio, writes and stretches image files and builds key-frame
 * index files.
 *
 * A decoder channel is an opaque non-null handle; each is used by one decode thread, while the
 * user-interface thread may call dplayRenderVideo, dplayRenderGetVideoData and dplayImageSaveToFile on
 * the same channel at the same time (the library locks internally). Different channels are independent.
 * Results are 32-bit integers, non-zero for success. No function throws.
 */
#ifndef KESTREL_SDK_DPLAY_H
#define KESTREL_SDK_DPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DPLAY_API __attribute__((visibility("default")))
#else
#define DPLAY_API
#endif

/* Bytes after the end of a frame that dplayDecode*Frame may read: the caller's buffer must hold this many
 * readable bytes behind the frame, set to zero, because frames are decoded in place without a copy. */
#define DPLAY_INPUT_PADDING 64

/* Pixel format codes of dplayRenderGetVideoData and dplayImageSaveToFile. */
enum {
    DPLAY_FORMAT_PLANAR_YUV = 4, /* planar, luma first */
    DPLAY_FORMAT_YUYV = 8,       /* two bytes per pixel, luma in the first byte */
    DPLAY_FORMAT_UYVY = 16,      /* two bytes per pixel, luma in the second byte */
    DPLAY_FORMAT_BGRX = 64,      /* four bytes B, G, R, x */
    DPLAY_FORMAT_BGR24 = 512,    /* three bytes B, G, R */
    DPLAY_FORMAT_RGB555 = 1024,  /* 16-bit word: red 15-11, green 10-6, blue 5-1 */
    DPLAY_FORMAT_RGB565 = 2048   /* 16-bit word: red 15-11, green 10-5, blue 4-0 */
};

/* Where a channel shows its pictures: provided by the caller and called from the channel's decode thread
 * or from the user-interface thread, so both functions must be thread-safe. Neither may call back into
 * the library. The struct is copied by dplayChannelCreate; the context must outlive the channel. */
typedef struct DplaySurface {
    void* context;
    /* The size in pixels that a picture is scaled to; returns 0 when the surface cannot show one now. */
    int32_t (*querySize)(void* context, int32_t* width, int32_t* height);
    /* A picture of pixel format 64 (B, G, R, x), top-down, exactly the queried size. The pixels are
     * valid only during the call: the surface copies what it keeps. */
    void (*presentPicture)(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t pitch);
} DplaySurface;

/* A rectangle of the picture in picture pixels; right and bottom are exclusive. */
typedef struct DplayRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} DplayRect;

typedef struct DplayChannelData* DplayChannel;

/* Once at start-up and once at shutdown, from the user-interface thread. dplayUnInit waits for index
 * files still being built and must come after every channel was destroyed. */
DPLAY_API int32_t dplayInit(void);
DPLAY_API void dplayUnInit(void);

/* A new channel that shows its pictures on the surface (null: a channel that decodes only); null on
 * failure. Destroy from the thread that stopped using it. */
DPLAY_API DplayChannel dplayChannelCreate(const DplaySurface* surface);
DPLAY_API void dplayChannelDestroy(DplayChannel channel);

/* Starts building the key-frame index of a record file at indexPath and returns at once: 1 when the
 * build was started, 0 when the record cannot be indexed. A folder that cannot be written is no error:
 * the index is then simply not written. An existing file or link at indexPath is never followed. */
DPLAY_API int32_t dplayCreateIndexFile(const char* recordPath, const char* indexPath);

/* One frame as PPI_FileReadFrame delivered it: the 36-byte FrameHeader followed by the payload, with
 * DPLAY_INPUT_PADDING zero bytes readable behind it. The decoder follows the header's codec code and is
 * re-created when that changes. Decode thread only. */
DPLAY_API int32_t dplayDecodeVideoFrame(DplayChannel channel, const uint8_t* frame, uint32_t length);
DPLAY_API int32_t dplayDecodeAudioFrame(DplayChannel channel, const uint8_t* frame, uint32_t length);

/* How much of the decoder's work a channel does. By default (full = 0) a channel whose surface shows the
 * picture at a quarter of its area or less (through the source rectangle of its last render, when one
 * was given) decodes H.264 and HEVC without the in-loop deblocking filter: the picture is then shown
 * far smaller than it was recorded and the difference is not visible, while the decode costs less.
 * Non-zero: every picture is decoded in full whatever the surface's size (a single large view, where a
 * user inspects the picture). Any thread; applies from the next video frame (a picture decoded without
 * the filter is a reference of the frames after it until the next key frame). Non-zero = set. */
DPLAY_API int32_t dplaySetFullDecode(DplayChannel channel, int32_t full);

/* Scales the last decoded picture (or the source rectangle of it; null = whole) to the surface's size in
 * one pass and presents it; non-zero = presented. When the picture was fetched with
 * dplayRenderGetVideoData since it was decoded, the fetched (possibly edited) pixels are shown. */
DPLAY_API int32_t dplayRenderVideo(DplayChannel channel, const DplayRect* source);

/* Plays the last decoded audio on the sound device (KESTREL_ALSA_PCM, default "default"). Never blocks:
 * with no device or a full device buffer the samples are dropped and the result is still 1. */
DPLAY_API int32_t dplayRenderAudio(DplayChannel channel);

/* The player's own sound level, applied to every channel's samples before they reach the device:
 * volume 0..65535 scales them linearly (65535 leaves them unchanged; values outside are clamped), mute
 * plays silence in their place. Process-wide, from any thread; starts at 65535, not muted. The system's
 * mixer is never touched. The setters return 1. */
DPLAY_API int32_t dplaySetOutputVolume(int32_t volume);
DPLAY_API int32_t dplayGetOutputVolume(void);
DPLAY_API int32_t dplaySetOutputMute(int32_t mute);
DPLAY_API int32_t dplayGetOutputMute(void);

/* A monotonic millisecond clock that wraps around at 2^32. */
DPLAY_API uint32_t dplayTickGet(void);

/* The last decoded picture as pixel format 64 (B, G, R, x), top-down. Every output may be null; with a
 * null data output the picture is not converted (a size query). The pixels stay valid and may be edited
 * in place until the channel decodes the next video frame or is destroyed. The opaque value is null. */
DPLAY_API int32_t dplayRenderGetVideoData(DplayChannel channel, uint8_t** data, void** opaque,
                                          int32_t* format, int32_t* width, int32_t* height, int32_t* pitch,
                                          int32_t* bottomUp);

/* Writes a picture of format 64 or 512 to a file whose type follows the path's extension: ".jpg" or
 * ".jpeg" (JPEG) or ".bmp" (24-bit BMP), letter case ignored. A negative height is a bottom-up picture.
 * The opaque value is not used. */
DPLAY_API int32_t dplayImageSaveToFile(const uint8_t* data, void* opaque, int32_t format, int32_t width,
                                       int32_t height, int32_t pitch, const char* path);

/* Reads a BMP or JPEG file and writes it scaled to width x height into destinationPath (type by its
 * extension, as dplayImageSaveToFile). */
DPLAY_API int32_t dplayImageStrectchFile(const char* sourcePath, const char* destinationPath, int32_t width,
                                         int32_t height);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_SDK_DPLAY_H */
