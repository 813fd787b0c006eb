/*
 * Loads Linkwell.dll from the program folder and fills a table of function pointers from its
 * exports by name. The table is complete only when LoadLinkwell returns true; a caller must not
 * use it otherwise.
 */
#include "devices/linkwell/testing/loaded_linkwell.h"

#include <string>

#include "platform/library.h"

namespace linkwell::testing {
namespace {

// The address is cast to the slot's own pointer type, so the declarations in LinkwellApi must
// match the exports: nothing here compares the two.
template <typename T>
bool Bind(platform::HMODULE module, T& slot, const char* name) {
  slot = reinterpret_cast<T>(platform::GetProcAddress(module, name));
  return slot != nullptr;
}

}  // namespace

bool LoadLinkwell(LinkwellApi* api) {
  const platform::HMODULE m =
      platform::LoadLibrary(std::string(RECOLTA_PROGRAM_FOLDER) + "\\Linkwell.dll");
  if (m == nullptr) return false;
  LinkwellApi& a = *api;
  // The chain runs left to right and stops at the first name not found: that slot is then null,
  // and the slots after it keep what they held before the call.
  return Bind(m, a.Init, "Linkwell_Init") && Bind(m, a.DeInit, "Linkwell_DeInit") &&
         Bind(m, a.InitDeviceType, "Linkwell_InitDeviceType") &&
         Bind(m, a.DeInitDeviceType, "Linkwell_DeInitDeviceType") &&
         Bind(m, a.AddDevice, "Linkwell_AddDevice") && Bind(m, a.Login, "Linkwell_Login") &&
         Bind(m, a.GetLastError, "Linkwell_GetLastError") && Bind(m, a.Logout, "Linkwell_Logout") &&
         Bind(m, a.SetPlaybackCallBack, "Linkwell_SetPlaybackCallBack") &&
         Bind(m, a.SearchYMD, "Linkwell_SearchYMD") &&
         Bind(m, a.FindRecFile, "Linkwell_FindRecFile") &&
         Bind(m, a.GetRecFileInfo, "Linkwell_GetRecFileInfo") &&
         Bind(m, a.PlayBackByFileIndex, "Linkwell_PlayBackByFileIndex") &&
         Bind(m, a.PlayBackControl, "Linkwell_PlayBackControl") &&
         Bind(m, a.GetPlaybackStatus, "Linkwell_GetPlaybackStatus") &&
         Bind(m, a.SetPlaybackStatus, "Linkwell_SetPlaybackStatus") &&
         Bind(m, a.GetCurrentFrameRate, "Linkwell_GetCurrentFrameRate") &&
         Bind(m, a.PlayM4_SetDisplayRegion, "Linkwell_PlayM4_SetDisplayRegion") &&
         Bind(m, a.RegisterMsgCallback, "Linkwell_RegisterMsgCallback") &&
         Bind(m, a.MessageProcedure, "Linkwell_MessageProcedure") &&
         Bind(m, a.RegisterPCDVRRightCallBack, "Linkwell_RegisterPCDVRRightCallBack");
}

}  // namespace linkwell::testing
