/* The C interface of the device access library (libLinkwell.so, loaded as
 * "Linkwell.dll"). Every function is exported under its exact name and is
 * bound by name; the PFN_ types are the pointer types the binder uses.
 *
 * Conventions of this library:
 * - Device ids are positive longs; -1 means failure. Playback handles are
 *   positive longs; a negative handle means the playback was refused.
 * - Functions returning int return non-zero on success unless noted.
 * - Callbacks run on threads of the library (one receive thread per logged-in
 *   device); the connection callback runs inside Linkwell_MessageProcedure,
 *   on the thread that calls it. Called from inside the data or right
 *   callback of a device, Linkwell_FindRecFile, Linkwell_SearchYMD and
 *   Linkwell_PlayBackByFileIndex of that device fail at once: their answers
 *   are read by the thread the callback holds.
 * - A recorder that leaves a request unanswered for 10 s is taken for gone:
 *   the connection is closed and, once logged in, reported offline.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>

#include "platform/win_types.h"
#else
#include <stddef.h>
#endif

#if defined(__GNUC__)
#define LINKWELL_API __attribute__((visibility("default")))
#else
#define LINKWELL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The notification the library posts when a logged-in device's connection
 * is lost (WM_USER + 150). wParam = device id, lParam = state (0 offline). */
enum { WM_LINKWELL_NOTIFY = 0x496 };

/* Device types accepted by Linkwell_InitDeviceType and DeviceAddRecord. */
#define LINKWELL_PCDVR_DEVICE 0
#define LINKWELL_HIK_DEVICE 1
#define LINKWELL_QX5000_DEVICE 2
#define LINKWELL_DX_DEVICE 3
#define LINKWELL_DH_DEVICE 4
/* Recorders speaking ONVIF Profile G: address and port of the device service
 * ("https://host" or port 443 for HTTPS). */
#define LINKWELL_ONVIF_DEVICE 5

/* Linkwell_FindRecFile: every record type. */
#define LINKWELL_ALL_RECORD_TYPES 255
/* Linkwell_PlayBackControl: stop the playback and forget the handle. */
#define LINKWELL_PLAYBACK_STOP (-1)
/* Linkwell_GetPlaybackStatus: what = percent done. */
#define LINKWELL_STATUS_PERCENT 1

/* Linkwell_GetLastError: why the last login failed. */
#define LINKWELL_LOGIN_OK 0
#define LINKWELL_LOGIN_REFUSED 1     /* user or password refused */
#define LINKWELL_LOGIN_UNREACHABLE 2 /* no connection to the address */
#define LINKWELL_LOGIN_TIMED_OUT 3   /* connected, but no answer in time */
#define LINKWELL_LOGIN_CLOSED 4      /* the recorder closed the connection */
/* the recorder showed another key than the one pinned for the device on its
 * first login (RecorderKeys.ini in the program folder) */
#define LINKWELL_LOGIN_WRONG_RECORDER 5
/* the recorder asked for more password hashing than the library allows */
#define LINKWELL_LOGIN_COST_REFUSED 6
/* ONVIF: the recorder's HTTPS certificate is not trusted */
#define LINKWELL_LOGIN_TLS_REFUSED 7
/* ONVIF: an answer that is not what ONVIF asks, or a service missing */
#define LINKWELL_LOGIN_BAD_REPLY 8

#define LINKWELL_MAX_CHANNELS 64
/* No recording holds more than this per second of its length: a playback
 * whose recorder claims more for its range (seconds startOffset..endOffset)
 * is refused. */
#define LINKWELL_MAX_BYTES_PER_SECOND 16777216ULL
#define LINKWELL_CHANNEL_NAME_SIZE 32

#ifdef __cplusplus
typedef platform::SYSTEMTIME LinkwellSystemTime;
#else
/* The 16-byte SYSTEMTIME record. */
typedef struct LinkwellSystemTime {
  unsigned short wYear;
  unsigned short wMonth;
  unsigned short wDayOfWeek;
  unsigned short wDay;
  unsigned short wHour;
  unsigned short wMinute;
  unsigned short wSecond;
  unsigned short wMilliseconds;
} LinkwellSystemTime;
#endif

/* 208 bytes: one device to register. Strings are NUL-terminated. */
typedef struct DeviceAddRecord {
  char szName[40];
  char szAddress[40];
  char szUser[40];
  char szPassword[40];
  unsigned short wPort;
  unsigned short wDeviceType;
  unsigned short wUseDns;
  char szDnsAddress[40];
  unsigned short wDnsPort;
} DeviceAddRecord;

/* 40 bytes: one record file. Start and end carry the day of the week. */
typedef struct RecFileInfo {
  unsigned short wRecordType;
  LinkwellSystemTime stStart;
  LinkwellSystemTime stEnd;
  unsigned char reserved[6];
} RecFileInfo;

/* The device-information block that Linkwell_Login fills: it starts at the
 * channel count of the engine's 6004-byte server record (offset 858) and runs
 * to the record's end, 5146 bytes. This library fills the channel count and
 * names (a name the recorder does not give stays empty) and zeroes the rest:
 * it reports no alarm inputs (wAlarmInCount) nor outputs (wAlarmOutCount). */
typedef struct LinkwellDeviceInfo {
  unsigned short wChannelCount;
  char szChannelName[LINKWELL_MAX_CHANNELS][LINKWELL_CHANNEL_NAME_SIZE];
  unsigned short wAlarmInCount;
  unsigned char alarmIn[1024];
  unsigned short wAlarmOutCount;
  unsigned char rest[2068];
} LinkwellDeviceInfo;

/* Connection state: p1 is always NULL, id the device, state 0 = offline. */
typedef void (*LinkwellConnectionCallback)(void* p1, long id, int state);
/* Backup right of a PCDVR_DEVICE after its login: p1 is the user pointer of
 * Linkwell_RegisterPCDVRRightCallBack, right > 0 allowed, 0 not allowed,
 * negative unknown; p4 is always NULL. */
typedef void (*LinkwellRightCallback)(void* p1, long id, int right, void* p4);
/* Playback data: p1 is the playback handle, then the block and its size,
 * p4 is always 0, user the pointer given to Linkwell_SetPlaybackCallBack.
 * The block is valid only during the call. */
typedef void (*LinkwellDataCallback)(long p1, const unsigned char* data, unsigned int size, long p4,
                                     void* user);

/* Library start and end. DeInit logs every device out and forgets it. */
LINKWELL_API int Linkwell_Init(void);
LINKWELL_API int Linkwell_DeInit(void);
/* Enables one device type (0..5); devices of a type not enabled cannot be
 * added. */
LINKWELL_API int Linkwell_InitDeviceType(int deviceType);
LINKWELL_API int Linkwell_DeInitDeviceType(int deviceType);

/* Registers a device; returns its id, or -1 (library not initialised, type
 * not enabled, empty address). Does not connect. */
LINKWELL_API long Linkwell_AddDevice(DeviceAddRecord record);
/* Logs out first (see Linkwell_Logout), then connects, authenticates and
 * fills deviceInfo (a LinkwellDeviceInfo, 5146 bytes). Returns non-zero
 * when logged in. For a PCDVR_DEVICE the right callback follows later on a
 * library thread; Login never waits for it. */
LINKWELL_API int Linkwell_Login(long id, void* deviceInfo);
/* Why the device's last Linkwell_Login failed: one of LINKWELL_LOGIN_*, 0
 * after a successful login or before the first. A NUL-terminated text of
 * the reason goes to text (when not NULL, at most size bytes); while logged
 * in (0), the text tells what went wrong in the device's last stopped
 * playback or what it lost (ONVIF: "3 RTP packets lost"), empty when
 * nothing did. An unknown id returns -1. */
LINKWELL_API int Linkwell_GetLastError(long id, char* text, int size);
/* Closes the connection without an offline notification; stops its
 * playbacks. Once this returns no callback of the device is running (unless
 * called from inside one). Returns non-zero when the device exists. */
LINKWELL_API int Linkwell_Logout(long id);
/* Sets (or, with a null callback, clears) the data callback of a device;
 * p4 and p5 must be 0. Once this returns, a replaced callback is not running
 * and will not be called again. */
LINKWELL_API int Linkwell_SetPlaybackCallBack(long id, LinkwellDataCallback callback, void* user,
                                              long p4, long p5);

/* The days of a month that hold recordings of a channel: bit d-1 of *dayMask
 * is set when day d does. month gives year and month. */
LINKWELL_API int Linkwell_SearchYMD(long id, int channel, LinkwellSystemTime month,
                                    unsigned int* dayMask);
/* Searches the record files of a channel (0-based) that overlap [from, to]
 * with the given record type (255 = all). Returns the number found and
 * stores it in *count. A search that failed (unknown device, bad argument,
 * no connection, no answer) returns -1 and stores 0, so that it is told
 * apart from a search that found nothing. The result is kept for
 * Linkwell_GetRecFileInfo and Linkwell_PlayBackByFileIndex. */
LINKWELL_API int Linkwell_FindRecFile(long id, int channel, int recordType, LinkwellSystemTime from,
                                      LinkwellSystemTime to, int* count);
/* Record file `index` of the last search of that channel. */
LINKWELL_API int Linkwell_GetRecFileInfo(long id, int channel, int index, RecFileInfo* info);

/* Plays record file `index` of the last search of the channel from second
 * startOffset to second endOffset of the file; data goes to the device's
 * data callback. p6 must be 0; slot is the caller's server slot (0..15),
 * kept for its own bookkeeping. Returns a handle, negative on failure, also
 * when the recorder claims more than LINKWELL_MAX_BYTES_PER_SECOND for each
 * second of the range. */
LINKWELL_API long Linkwell_PlayBackByFileIndex(long id, int channel, int index, int startOffset,
                                               int endOffset, int p6, unsigned short slot);
/* command -1 stops the playback: no data for it is delivered once this
 * returns (unless called from inside the data callback). Other commands are
 * not supported and return 0. */
LINKWELL_API int Linkwell_PlayBackControl(long handle, int command);
/* what 1: *value = percent done 0..100, 100 once the whole range was handed
 * to the data callback; negative when the recorder reported an error or the
 * connection was lost. Returns *value (-1 for an unknown handle or what). */
LINKWELL_API int Linkwell_GetPlaybackStatus(long handle, int what, int* value, int p4);
/* No playback status is settable in this library: returns 0. */
LINKWELL_API int Linkwell_SetPlaybackStatus(long handle, int what, int value, int p4);
/* The library carries recorded bytes, not decoded frames: returns 0. */
LINKWELL_API int Linkwell_GetCurrentFrameRate(long handle);
/* The library does not draw: returns 0. */
LINKWELL_API int Linkwell_PlayM4_SetDisplayRegion(long handle, int region, void* rect,
                                                  uintptr_t window, int enable);

/* Registers the window that receives `message` (0x496) when a logged-in
 * device goes offline, and the connection callback that
 * Linkwell_MessageProcedure calls. Returns 0 for a null window or callback. */
LINKWELL_API int Linkwell_RegisterMsgCallback(uintptr_t window, unsigned int message,
                                              LinkwellConnectionCallback callback);
/* Called with a posted notification: calls the connection callback with
 * (NULL, wParam, lParam). Returns 0 when the message is not the registered
 * one or no callback is registered. */
LINKWELL_API int Linkwell_MessageProcedure(uintptr_t window, unsigned int message, uintptr_t wParam,
                                           intptr_t lParam);
/* Registers the backup-right callback of PCDVR_DEVICE logins. Returns 1. */
LINKWELL_API int Linkwell_RegisterPCDVRRightCallBack(LinkwellRightCallback callback, void* user);

typedef int (*PFN_Linkwell_Init)(void);
typedef int (*PFN_Linkwell_DeInit)(void);
typedef int (*PFN_Linkwell_InitDeviceType)(int);
typedef int (*PFN_Linkwell_DeInitDeviceType)(int);
typedef long (*PFN_Linkwell_AddDevice)(DeviceAddRecord);
typedef int (*PFN_Linkwell_Login)(long, void*);
typedef int (*PFN_Linkwell_GetLastError)(long, char*, int);
typedef int (*PFN_Linkwell_Logout)(long);
typedef int (*PFN_Linkwell_SetPlaybackCallBack)(long, LinkwellDataCallback, void*, long, long);
typedef int (*PFN_Linkwell_SearchYMD)(long, int, LinkwellSystemTime, unsigned int*);
typedef int (*PFN_Linkwell_FindRecFile)(long, int, int, LinkwellSystemTime, LinkwellSystemTime,
                                        int*);
typedef int (*PFN_Linkwell_GetRecFileInfo)(long, int, int, RecFileInfo*);
typedef long (*PFN_Linkwell_PlayBackByFileIndex)(long, int, int, int, int, int, unsigned short);
typedef int (*PFN_Linkwell_PlayBackControl)(long, int);
typedef int (*PFN_Linkwell_GetPlaybackStatus)(long, int, int*, int);
typedef int (*PFN_Linkwell_SetPlaybackStatus)(long, int, int, int);
typedef int (*PFN_Linkwell_GetCurrentFrameRate)(long);
typedef int (*PFN_Linkwell_PlayM4_SetDisplayRegion)(long, int, void*, uintptr_t, int);
typedef int (*PFN_Linkwell_RegisterMsgCallback)(uintptr_t, unsigned int,
                                                LinkwellConnectionCallback);
typedef int (*PFN_Linkwell_MessageProcedure)(uintptr_t, unsigned int, uintptr_t, intptr_t);
typedef int (*PFN_Linkwell_RegisterPCDVRRightCallBack)(LinkwellRightCallback, void*);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(LinkwellSystemTime) == 16);
static_assert(sizeof(DeviceAddRecord) == 208);
static_assert(offsetof(DeviceAddRecord, szName) == 0);
static_assert(offsetof(DeviceAddRecord, szAddress) == 40);
static_assert(offsetof(DeviceAddRecord, szUser) == 80);
static_assert(offsetof(DeviceAddRecord, szPassword) == 120);
static_assert(offsetof(DeviceAddRecord, wPort) == 160);
static_assert(offsetof(DeviceAddRecord, wDeviceType) == 162);
static_assert(offsetof(DeviceAddRecord, wUseDns) == 164);
static_assert(offsetof(DeviceAddRecord, szDnsAddress) == 166);
static_assert(offsetof(DeviceAddRecord, wDnsPort) == 206);
static_assert(sizeof(RecFileInfo) == 40);
static_assert(offsetof(RecFileInfo, wRecordType) == 0);
static_assert(offsetof(RecFileInfo, stStart) == 2);
static_assert(offsetof(RecFileInfo, stEnd) == 18);
static_assert(offsetof(RecFileInfo, reserved) == 34);
static_assert(sizeof(LinkwellDeviceInfo) == 6004 - 858);
static_assert(offsetof(LinkwellDeviceInfo, szChannelName) == 2);
static_assert(offsetof(LinkwellDeviceInfo, wAlarmInCount) == 2050);
static_assert(offsetof(LinkwellDeviceInfo, alarmIn) == 2052);
static_assert(offsetof(LinkwellDeviceInfo, wAlarmOutCount) == 3076);
static_assert(offsetof(LinkwellDeviceInfo, rest) == 3078);
#else
_Static_assert(sizeof(LinkwellSystemTime) == 16, "SYSTEMTIME");
_Static_assert(sizeof(DeviceAddRecord) == 208, "DeviceAddRecord");
_Static_assert(offsetof(DeviceAddRecord, wDnsPort) == 206, "DeviceAddRecord");
_Static_assert(sizeof(RecFileInfo) == 40, "RecFileInfo");
_Static_assert(offsetof(RecFileInfo, stEnd) == 18, "RecFileInfo");
_Static_assert(sizeof(LinkwellDeviceInfo) == 5146, "LinkwellDeviceInfo");
#endif
