// The C functions of a player library that Revue calls, as function types.
// Every library exports them with its own prefix (PlayM4_OpenFile,
// PLAY_OpenFile, NVPlayM4_OpenFile, MP4Play_OpenFile, ...). A port is a
// playback channel number; a display window is a platform HWND.
#pragma once

#include "platform/win_types.h"

namespace players {

using platform::BOOL;
using platform::DWORD;
using platform::HWND;
using platform::LONG;

extern "C" {
using OpenFileFn = BOOL (*)(LONG port, const char* path);
using CloseFileFn = BOOL (*)(LONG port);
using PlayFn = BOOL (*)(LONG port, HWND display);
using StopFn = BOOL (*)(LONG port);
using PauseFn = BOOL (*)(LONG port, DWORD pause);  // 1 pause, 0 resume
using FastFn = BOOL (*)(LONG port);
using SlowFn = BOOL (*)(LONG port);
using OneByOneFn = BOOL (*)(LONG port);
using OneByOneBackFn = BOOL (*)(LONG port);  // PLAY_BackOne in dhplay
using StopSoundFn = BOOL (*)();
using GetFileTimeFn = DWORD (*)(LONG port);      // seconds
using GetPlayedTimeExFn = DWORD (*)(LONG port);  // milliseconds
using SetPlayedTimeExFn = BOOL (*)(LONG port, DWORD milliseconds);
using GetPlayPosFn = float (*)(LONG port);  // 0 ... 1
}

// Where the stream starts in a file: a header of this many bytes holds the
// format mark that chose the library (see players/README.md).
constexpr long kStreamHeaderBytes = 64;

}  // namespace players
