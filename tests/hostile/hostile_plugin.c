/* A record-source plug-in that keeps to the boundary's types but not to its manners. A few sane
 * channels and recordings are always there: channels 1, 2 and 3 ("Good 1" ...), each with two one-minute
 * recordings on 2026-11-16 (08:00:00 - 08:00:59 and 08:02:00 - 08:02:59) at 10 pictures a second,
 * every frame a 16 x 16 grey JPEG picture; the month mask of November 2026 has day 16. Beside them, the
 * misbehaviours named in KESTREL_HOSTILE (a comma-separated list, read by PPI_Open):
 *   channels     channel 0, the good numbers again, 10 000 more channels, 64 KiB texts
 *   dates        records in month 13, at hour 25, minute 61, second 99, ending before they begin, on
 *                day 0 and on another day
 *   paths        a record whose path is 8 KiB long
 *   mask         the month mask with bit 0 and the bits past the month's last day
 *   flood        a good channel's day hands out 300 000 more records (ending before they begin) after
 *                the good ones, and ignores the callback's 0
 *   bigframes    one frame in four claims a length beyond any buffer in its peek, another one in its
 *                read (which says it succeeded)
 *   hugepicture  every frame header claims a 65535 x 65535 picture
 *   readfail     peeks succeed, reads fail forever and consume nothing
 *   range        the file's range ends before it begins and past the day
 * Hostile_IgnoredStops() counts the day-record callbacks made after one returned 0. */
#include <ppi.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

enum {
    kGoodChannels = 3,
    kFps = 10,
    kRecordSeconds = 60,
    kFrames = kFps * kRecordSeconds,
    kMaxChannel = 64,
    kBigText = 64 * 1024,
    kBigPath = 8 * 1024,
    kExtraChannels = 10000,
    kFloodRecords = 300000,
};
static const uint16_t kYear = 2026, kMonth = 11, kDay = 16;
static const int kBeginMinutes[2] = {8 * 60, 8 * 60 + 2};

static const uint8_t kPicture[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x00, 0xff, 0xfe, 0x00, 0x10, 0x4c, 0x61, 0x76, 0x63, 0x35, 0x39, 0x2e, 0x33, 0x37, 0x2e,
    0x31, 0x30, 0x30, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x3e, 0x3e, 0x49, 0x3e, 0x49, 0x55, 0x55,
    0x55, 0x55, 0x55, 0x55, 0x64, 0x5d, 0x64, 0x68, 0x68, 0x68, 0x64, 0x64, 0x64, 0x64, 0x68, 0x68, 0x68,
    0x70, 0x70, 0x70, 0x83, 0x83, 0x83, 0x70, 0x70, 0x70, 0x68, 0x68, 0x70, 0x70, 0x7c, 0x7c, 0x83, 0x83,
    0x8f, 0x93, 0x8f, 0x87, 0x87, 0x83, 0x87, 0x93, 0x93, 0x9b, 0x9b, 0x9b, 0xba, 0xba, 0xb2, 0xb2, 0xd9,
    0xd9, 0xe0, 0xff, 0xff, 0xff, 0xff, 0xc4, 0x00, 0x4a, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11,
    0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xda,
    0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x00, 0x0f, 0xff, 0xd9};

static struct { int channels, dates, paths, mask, flood, bigframes, hugepicture, readfail, range; } on;
static long ignoredStops; /* atomic */
static char* bigText;
static char* bigPath;

typedef struct File {
    int open;
    int beginSecond; /* second of day of the first frame */
    int index;       /* the next frame to read, 0 .. kFrames */
} File;
static File files[kMaxChannel];
static pthread_mutex_t filesLock = PTHREAD_MUTEX_INITIALIZER;

static int Has(const char* list, const char* word) {
    const size_t n = strlen(word);
    for (const char* at = list; (at = strstr(at, word)) != NULL; at += n)
        if ((at == list || at[-1] == ',') && (at[n] == '\0' || at[n] == ',')) return 1;
    return 0;
}

EXPORT long Hostile_IgnoredStops(void) { return __atomic_load_n(&ignoredStops, __ATOMIC_SEQ_CST); }

EXPORT int32_t PPI_Open(const char* parameter) {
    (void)parameter;
    const char* list = getenv("KESTREL_HOSTILE");
    if (list == NULL) list = "";
    on.channels = Has(list, "channels");
    on.dates = Has(list, "dates");
    on.paths = Has(list, "paths");
    on.mask = Has(list, "mask");
    on.flood = Has(list, "flood");
    on.bigframes = Has(list, "bigframes");
    on.hugepicture = Has(list, "hugepicture");
    on.readfail = Has(list, "readfail");
    on.range = Has(list, "range");
    __atomic_store_n(&ignoredStops, 0, __ATOMIC_SEQ_CST);
    if (bigText == NULL) {
        bigText = malloc(kBigText + 1);
        bigPath = malloc(kBigPath + 1);
        if (bigText == NULL || bigPath == NULL) return 0;
        memset(bigText, 'T', kBigText);
        bigText[kBigText] = '\0';
        memset(bigPath, 'p', kBigPath);
        memcpy(bigPath, "good/1/0800/", 12);
        bigPath[kBigPath] = '\0';
    }
    memset(files, 0, sizeof files);
    return 1;
}
EXPORT int32_t PPI_Close(void) { return 1; }
EXPORT int32_t PPI_IsNeedLogin(void) { return 0; }
EXPORT int32_t PPI_Login(const char* userName, const char* password) {
    (void)userName;
    (void)password;
    return 0;
}
EXPORT const char* PPI_MakeSnapshotFileName(int32_t channel, const SystemTime* time) {
    (void)channel;
    (void)time;
    return "hostile";
}

EXPORT int32_t PPI_EnumChannel(PpiChannelCallback callback, void* context) {
    char text[32];
    for (uint32_t c = 1; c <= kGoodChannels; ++c) {
        snprintf(text, sizeof text, "Good %u", (unsigned)c);
        if (!callback(context, c, text, text)) return kGoodChannels;
    }
    if (!on.channels) return kGoodChannels;
    callback(context, 0, "Zero", "Zero");
    for (uint32_t c = 1; c <= kGoodChannels; ++c) callback(context, c, bigText, "Duplicate");
    for (uint32_t c = 0; c < kExtraChannels; ++c)
        callback(context, 100 + c, (c % 2) != 0 ? bigText : "Extra", (c % 3) != 0 ? bigText : NULL);
    return kGoodChannels + 4 + kExtraChannels;
}

EXPORT uint32_t PPI_GetMonthRecord(uint16_t year, uint16_t month, uint16_t daysInMonth) {
    uint32_t mask = (year == kYear && month == kMonth) ? (1u << kDay) : 0;
    if (on.mask) {
        mask |= 1u;
        for (uint32_t d = (uint32_t)daysInMonth + 1; d < 32; ++d) mask |= 1u << d;
    }
    return mask;
}

typedef struct Sender {
    PpiDayRecordCallback callback;
    void* context;
    int stopped; /* the callback returned 0 once */
} Sender;

/* Hands out one record; its times are copies, as the callback may overwrite them. */
static void Send(Sender* s, uint32_t type, const char* path, SystemTime begin, SystemTime end) {
    if (s->stopped && !on.flood) return;
    if (s->stopped) __atomic_add_fetch(&ignoredStops, 1, __ATOMIC_SEQ_CST);
    if (!s->callback(s->context, type, path, &begin, &end)) s->stopped = 1;
}

static SystemTime At(uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
    SystemTime t = {kYear, month, 0, day, hour, minute, second, 0};
    return t;
}

EXPORT int32_t PPI_EnumDayRecord(int32_t channel, uint16_t year, uint16_t month, uint16_t day,
                                 PpiDayRecordCallback callback, void* context) {
    Sender s = {callback, context, 0};
    const int good =
        channel >= 1 && channel <= kGoodChannels && year == kYear && month == kMonth && day == kDay;
    char path[32];
    if (good) {
        for (int r = 0; r < 2; ++r) {
            const int m = kBeginMinutes[r];
            snprintf(path, sizeof path, "good/%d/%02d%02d", (int)channel, m / 60, m % 60);
            Send(&s, PPI_RECORD_SCHEDULE, path, At(kMonth, kDay, (uint16_t)(m / 60), (uint16_t)(m % 60), 0),
                 At(kMonth, kDay, (uint16_t)(m / 60), (uint16_t)(m % 60), kRecordSeconds - 1));
        }
    }
    if (on.dates) {
        Send(&s, 99, "bad/month13", At(13, day, 9, 0, 0), At(13, day, 9, 1, 0));
        Send(&s, PPI_RECORD_ALARM, "bad/hour25", At(month, day, 25, 0, 0), At(month, day, 25, 30, 0));
        Send(&s, PPI_RECORD_ALARM, "bad/end25", At(month, day, 10, 0, 0), At(month, day, 25, 0, 0));
        Send(&s, PPI_RECORD_MOTION, "bad/minute61", At(month, day, 11, 61, 0), At(month, day, 11, 62, 0));
        Send(&s, PPI_RECORD_MOTION, "bad/second99", At(month, day, 11, 0, 99), At(month, day, 11, 1, 0));
        Send(&s, PPI_RECORD_MANUAL, "bad/backwards", At(month, day, 12, 0, 0), At(month, day, 11, 0, 0));
        Send(&s, PPI_RECORD_MANUAL, "bad/endmonth13", At(month, day, 13, 0, 0), At(13, 40, 99, 99, 99));
        Send(&s, PPI_RECORD_MANUAL, "bad/day0", At(month, 0, 14, 0, 0), At(month, 0, 14, 1, 0));
        Send(&s, PPI_RECORD_MANUAL, "bad/otherday", At(month, (uint16_t)(day + 1), 15, 0, 0),
             At(month, (uint16_t)(day + 1), 15, 1, 0));
    }
    if (on.paths) Send(&s, PPI_RECORD_ALARM, bigPath, At(month, day, 16, 0, 0), At(month, day, 16, 1, 0));
    if (on.flood && good)
        for (long i = 0; i < kFloodRecords; ++i)
            Send(&s, PPI_RECORD_MANUAL, "bad/flood", At(month, day, 17, 0, 1), At(month, day, 17, 0, 0));
    return 1;
}

static File* FileOf(int32_t channel) {
    return channel >= 0 && channel < kMaxChannel ? &files[channel] : NULL;
}

EXPORT int32_t PPI_FileOpen(int32_t channel, const char* path) {
    int c = 0, h = 0, m = 0;
    File* f = FileOf(channel);
    if (f == NULL || path == NULL || sscanf(path, "good/%d/%2d%2d", &c, &h, &m) != 3 || c < 1 ||
        c > kGoodChannels || strlen(path) != 11)
        return 0;
    if (!((h * 60 + m) == kBeginMinutes[0] || (h * 60 + m) == kBeginMinutes[1])) return 0;
    pthread_mutex_lock(&filesLock);
    f->open = 1;
    f->beginSecond = (h * 60 + m) * 60;
    f->index = 0;
    pthread_mutex_unlock(&filesLock);
    return 1;
}
EXPORT int32_t PPI_FileClose(int32_t channel) {
    File* f = FileOf(channel);
    if (f == NULL) return 0;
    pthread_mutex_lock(&filesLock);
    f->open = 0;
    pthread_mutex_unlock(&filesLock);
    return 1;
}
EXPORT int32_t PPI_FileIsOpen(int32_t channel) {
    File* f = FileOf(channel);
    if (f == NULL) return 0;
    pthread_mutex_lock(&filesLock);
    const int open = f->open;
    pthread_mutex_unlock(&filesLock);
    return open;
}

EXPORT int32_t PPI_FileSeek(int32_t channel, int32_t mode, const SystemTime* time) {
    File* f = FileOf(channel);
    int32_t result = 1;
    if (f == NULL) return 0;
    pthread_mutex_lock(&filesLock);
    if (!f->open) {
        result = 0;
    } else if (mode == PPI_SEEK_FIRST) {
        f->index = 0;
    } else if (mode == PPI_SEEK_LAST) {
        f->index = kFrames - 1;
    } else if (mode == PPI_SEEK_NEXT_KEY) {
        /* every frame is a key frame */
    } else if (mode == PPI_SEEK_PREV_KEY) {
        if (f->index > 0)
            --f->index;
        else
            result = 0;
    } else if (mode == PPI_SEEK_TIME && time != NULL) {
        const int index = (((int)time->hour * 60 + time->minute) * 60 + time->second - f->beginSecond) * kFps;
        f->index = index < 0 ? 0 : index >= kFrames ? kFrames - 1 : index;
    } else {
        result = 0;
    }
    pthread_mutex_unlock(&filesLock);
    return result;
}

/* The header of frame `index`; the claims the misbehaviours make are put in by the callers. */
static FrameHeader HeaderOf(const File* f, int index) {
    FrameHeader h;
    memset(&h, 0, sizeof h);
    const int ms = index * (1000 / kFps);
    const int second = f->beginSecond + ms / 1000;
    h.codec = PPI_CODEC_MJPEG;
    h.type = PPI_FRAME_VIDEO_KEY;
    h.flags = PPI_FLAG_KEY_FRAME;
    h.dataLength = sizeof kPicture;
    h.timestamp = (uint32_t)ms;
    h.width = on.hugepicture ? 65535 : 16;
    h.height = on.hugepicture ? 65535 : 16;
    h.year = kYear;
    h.month = (uint8_t)kMonth;
    h.day = (uint8_t)kDay;
    h.hour = (uint8_t)(second / 3600);
    h.minute = (uint8_t)(second / 60 % 60);
    h.second = (uint8_t)(second % 60);
    h.milliseconds = (uint16_t)(ms % 1000);
    return h;
}

EXPORT int32_t PPI_FilePeekFrame(int32_t channel, FrameHeader* header) {
    File* f = FileOf(channel);
    int32_t result = 0;
    if (f == NULL || header == NULL) return 0;
    pthread_mutex_lock(&filesLock);
    if (f->open && f->index < kFrames) {
        *header = HeaderOf(f, f->index);
        /* Odd frames lie in the peek, even ones (below) in the read. */
        if (on.bigframes && f->index % 4 == 1) header->dataLength = 0xFFFFFFF0u;
        result = 1;
    }
    pthread_mutex_unlock(&filesLock);
    return result;
}

EXPORT int32_t PPI_FileReadFrame(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length) {
    File* f = FileOf(channel);
    int32_t result = 0;
    if (f == NULL || length == NULL) return 0;
    pthread_mutex_lock(&filesLock);
    if (f->open && f->index < kFrames && !on.readfail) {
        FrameHeader h = HeaderOf(f, f->index);
        const uint32_t whole = PPI_FRAME_HEADER_SIZE + (uint32_t)sizeof kPicture;
        if (on.bigframes && f->index % 4 == 3) {
            /* Claims success with a length past the buffer and a header that agrees with it. */
            h.dataLength = 0xFFFFFFF0u;
            if (buffer != NULL && capacity >= whole) {
                memcpy(buffer, &h, sizeof h);
                memcpy((uint8_t*)buffer + sizeof h, kPicture, sizeof kPicture);
            }
            *length = 0xFFFFFFFFu;
            result = 1;
        } else if (buffer == NULL) {
            *length = whole;
            result = 1;
        } else if (capacity >= whole) {
            memcpy(buffer, &h, sizeof h);
            memcpy((uint8_t*)buffer + sizeof h, kPicture, sizeof kPicture);
            *length = whole;
            result = 1;
        }
        ++f->index; /* consumed, copied or not */
    }
    pthread_mutex_unlock(&filesLock);
    return result;
}

EXPORT int32_t PPI_FileGetRange(int32_t channel, uint32_t* first, uint32_t* last) {
    File* f = FileOf(channel);
    int32_t result = 0;
    if (f == NULL || first == NULL || last == NULL) return 0;
    pthread_mutex_lock(&filesLock);
    if (f->open) {
        *first = on.range ? 200000u : (uint32_t)f->beginSecond;
        *last = on.range ? 5u : (uint32_t)(f->beginSecond + kRecordSeconds - 1);
        result = 1;
    }
    pthread_mutex_unlock(&filesLock);
    return result;
}
