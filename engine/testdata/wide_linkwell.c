/* A device library whose every device reports 200 channels at login and no
 * record files, for the engine's check of the channel count; with
 * FIVE_DEVICE_TYPES it knows only the device types 0 to 4. */
#include <stdint.h>

/* Keeps the functions visible to a lookup by name even when the library is built with hidden
   symbols. */
#define EXPORT __attribute__((visibility("default")))

/* Passed by value, so its size is part of the call and must agree with the caller's. */
typedef struct SystemTime {
  unsigned short fields[8];
} SystemTime;

EXPORT int Linkwell_Init(void) {
  return 1;
}
EXPORT int Linkwell_DeInit(void) {
  return 1;
}
#ifdef FIVE_DEVICE_TYPES
/* Type 5 is refused here but accepted by the other variant; negative types are refused by both.
   The argument is evaluated twice, so it should have no side effects. */
#define KNOWN_TYPE(type) ((type) >= 0 && (type) <= 4)
#else
#define KNOWN_TYPE(type) ((type) >= 0)
#endif
EXPORT int Linkwell_InitDeviceType(int type) {
  return KNOWN_TYPE(type);
}
EXPORT int Linkwell_DeInitDeviceType(int type) {
  return KNOWN_TYPE(type);
}
/* Also passed by value: all 208 bytes must match the caller's layout. */
typedef struct DeviceRecord {
  char bytes[208];
} DeviceRecord;

/* A record with a nonzero byte at offset 40 gets id 1, the only id the calls that check it accept;
   otherwise the result is -1. */
EXPORT long Linkwell_AddDevice(DeviceRecord record) {
  return record.bytes[40] ? 1 : -1;
}
EXPORT int Linkwell_Login(long id, void* info) {
  /* 200 channels, little-endian, at the start of the information block. */
  unsigned char* out = info;
  /* Low byte first: 200 + 0 * 256 = 200. Both bytes are written before the id is checked, so info
     must have room for them even when the login is refused. */
  out[0] = 200;
  out[1] = 0;
  return id == 1;
}
EXPORT int Linkwell_Logout(long id) {
  return id == 1;
}
EXPORT int Linkwell_SetPlaybackCallBack(long id, void* callback, void* user, long p4, long p5) {
  (void)callback;
  (void)user;
  /* Refuses a caller that passes anything but zero in the last two arguments. */
  return id == 1 && p4 == 0 && p5 == 0;
}
EXPORT int Linkwell_SearchYMD(long id, int channel, SystemTime month, unsigned int* days) {
  (void)id;
  (void)channel;
  (void)month;
  *days = 0;
  /* An empty month is a success with no days set, not a failure. */
  return 1;
}
EXPORT int Linkwell_FindRecFile(long id, int channel, int type, SystemTime from, SystemTime to,
                                int* count) {
  (void)channel;
  (void)type;
  (void)from;
  (void)to;
  *count = 0;
  /* Success is 0 here, unlike the calls that return 1. The count is set to 0 for an unknown id
     too. */
  return id == 1 ? 0 : -1;
}
EXPORT int Linkwell_GetRecFileInfo(long id, int channel, int index, void* info) {
  (void)id;
  (void)channel;
  (void)index;
  (void)info;
  return 0;
}
EXPORT long Linkwell_PlayBackByFileIndex(long id, int channel, int index, int from, int to, int p6,
                                         unsigned short slot) {
  (void)id;
  (void)channel;
  (void)index;
  (void)from;
  (void)to;
  (void)p6;
  (void)slot;
  /* No files are ever found, so no index can be played and no handle is given out. */
  return -1;
}
EXPORT int Linkwell_PlayBackControl(long handle, int command) {
  (void)handle;
  (void)command;
  return 0;
}
EXPORT int Linkwell_GetPlaybackStatus(long handle, int what, int* value, int p4) {
  (void)handle;
  (void)what;
  (void)p4;
  *value = -1;
  /* Both the value and the result are -1, so a caller that reads either one sees no status. */
  return -1;
}
EXPORT int Linkwell_SetPlaybackStatus(long handle, int what, int value, int p4) {
  (void)handle;
  (void)what;
  (void)value;
  (void)p4;
  return 0;
}
EXPORT int Linkwell_GetCurrentFrameRate(long handle) {
  (void)handle;
  return 0;
}
EXPORT int Linkwell_PlayM4_SetDisplayRegion(long handle, int region, void* rect, uintptr_t window,
                                            int enable) {
  (void)handle;
  (void)region;
  (void)rect;
  (void)window;
  (void)enable;
  return 0;
}
EXPORT int Linkwell_RegisterMsgCallback(uintptr_t window, unsigned int message, void* callback) {
  (void)message;
  /* Registration succeeds only with both a window and a callback. */
  return window != 0 && callback != 0;
}
EXPORT int Linkwell_MessageProcedure(uintptr_t window, unsigned int message, uintptr_t wParam,
                                     intptr_t lParam) {
  (void)window;
  (void)message;
  (void)wParam;
  (void)lParam;
  return 0;
}
EXPORT int Linkwell_RegisterPCDVRRightCallBack(void* callback, void* user) {
  (void)callback;
  (void)user;
  return 1;
}
