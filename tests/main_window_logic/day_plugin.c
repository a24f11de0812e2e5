/* A record-source plug-in whose channels, month mask and day records a test sets through the extra
 * entry points TestDays_*. Day enumeration hands out every record of the channel that begins or ends on
 * the day asked for, with copies of its times, and counts the calls. It may be made slow (a delay before
 * each day's records) to stand for a large day; calls and their counts may come from a worker thread. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <ppi.h>
#include <stddef.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

/* The export tool's tests build a variant that holds more records than its result list's limit. */
#ifndef KESTREL_TEST_DAYS_MAX_RECORDS
#define KESTREL_TEST_DAYS_MAX_RECORDS 64
#endif
enum { kMaxChannels = 40, kMaxRecords = KESTREL_TEST_DAYS_MAX_RECORDS, kTextSize = 320 };

typedef struct Channel {
    uint32_t number;
    char buttonText[kTextSize];
    char tooltipText[kTextSize];
} Channel;

typedef struct Record {
    uint32_t channel;
    uint32_t type;
    char path[kTextSize];
    SystemTime begin;
    SystemTime end;
} Record;

static Channel channels[kMaxChannels];
static int channelCount;
static Record records[kMaxRecords];
static int recordCount;
static uint32_t monthMask;
static int monthCalls; /* these three are used with atomic builtins */
static int dayCalls;
static int insideDay; /* 1 while PPI_EnumDayRecord runs */
static int dayDelayMs;

static void CopyText(char* target, const char* text) {
    strncpy(target, text != NULL ? text : "", kTextSize - 1);
    target[kTextSize - 1] = '\0';
}

EXPORT void TestDays_Reset(void) {
    channelCount = 0;
    recordCount = 0;
    monthMask = 0;
    __atomic_store_n(&monthCalls, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&dayCalls, 0, __ATOMIC_SEQ_CST);
    dayDelayMs = 0;
}

EXPORT void TestDays_AddChannel(uint32_t number, const char* buttonText, const char* tooltipText) {
    if (channelCount == kMaxChannels) return;
    channels[channelCount].number = number;
    CopyText(channels[channelCount].buttonText, buttonText);
    CopyText(channels[channelCount].tooltipText, tooltipText);
    ++channelCount;
}

EXPORT void TestDays_AddRecord(uint32_t channel, uint32_t type, const char* path, const SystemTime* begin,
                               const SystemTime* end) {
    if (recordCount == kMaxRecords) return;
    records[recordCount].channel = channel;
    records[recordCount].type = type;
    CopyText(records[recordCount].path, path);
    records[recordCount].begin = *begin;
    records[recordCount].end = *end;
    ++recordCount;
}

EXPORT void TestDays_SetMonthMask(uint32_t mask) { monthMask = mask; }
EXPORT int TestDays_MonthCalls(void) { return __atomic_load_n(&monthCalls, __ATOMIC_SEQ_CST); }
EXPORT int TestDays_DayCalls(void) { return __atomic_load_n(&dayCalls, __ATOMIC_SEQ_CST); }
/* Each PPI_EnumDayRecord waits this long before it hands out its records. */
EXPORT void TestDays_SetDayDelayMs(int ms) { dayDelayMs = ms; }
EXPORT int TestDays_InsideDay(void) { return __atomic_load_n(&insideDay, __ATOMIC_SEQ_CST); }

EXPORT int32_t PPI_Open(const char* parameter) { return parameter != NULL; }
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
    return "snapshot";
}

EXPORT int32_t PPI_EnumChannel(PpiChannelCallback callback, void* context) {
    for (int i = 0; i < channelCount; ++i)
        if (!callback(context, channels[i].number, channels[i].buttonText, channels[i].tooltipText)) break;
    return channelCount;
}

EXPORT uint32_t PPI_GetMonthRecord(uint16_t year, uint16_t month, uint16_t daysInMonth) {
    (void)year;
    (void)month;
    (void)daysInMonth;
    __atomic_add_fetch(&monthCalls, 1, __ATOMIC_SEQ_CST);
    return monthMask;
}

static int OnDay(const SystemTime* t, uint16_t year, uint16_t month, uint16_t day) {
    return t->year == year && t->month == month && t->day == day;
}

EXPORT int32_t PPI_EnumDayRecord(int32_t channel, uint16_t year, uint16_t month, uint16_t day,
                                 PpiDayRecordCallback callback, void* context) {
    __atomic_add_fetch(&dayCalls, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&insideDay, 1, __ATOMIC_SEQ_CST);
    if (dayDelayMs > 0) {
        struct timespec wait = {dayDelayMs / 1000, (long)(dayDelayMs % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0) {
        }
    }
    for (int i = 0; i < recordCount; ++i) {
        const Record* r = &records[i];
        if (r->channel != (uint32_t)channel) continue;
        if (!OnDay(&r->begin, year, month, day) && !OnDay(&r->end, year, month, day)) continue;
        SystemTime begin = r->begin;
        SystemTime end = r->end;
        if (!callback(context, r->type, r->path, &begin, &end)) break;
    }
    __atomic_store_n(&insideDay, 0, __ATOMIC_SEQ_CST);
    return 1;
}

EXPORT int32_t PPI_FileOpen(int32_t channel, const char* path) {
    (void)channel;
    (void)path;
    return 0;
}
EXPORT int32_t PPI_FileClose(int32_t channel) {
    (void)channel;
    return 1;
}
EXPORT int32_t PPI_FileIsOpen(int32_t channel) {
    (void)channel;
    return 0;
}
EXPORT int32_t PPI_FileSeek(int32_t channel, int32_t mode, const SystemTime* time) {
    (void)channel;
    (void)mode;
    (void)time;
    return 0;
}
EXPORT int32_t PPI_FileReadFrame(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length) {
    (void)channel;
    (void)buffer;
    (void)capacity;
    (void)length;
    return 0;
}
EXPORT int32_t PPI_FilePeekFrame(int32_t channel, FrameHeader* header) {
    (void)channel;
    (void)header;
    return 0;
}
EXPORT int32_t PPI_FileGetRange(int32_t channel, uint32_t* first, uint32_t* last) {
    (void)channel;
    (void)first;
    (void)last;
    return 0;
}
