/* A device library that lacks one function, for the binding test. Its
 * functions are never called: binding fails before the first call. */
#define EXPORT __attribute__((visibility("default")))

#define DEFINE(name)      \
  EXPORT int name(void) { \
    return 0;             \
  }

DEFINE(Linkwell_Init)
DEFINE(Linkwell_DeInit)
DEFINE(Linkwell_InitDeviceType)
DEFINE(Linkwell_DeInitDeviceType)
DEFINE(Linkwell_AddDevice)
DEFINE(Linkwell_Login)
DEFINE(Linkwell_Logout)
DEFINE(Linkwell_SetPlaybackCallBack)
#ifndef WITHOUT_SEARCH_YMD
DEFINE(Linkwell_SearchYMD)
#endif
DEFINE(Linkwell_FindRecFile)
DEFINE(Linkwell_GetRecFileInfo)
DEFINE(Linkwell_PlayBackByFileIndex)
DEFINE(Linkwell_PlayBackControl)
DEFINE(Linkwell_GetPlaybackStatus)
DEFINE(Linkwell_SetPlaybackStatus)
DEFINE(Linkwell_GetCurrentFrameRate)
DEFINE(Linkwell_PlayM4_SetDisplayRegion)
DEFINE(Linkwell_RegisterMsgCallback)
DEFINE(Linkwell_MessageProcedure)
#ifndef WITHOUT_RIGHT_CALLBACK
DEFINE(Linkwell_RegisterPCDVRRightCallBack)
#endif
