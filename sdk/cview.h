/* The preview library (libclipview.so): plays one recording file into a video surface, with pause,
 * seeking and the position, for the export tool's preview window. Video only: recordings are previewed
 * without sound.
 *
 * Every function takes a port; only port 0 exists, and any other port gets 0 with nothing done.
 * Decoding and pacing run on the library's own thread; indexing a file runs on another. Every function
 * may be called from the user-interface thread while those threads run, and none lets an exception out.
 * Results are non-zero for success unless a function says otherwise.
 */
#ifndef KESTREL_SDK_CVIEW_H
#define KESTREL_SDK_CVIEW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CVIEW_API __attribute__((visibility("default")))
#else
#define CVIEW_API
#endif

/* Longest index data cviewSetRefValue accepts (a reader reads at most this many bytes plus one). */
#define CVIEW_MAX_REF_VALUE_LENGTH (16u + 16u * 1000000u)

/* Where the pictures go, called from the library's decode thread (and from the thread that calls
 * cviewRefreshPlay while nothing is playing), so both functions must be thread-safe and neither may call
 * back into the library. The struct is copied; the context must stay valid until cviewStop or
 * cviewCloseFile returned: after that the surface is never called again. */
typedef struct CviewSurface {
    void* context;
    /* The size in pixels a picture is scaled to; 0 when the surface cannot show one now. */
    int32_t (*querySize)(void* context, int32_t* width, int32_t* height);
    /* A picture of B, G, R, x bytes, top-down, exactly the queried size, valid only during the call. */
    void (*presentPicture)(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t pitch);
} CviewSurface;

/* Called once, from the library's indexing thread, when the library has indexed the open file itself. */
typedef void (*CviewFileRefCallback)(int32_t port, void* user);

/* Opens a recording: a regular file through the file protocol and a recording container's demuxer,
 * with a video stream the library decodes. 0 when it is missing, unreadable or not video, or when a
 * file is open already (close it first). */
CVIEW_API int32_t cviewOpenFile(int32_t port, const char* path);

/* Hands the open file's key-frame index ("KIDX" version 1 as the decoder library writes it). It is
 * checked whole before use: the magic and version, the entry count against the length, every position
 * inside the file, the times never going back, at most CVIEW_MAX_REF_VALUE_LENGTH bytes. 0 = refused
 * (the caller then lets the library index the file with cviewSetFileRefCallBack). */
CVIEW_API int32_t cviewSetRefValue(int32_t port, const uint8_t* buffer, uint32_t length);

/* Starts indexing the open file on the library's thread; the callback comes once when it is done. Not
 * called after cviewCloseFile returned, and not at all when an index was accepted before. */
CVIEW_API int32_t cviewSetFileRefCallBack(int32_t port, CviewFileRefCallback callback, void* user);

/* Starts or resumes playback at normal speed, paced by the frames' timestamps, into the surface (copied;
 * null: decode without showing). */
CVIEW_API int32_t cviewPlay(int32_t port, const CviewSurface* surface);

/* 1 pauses (the picture is held), 0 resumes. */
CVIEW_API int32_t cviewPause(int32_t port, int32_t pause);

/* Stops playback and lets go of the surface; the file stays open at its position. */
CVIEW_API int32_t cviewStop(int32_t port);

/* Stops and closes the file; returns promptly also while playing or indexing. */
CVIEW_API int32_t cviewCloseFile(int32_t port);

/* The open file's length in whole seconds (rounded up), or 0. */
CVIEW_API uint32_t cviewGetFileTime(int32_t port);

/* The position of the last shown picture in whole seconds from the file's start, or 0. */
CVIEW_API uint32_t cviewGetPlayedTime(int32_t port);

/* Seeks to the picture at ms milliseconds from the file's start (clamped to the file), which is shown
 * also while paused. */
CVIEW_API int32_t cviewSetPlayedTimeEx(int32_t port, uint32_t ms);

/* Presents the current picture again at the surface's present size. */
CVIEW_API int32_t cviewRefreshPlay(int32_t port);

/* How many files are open now (0 or 1): for tests and diagnostics. */
CVIEW_API int32_t cviewGetOpenFileCount(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_SDK_CVIEW_H */
