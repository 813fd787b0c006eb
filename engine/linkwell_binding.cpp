/*
 * Fills a table of function pointers from an already loaded library, looking up one exported name
 * at a time. On return the required entries are either all set or all null again, so a caller
 * tests the returned flag for them and the optional pointer by itself.
 */
#include "engine/linkwell_binding.h"

namespace engine {

namespace {

// The slot is written even when the lookup fails, and then holds null.
template <typename Fn>
bool Bind(platform::HMODULE module, const char* name, const char* loggedName, Fn* slot,
          const EngineLog& log) {
  *slot = reinterpret_cast<Fn>(platform::GetProcAddress(module, name));
  if (*slot) return true;
  log.System(LOG_ERROR, "Error: Not found %s in Linkwell.dll!", loggedName);
  return false;
}

}  // namespace

bool BindLinkwellFunctions(platform::HMODULE module, LinkwellFunctions* f, const EngineLog& log) {
#define LINKWELL_BIND(name) Bind(module, #name, #name, &f->name, log)
  // The && chain stops at the first name that fails, so one call logs at most one missing
  // function.
  const bool bound =
      LINKWELL_BIND(Linkwell_Init) && LINKWELL_BIND(Linkwell_DeInit) &&
      LINKWELL_BIND(Linkwell_InitDeviceType) && LINKWELL_BIND(Linkwell_DeInitDeviceType) &&
      LINKWELL_BIND(Linkwell_AddDevice) && LINKWELL_BIND(Linkwell_Login) &&
      LINKWELL_BIND(Linkwell_Logout) && LINKWELL_BIND(Linkwell_SetPlaybackCallBack) &&
      LINKWELL_BIND(Linkwell_SearchYMD) && LINKWELL_BIND(Linkwell_FindRecFile) &&
      LINKWELL_BIND(Linkwell_GetRecFileInfo) && LINKWELL_BIND(Linkwell_PlayBackByFileIndex) &&
      LINKWELL_BIND(Linkwell_PlayBackControl) && LINKWELL_BIND(Linkwell_GetPlaybackStatus) &&
      LINKWELL_BIND(Linkwell_SetPlaybackStatus) && LINKWELL_BIND(Linkwell_GetCurrentFrameRate) &&
      LINKWELL_BIND(Linkwell_PlayM4_SetDisplayRegion) &&
      LINKWELL_BIND(Linkwell_RegisterMsgCallback) && LINKWELL_BIND(Linkwell_MessageProcedure) &&
      // The system's log text of this one has a doubled underscore.
      Bind(module, "Linkwell_RegisterPCDVRRightCallBack", "Linkwell__RegisterPCDVRRightCallBack",
           &f->Linkwell_RegisterPCDVRRightCallBack, log);
#undef LINKWELL_BIND
  // Entries bound before the missing one are still set here; resetting the whole table keeps a
  // half-filled one from being used.
  if (!bound) {
    *f = LinkwellFunctions{};
    return false;
  }
  // Looked up outside Bind, so its absence neither logs an error nor fails the binding.
  f->Linkwell_GetLastError = reinterpret_cast<PFN_Linkwell_GetLastError>(
      platform::GetProcAddress(module, "Linkwell_GetLastError"));
  return bound;
}

}  // namespace engine
