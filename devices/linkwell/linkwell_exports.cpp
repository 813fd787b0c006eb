// The exported C functions: argument checks and the hand-over to the
// library's one registry.
#include <cstdio>

#include "devices/linkwell/device_registry.h"
#include "devices/linkwell/linkwell_api.h"

namespace {

// Maps the library's flat C calls onto one DeviceRegistry, which is built by the first call that
// needs it and shared by the later ones. Yes/no results become 1 or 0, while ids, handles and
// counts come back as the registry's own numbers. A device id from AddDevice goes into the login,
// search and callback calls, and the handle that a playback start returns goes into the status and
// stop calls. Arguments with no use here are either refused when not zero or ignored, and a few
// functions answer a constant 0 without reaching the registry.
linkwell::DeviceRegistry& Registry() {
  static linkwell::DeviceRegistry registry;
  return registry;
}

}  // namespace

extern "C" {

int Linkwell_Init(void) {
  return Registry().Init() ? 1 : 0;
}

int Linkwell_DeInit(void) {
  return Registry().DeInit() ? 1 : 0;
}

int Linkwell_InitDeviceType(int deviceType) {
  return Registry().InitDeviceType(deviceType) ? 1 : 0;
}

int Linkwell_DeInitDeviceType(int deviceType) {
  return Registry().DeInitDeviceType(deviceType) ? 1 : 0;
}

long Linkwell_AddDevice(DeviceAddRecord record) {
  return Registry().AddDevice(record);
}

int Linkwell_Login(long id, void* deviceInfo) {
  return Registry().Login(id, static_cast<LinkwellDeviceInfo*>(deviceInfo)) ? 1 : 0;
}

// The code is returned whether or not there is room for text, so a null buffer or a size of 0 asks
// for the code alone.
int Linkwell_GetLastError(long id, char* text, int size) {
  std::string detail;
  const int error = Registry().LastLoginError(id, &detail);
  if (text != nullptr && size > 0) {
    // Codes without a case below, LINKWELL_LOGIN_OK among them, keep the registry's detail as the
    // text. The pointer may end up in detail or in composed, so both strings are declared outside
    // the switch and live until the copy.
    const char* reason = detail.c_str();
    std::string composed;
    switch (error) {
      case LINKWELL_LOGIN_REFUSED:
        reason = "refused by the recorder (user or password)";
        break;
      case LINKWELL_LOGIN_UNREACHABLE:
        reason = "recorder unreachable";
        break;
      case LINKWELL_LOGIN_TIMED_OUT:
        reason = "timed out waiting for the recorder";
        break;
      case LINKWELL_LOGIN_CLOSED:
        reason = "the recorder closed the connection";
        break;
      case LINKWELL_LOGIN_WRONG_RECORDER:
        // A detail from the registry wins here; the fixed sentence only fills in when there is
        // none.
        if (detail.empty()) reason = "another recorder answered (its key is not the pinned one)";
        break;
      case LINKWELL_LOGIN_COST_REFUSED:
        reason = "the recorder asks for more password hashing than allowed";
        break;
      case LINKWELL_LOGIN_TLS_REFUSED:
        composed = "the recorder's certificate is not trusted (" + detail + ")";
        reason = composed.c_str();
        break;
      case LINKWELL_LOGIN_BAD_REPLY:
        composed = "the recorder's answer is not ONVIF (" + detail + ")";
        reason = composed.c_str();
        break;
      case -1:
        reason = "unknown device";
        break;
    }
    // Cuts the text to size - 1 characters and ends it with a zero: size 8 turns "recorder
    // unreachable" into "recorde". The "%s" keeps a percent sign in the detail from being read as
    // a format.
    std::snprintf(text, static_cast<std::size_t>(size), "%s", reason);
  }
  return error;
}

int Linkwell_Logout(long id) {
  return Registry().Logout(id) ? 1 : 0;
}

int Linkwell_SetPlaybackCallBack(long id, LinkwellDataCallback callback, void* user, long p4,
                                 long p5) {
  // Refused before the registry is reached, so a callback set earlier stays in place.
  if (p4 != 0 || p5 != 0) return 0;
  return Registry().SetDataCallback(id, callback, user) ? 1 : 0;
}

int Linkwell_SearchYMD(long id, int channel, LinkwellSystemTime month, unsigned int* dayMask) {
  return Registry().SearchMonth(id, channel, month, dayMask) ? 1 : 0;
}

int Linkwell_FindRecFile(long id, int channel, int recordType, LinkwellSystemTime from,
                         LinkwellSystemTime to, int* count) {
  const int n = Registry().FindRecFile(id, channel, recordType, from, to);
  // A failed search gives a count of 0 like an empty one, so only the return value tells them
  // apart: -1 from the registry returns -1 and stores 0.
  if (count != nullptr) *count = n < 0 ? 0 : n;
  return n;
}

int Linkwell_GetRecFileInfo(long id, int channel, int index, RecFileInfo* info) {
  return Registry().GetRecFileInfo(id, channel, index, info) ? 1 : 0;
}

long Linkwell_PlayBackByFileIndex(long id, int channel, int index, int startOffset, int endOffset,
                                  int p6, unsigned short slot) {
  (void)slot;  // the caller's own bookkeeping
  if (p6 != 0) return -1;
  return Registry().Play(id, channel, index, startOffset, endOffset);
}

int Linkwell_PlayBackControl(long handle, int command) {
  if (command != LINKWELL_PLAYBACK_STOP) return 0;
  return Registry().StopPlayback(handle) ? 1 : 0;
}

int Linkwell_GetPlaybackStatus(long handle, int what, int* value, int p4) {
  (void)p4;
  // A status other than the percentage reads as -1, and a playback that failed reads as a negative
  // number too.
  const int result = what == LINKWELL_STATUS_PERCENT ? Registry().Percent(handle) : -1;
  if (value != nullptr) *value = result;
  return result;
}

int Linkwell_SetPlaybackStatus(long handle, int what, int value, int p4) {
  (void)handle;
  (void)what;
  (void)value;
  (void)p4;
  return 0;
}

int Linkwell_GetCurrentFrameRate(long handle) {
  (void)handle;
  return 0;
}

int Linkwell_PlayM4_SetDisplayRegion(long handle, int region, void* rect, uintptr_t window,
                                     int enable) {
  (void)handle;
  (void)region;
  (void)rect;
  (void)window;
  (void)enable;
  return 0;
}

int Linkwell_RegisterMsgCallback(uintptr_t window, unsigned int message,
                                 LinkwellConnectionCallback callback) {
  return Registry().RegisterWindow(window, message, callback) ? 1 : 0;
}

int Linkwell_MessageProcedure(uintptr_t window, unsigned int message, uintptr_t wParam,
                              intptr_t lParam) {
  (void)window;
  return Registry().MessageProcedure(message, wParam, lParam) ? 1 : 0;
}

int Linkwell_RegisterPCDVRRightCallBack(LinkwellRightCallback callback, void* user) {
  Registry().RegisterRightCallback(callback, user);
  return 1;
}

}  // extern "C"
