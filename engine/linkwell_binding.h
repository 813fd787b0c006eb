// The functions of the device access library, bound by name.
#pragma once

#include "devices/linkwell/linkwell_api.h"
#include "engine/engine_log.h"
#include "platform/library.h"

namespace engine {

struct LinkwellFunctions {
  PFN_Linkwell_Init Linkwell_Init = nullptr;
  PFN_Linkwell_DeInit Linkwell_DeInit = nullptr;
  PFN_Linkwell_InitDeviceType Linkwell_InitDeviceType = nullptr;
  PFN_Linkwell_DeInitDeviceType Linkwell_DeInitDeviceType = nullptr;
  PFN_Linkwell_AddDevice Linkwell_AddDevice = nullptr;
  PFN_Linkwell_Login Linkwell_Login = nullptr;
  PFN_Linkwell_Logout Linkwell_Logout = nullptr;
  PFN_Linkwell_SetPlaybackCallBack Linkwell_SetPlaybackCallBack = nullptr;
  PFN_Linkwell_SearchYMD Linkwell_SearchYMD = nullptr;
  PFN_Linkwell_FindRecFile Linkwell_FindRecFile = nullptr;
  PFN_Linkwell_GetRecFileInfo Linkwell_GetRecFileInfo = nullptr;
  PFN_Linkwell_PlayBackByFileIndex Linkwell_PlayBackByFileIndex = nullptr;
  PFN_Linkwell_PlayBackControl Linkwell_PlayBackControl = nullptr;
  PFN_Linkwell_GetPlaybackStatus Linkwell_GetPlaybackStatus = nullptr;
  PFN_Linkwell_SetPlaybackStatus Linkwell_SetPlaybackStatus = nullptr;
  PFN_Linkwell_GetCurrentFrameRate Linkwell_GetCurrentFrameRate = nullptr;
  PFN_Linkwell_PlayM4_SetDisplayRegion Linkwell_PlayM4_SetDisplayRegion = nullptr;
  PFN_Linkwell_RegisterMsgCallback Linkwell_RegisterMsgCallback = nullptr;
  PFN_Linkwell_MessageProcedure Linkwell_MessageProcedure = nullptr;
  PFN_Linkwell_RegisterPCDVRRightCallBack Linkwell_RegisterPCDVRRightCallBack = nullptr;
  // Optional: libraries without it give no reason for a failed login.
  PFN_Linkwell_GetLastError Linkwell_GetLastError = nullptr;
};

// Binds every function in the order of the contract. At the first missing
// name: logs "Error: Not found <name> in Linkwell.dll!", clears the table and
// returns false. The optional ones are bound when present, without a log.
bool BindLinkwellFunctions(platform::HMODULE module, LinkwellFunctions* functions,
                           const EngineLog& log);

}  // namespace engine
