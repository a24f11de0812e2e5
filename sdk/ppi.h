/* The record-source plug-in boundary: fifteen PPI_ entry points, their records and callbacks, and the
 * frame format that a plug-in hands to the decoder library (vidcore).
 *
 * A plug-in is a shared library exporting every entry point below with C linkage. Results are 32-bit
 * integers, non-zero for success unless an entry point says otherwise. Texts are UTF-8, zero-terminated;
 * paths use '/'. Addresses (contexts, times, buffers) are pointers; numbers are fixed-width integers.
 *
 * Threads: PPI_Open, PPI_Close, PPI_IsNeedLogin, PPI_Login and PPI_EnumChannel come from the
 * user-interface thread; PPI_GetMonthRecord and PPI_EnumDayRecord from it or from the host's
 * day-listing thread. These calls never overlap one another. The PPI_File* entry points come from up
 * to 32 decode threads at once, normally each with its own channel number, and any of the calls above
 * may arrive while a decode thread is inside another call.
 */
#ifndef KESTREL_SDK_PPI_H
#define KESTREL_SDK_PPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A calendar time: eight unsigned 16-bit fields in this order (16 bytes). Day of week and milliseconds
 * are 0 wherever the programs build one. */
typedef struct SystemTime {
    uint16_t year;
    uint16_t month; /* 1..12 */
    uint16_t dayOfWeek;
    uint16_t day; /* 1..31 */
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
} SystemTime;

/* Frame types of FrameHeader.type. Any other value is a frame that is read and dropped. */
enum { PPI_FRAME_VIDEO_KEY = 0, PPI_FRAME_VIDEO = 1, PPI_FRAME_AUDIO = 4 };

/* FrameHeader.flags */
enum { PPI_FLAG_KEY_FRAME = 1 };

#define PPI_FOURCC(a, b, c, d)                                                                 \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))

/* Codec codes of FrameHeader.codec: what the payload holds. */
#define PPI_CODEC_H264 PPI_FOURCC('H', '2', '6', '4')  /* Annex-B, parameter sets before key frames */
#define PPI_CODEC_HEVC PPI_FOURCC('H', 'E', 'V', 'C')  /* Annex-B, parameter sets before key frames */
#define PPI_CODEC_MPEG4 PPI_FOURCC('M', 'P', '4', 'V') /* MPEG-4 Part 2, VOL header before key frames */
#define PPI_CODEC_MJPEG PPI_FOURCC('M', 'J', 'P', 'G') /* one JPEG picture */
#define PPI_CODEC_ULAW PPI_FOURCC('U', 'L', 'A', 'W')  /* G.711 mu-law */
#define PPI_CODEC_ALAW PPI_FOURCC('A', 'L', 'A', 'W')  /* G.711 A-law */
#define PPI_CODEC_AAC PPI_FOURCC('A', 'A', 'C', ' ')   /* ADTS frames */
#define PPI_CODEC_PCM PPI_FOURCC('P', 'C', 'M', ' ')   /* signed 16-bit little-endian, interleaved */

#pragma pack(push, 1)
/* The header of one frame: 36 bytes, little-endian. The programs read type, dataLength, timestamp,
 * width, height and the wall-clock fields; the rest is for the decoder library. */
typedef struct FrameHeader {
    uint32_t codec;        /*  0: PPI_CODEC_* */
    uint16_t type;         /*  4: PPI_FRAME_* */
    uint16_t flags;        /*  6: PPI_FLAG_* */
    uint32_t dataLength;   /*  8: payload bytes that follow the header */
    uint32_t timestamp;    /* 12: milliseconds from the start of the file */
    uint32_t sampleRate;   /* 16: audio frames: samples per second */
    uint8_t audioChannels; /* 20: audio frames: channel count */
    uint8_t bitsPerSample; /* 21: audio frames: bits per sample (16 for PCM, 8 for G.711) */
    uint16_t width;        /* 22: picture width, 0 when unknown */
    uint16_t height;       /* 24: picture height, 0 when unknown */
    uint16_t year;         /* 26: wall-clock time of the frame */
    uint8_t month;         /* 28 */
    uint8_t day;           /* 29 */
    uint8_t hour;          /* 30 */
    uint8_t minute;        /* 31 */
    uint8_t second;        /* 32 */
    uint16_t milliseconds; /* 33: wall-clock milliseconds */
    uint8_t reserved;      /* 35 */
} FrameHeader;
#pragma pack(pop)

/* The bytes PPI_FileReadFrame copies into the caller's buffer: the frame's FrameHeader followed by
 * dataLength payload bytes; the length it reports is PPI_FRAME_HEADER_SIZE + dataLength. This whole
 * block is what the decoder library's dplayDecode*Frame functions take. */
#define PPI_FRAME_HEADER_SIZE 36

/* Mode argument of PPI_FileSeek. */
typedef enum SeekMode {
    PPI_SEEK_FIRST = 0,     /* the first frame of the file */
    PPI_SEEK_LAST = 1,      /* the last frame of the file (backward play starts there) */
    PPI_SEEK_RESERVED2 = 2, /* never used; returns 0 */
    PPI_SEEK_RESERVED3 = 3, /* never used; returns 0 */
    PPI_SEEK_NEXT_KEY = 4,  /* the first key frame at or after the next frame to read, or the end */
    PPI_SEEK_PREV_KEY = 5,  /* the last key frame strictly before the next frame to read; 0 at the start */
    PPI_SEEK_TIME = 6       /* the key frame at or before the wall-clock time given as a SystemTime */
} SeekMode;

/* Record types of PPI_EnumDayRecord. */
enum { PPI_RECORD_MANUAL = 1, PPI_RECORD_SCHEDULE = 2, PPI_RECORD_ALARM = 3, PPI_RECORD_MOTION = 4 };

/* Called once per channel; returns non-zero to continue, 0 to stop. */
typedef int32_t (*PpiChannelCallback)(void* context, uint32_t channel, const char* buttonText,
                                      const char* tooltipText);

/* Called once per recorded file; returns non-zero to continue, 0 to stop. The callee may overwrite
 * both times: the plug-in must not rely on them after the call returns. */
typedef int32_t (*PpiDayRecordCallback)(void* context, uint32_t recordType, const char* path,
                                        SystemTime* begin, SystemTime* end);

/* The fifteen entry points, in the order of the programs' entry-point table. */
int32_t PPI_Open(const char* parameter);
int32_t PPI_Close(void);
int32_t PPI_IsNeedLogin(void);
/* 0 accepted; -1 wrong user name or password; -2 no right to view recordings; other: rejected. */
int32_t PPI_Login(const char* userName, const char* password);
const char* PPI_MakeSnapshotFileName(int32_t channel, const SystemTime* time);
/* Returns the number of channels. */
int32_t PPI_EnumChannel(PpiChannelCallback callback, void* context);
/* Bit d (1..31) set when day d has recordings. */
uint32_t PPI_GetMonthRecord(uint16_t year, uint16_t month, uint16_t daysInMonth);
int32_t PPI_EnumDayRecord(int32_t channel, uint16_t year, uint16_t month, uint16_t day,
                          PpiDayRecordCallback callback, void* context);
int32_t PPI_FileOpen(int32_t channel, const char* path);
int32_t PPI_FileClose(int32_t channel);
int32_t PPI_FileIsOpen(int32_t channel);
/* time: the SystemTime for PPI_SEEK_TIME, else null. */
int32_t PPI_FileSeek(int32_t channel, int32_t mode, const SystemTime* time);
/* buffer null: the frame is consumed and not copied. A frame larger than capacity is consumed, not
 * copied, and the call fails. */
int32_t PPI_FileReadFrame(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length);
/* 0 when there is no further frame; the read position does not move. */
int32_t PPI_FilePeekFrame(int32_t channel, FrameHeader* header);
/* First and last wall-clock second of day of the open file. */
int32_t PPI_FileGetRange(int32_t channel, uint32_t* first, uint32_t* last);

/* The entry-point types, for loaders. */
typedef int32_t (*PPI_Open_t)(const char*);
typedef int32_t (*PPI_Close_t)(void);
typedef int32_t (*PPI_IsNeedLogin_t)(void);
typedef int32_t (*PPI_Login_t)(const char*, const char*);
typedef const char* (*PPI_MakeSnapshotFileName_t)(int32_t, const SystemTime*);
typedef int32_t (*PPI_EnumChannel_t)(PpiChannelCallback, void*);
typedef uint32_t (*PPI_GetMonthRecord_t)(uint16_t, uint16_t, uint16_t);
typedef int32_t (*PPI_EnumDayRecord_t)(int32_t, uint16_t, uint16_t, uint16_t, PpiDayRecordCallback, void*);
typedef int32_t (*PPI_FileOpen_t)(int32_t, const char*);
typedef int32_t (*PPI_FileClose_t)(int32_t);
typedef int32_t (*PPI_FileIsOpen_t)(int32_t);
typedef int32_t (*PPI_FileSeek_t)(int32_t, int32_t, const SystemTime*);
typedef int32_t (*PPI_FileReadFrame_t)(int32_t, void*, uint32_t, uint32_t*);
typedef int32_t (*PPI_FilePeekFrame_t)(int32_t, FrameHeader*);
typedef int32_t (*PPI_FileGetRange_t)(int32_t, uint32_t*, uint32_t*);

#ifdef __cplusplus
}

static_assert(sizeof(SystemTime) == 16, "SystemTime is 16 bytes");
static_assert(sizeof(FrameHeader) == PPI_FRAME_HEADER_SIZE, "FrameHeader is 36 bytes");
#else
_Static_assert(sizeof(SystemTime) == 16, "SystemTime is 16 bytes");
_Static_assert(sizeof(FrameHeader) == PPI_FRAME_HEADER_SIZE, "FrameHeader is 36 bytes");
#endif

#endif /* KESTREL_SDK_PPI_H */
