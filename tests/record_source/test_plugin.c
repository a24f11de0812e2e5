/* A record-source plug-in for the loader tests. Built five times: complete, without PPI_FileGetRange
 * (KESTREL_TEST_MISSING_ENTRY), as the login plug-in (KESTREL_TEST_LOGIN) that needs a login and
 * answers -1, -2, 1 and then 0, as a plug-in whose PPI_Open always fails (KESTREL_TEST_OPEN_FAILS), and
 * as a plug-in linked against libraries of its own folder (KESTREL_TEST_SIBLING). When
 * KESTREL_TEST_PLUGIN_LOG names a file, every call appends a line
 * "<plug-in name> <entry point>" to it, so a test sees calls made even after the library is unloaded. */
#include <ppi.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static void Log(const char* entry) {
    const char* path = getenv("KESTREL_TEST_PLUGIN_LOG");
    FILE* log;
    if (path == NULL || (log = fopen(path, "a")) == NULL) return;
    fprintf(log, "%s %s\n", KESTREL_TEST_PLUGIN_NAME, entry);
    fclose(log);
}

#ifdef KESTREL_TEST_SIBLING
int TestSiblingOuter(void);
int TestSiblingInner(void);
#endif

EXPORT int32_t PPI_Open(const char* parameter) {
    Log("PPI_Open");
#ifdef KESTREL_TEST_SIBLING
    /* Answers through the libraries that lie beside it. */
    if (TestSiblingOuter() != 1 || TestSiblingInner() != 1) return 0;
#endif
#ifdef KESTREL_TEST_OPEN_FAILS
    return 0;
#endif
    return parameter != NULL && strcmp(parameter, "fail") != 0;
}
EXPORT int32_t PPI_Close(void) {
    Log("PPI_Close");
    return 1;
}

#ifdef KESTREL_TEST_LOGIN
static int loginCalls;

EXPORT int32_t PPI_IsNeedLogin(void) { return 1; }
EXPORT int32_t PPI_Login(const char* userName, const char* password) {
    static const int32_t answers[] = {-1, -2, 1, 0};
    (void)userName;
    (void)password;
    int32_t answer = answers[loginCalls < 3 ? loginCalls : 3];
    ++loginCalls;
    Log("PPI_Login");
    return answer;
}
#else
EXPORT int32_t PPI_IsNeedLogin(void) { return 0; }
EXPORT int32_t PPI_Login(const char* userName, const char* password) {
    (void)userName;
    (void)password;
    Log("PPI_Login");
    return 0;
}
#endif

EXPORT const char* PPI_MakeSnapshotFileName(int32_t channel, const SystemTime* time) {
    (void)channel;
    (void)time;
    return "snapshot";
}

EXPORT int32_t PPI_EnumChannel(PpiChannelCallback callback, void* context) {
    callback(context, 1, "CH01", "Camera 1");
    return 1;
}

EXPORT uint32_t PPI_GetMonthRecord(uint16_t year, uint16_t month, uint16_t daysInMonth) {
    (void)year;
    (void)month;
    (void)daysInMonth;
    return 1u << 16;
}

EXPORT int32_t PPI_EnumDayRecord(int32_t channel, uint16_t year, uint16_t month, uint16_t day,
                                 PpiDayRecordCallback callback, void* context) {
    SystemTime begin = {year, month, 0, day, 8, 0, 0, 0};
    SystemTime end = {year, month, 0, day, 8, 1, 0, 0};
    (void)channel;
    callback(context, 2, "/recordings/CH01_080000.mp4", &begin, &end);
    return 1;
}

EXPORT int32_t PPI_FileOpen(int32_t channel, const char* path) {
    (void)channel;
    Log("PPI_File");
    return path != NULL;
}
EXPORT int32_t PPI_FileClose(int32_t channel) {
    (void)channel;
    Log("PPI_File");
    return 1;
}
EXPORT int32_t PPI_FileIsOpen(int32_t channel) {
    (void)channel;
    Log("PPI_File");
    return 1;
}
EXPORT int32_t PPI_FileSeek(int32_t channel, int32_t mode, const SystemTime* time) {
    (void)channel;
    (void)mode;
    (void)time;
    Log("PPI_File");
    return 1;
}
EXPORT int32_t PPI_FileReadFrame(int32_t channel, void* buffer, uint32_t capacity, uint32_t* length) {
    (void)channel;
    (void)buffer;
    (void)capacity;
    Log("PPI_File");
    if (length) *length = PPI_FRAME_HEADER_SIZE;
    return 1;
}
EXPORT int32_t PPI_FilePeekFrame(int32_t channel, FrameHeader* header) {
    (void)channel;
    Log("PPI_File");
    if (header) memset(header, 0, sizeof *header);
    return 1;
}
#ifndef KESTREL_TEST_MISSING_ENTRY
EXPORT int32_t PPI_FileGetRange(int32_t channel, uint32_t* first, uint32_t* last) {
    (void)channel;
    Log("PPI_File");
    if (first) *first = 0;
    if (last) *last = 0;
    return 1;
}
#endif
