// The device library as the engine meets it: libLinkwell.so loaded at run
// time from the program folder, its C functions bound by name.
#pragma once

#include "devices/linkwell/linkwell_api.h"

namespace linkwell::testing {

struct LinkwellApi {
  PFN_Linkwell_Init Init;
  PFN_Linkwell_DeInit DeInit;
  PFN_Linkwell_InitDeviceType InitDeviceType;
  PFN_Linkwell_DeInitDeviceType DeInitDeviceType;
  PFN_Linkwell_AddDevice AddDevice;
  PFN_Linkwell_Login Login;
  PFN_Linkwell_GetLastError GetLastError;
  PFN_Linkwell_Logout Logout;
  PFN_Linkwell_SetPlaybackCallBack SetPlaybackCallBack;
  PFN_Linkwell_SearchYMD SearchYMD;
  PFN_Linkwell_FindRecFile FindRecFile;
  PFN_Linkwell_GetRecFileInfo GetRecFileInfo;
  PFN_Linkwell_PlayBackByFileIndex PlayBackByFileIndex;
  PFN_Linkwell_PlayBackControl PlayBackControl;
  PFN_Linkwell_GetPlaybackStatus GetPlaybackStatus;
  PFN_Linkwell_SetPlaybackStatus SetPlaybackStatus;
  PFN_Linkwell_GetCurrentFrameRate GetCurrentFrameRate;
  PFN_Linkwell_PlayM4_SetDisplayRegion PlayM4_SetDisplayRegion;
  PFN_Linkwell_RegisterMsgCallback RegisterMsgCallback;
  PFN_Linkwell_MessageProcedure MessageProcedure;
  PFN_Linkwell_RegisterPCDVRRightCallBack RegisterPCDVRRightCallBack;
};

// Loads the library and binds every function; false when the library or any
// of its functions is missing.
bool LoadLinkwell(LinkwellApi* api);

}  // namespace linkwell::testing
