/* The converter libmp4toavi.so: one recording file into one AVI file that ordinary players open.
 *
 * mp4toaviOpen starts the conversion on a thread of the library and returns its status record, or
 * null when it cannot start (the source is missing, unreadable or holds no video the converter
 * serves, or the destination exists or cannot be created; an existing file is never replaced, and a
 * failed start leaves nothing behind). The record stays valid until mp4toaviClose, which
 * stops a running conversion within one packet, finishes the AVI so that the part written so far
 * plays, closes it and frees the record. Both may be called from any thread; one record is closed once.
 *
 * The converter's thread writes the record's fields with atomic stores; readers load them atomically
 * (C11 atomic_load on an _Atomic view, __atomic_load_n, or std::atomic_ref in C++).
 *
 * Sources: MP4, Matroska, MPEG-TS/PS, AVI and raw H.264/H.265 files, opened only through the file
 * protocol and only with those demuxers. Video: H.264 (written as Annex-B with parameter sets before
 * key frames), MPEG-4 Part 2 and MJPEG are copied; HEVC is re-encoded to H.264. Audio: G.711 and
 * 16-bit PCM are copied; AAC and other PCM forms are decoded to 16-bit PCM. The AVI stays below
 * 4 GiB (the exported files' trailer states lengths in 32 bits): a longer source ends early with
 * MP4TOAVI_RESULT_TOO_LARGE. */
#ifndef KESTREL_SDK_MP4TOAVI_H
#define KESTREL_SDK_MP4TOAVI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Values of Mp4ToAviStatus.result. */
#define MP4TOAVI_RESULT_RUNNING 0u   /* not ended yet */
#define MP4TOAVI_RESULT_OK 1u        /* the whole source was converted */
#define MP4TOAVI_RESULT_FAILED 2u    /* reading or writing failed part-way; what was written plays */
#define MP4TOAVI_RESULT_TOO_LARGE 3u /* ended before the AVI reached 4 GiB */
#define MP4TOAVI_RESULT_STOPPED 4u   /* mp4toaviClose stopped it part-way */

typedef struct Mp4ToAviStatus {
    uint32_t reserved0[4];
    uint32_t bytesProcessed; /* offset 16: input bytes processed so far, saturating at 0xFFFFFFFF */
    uint32_t reserved1[3];
    uint32_t running; /* offset 32: non-zero while the conversion runs */
    uint32_t result;  /* offset 36: MP4TOAVI_RESULT_*, set before running falls to 0 */
} Mp4ToAviStatus;

/* The last three arguments are reserved and must be 0. */
Mp4ToAviStatus* mp4toaviOpen(const char* source, const char* destination, int32_t reserved1,
                             int32_t reserved2, int32_t reserved3);
void mp4toaviClose(Mp4ToAviStatus* status);

#ifdef __cplusplus
}
#endif

#endif
