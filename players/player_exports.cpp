// The C functions of one player library. Built once per library, with
// PLAYER_PREFIX naming its prefix (PlayM4_, PLAY_, NVPlayM4_, MP4Play_);
// PLAYER_BACK_ONE adds the frame-back function under the name BackOne.
#include <array>
#include <type_traits>

#include "platform/paths.h"
#include "players/player_api.h"
#include "players/port_player.h"

#ifndef PLAYER_PREFIX
#error "PLAYER_PREFIX names the export prefix"
#endif

// Two levels are needed because ## pastes its operands unexpanded; the outer macro expands
// PLAYER_PREFIX first. With the prefix PLAY_, PLAYER_NAME(OpenFile) becomes PLAY_OpenFile.
#define PLAYER_CAT2(a, b) a##b
#define PLAYER_CAT(a, b) PLAYER_CAT2(a, b)
#define PLAYER_NAME(name) PLAYER_CAT(PLAYER_PREFIX, name)
// C linkage keeps the plain name, so a lookup by string finds it; default visibility exports it
// even from a build that hides symbols.
#define PLAYER_API extern "C" __attribute__((visibility("default")))

namespace {

using namespace players;

constexpr LONG kPorts = 32;

// The players are built on the first call and live as long as the library, so a port keeps its
// state between calls. Ports 0 to 31 are valid; any other gives null, which each export turns into
// 0.
PortPlayer* Port(LONG port) {
  static std::array<PortPlayer, kPorts> ports;
  if (port < 0 || port >= kPorts) return nullptr;
  return &ports[static_cast<std::size_t>(port)];
}

}  // namespace

// Both null tests come before MapPath and short-circuit, so neither a bad port nor a null path
// gets that far.
PLAYER_API BOOL PLAYER_NAME(OpenFile)(LONG port, const char* path) {
  PortPlayer* p = Port(port);
  return p != nullptr && path != nullptr &&
         p->OpenFile(platform::MapPath(path), kStreamHeaderBytes);
}

PLAYER_API BOOL PLAYER_NAME(CloseFile)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->CloseFile();
}

PLAYER_API BOOL PLAYER_NAME(Play)(LONG port, HWND display) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->Play(display);
}

PLAYER_API BOOL PLAYER_NAME(Stop)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->Stop();
}

// Any nonzero value pauses, not just 1.
PLAYER_API BOOL PLAYER_NAME(Pause)(LONG port, DWORD pause) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->Pause(pause != 0);
}

PLAYER_API BOOL PLAYER_NAME(Fast)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->Fast();
}

PLAYER_API BOOL PLAYER_NAME(Slow)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->Slow();
}

PLAYER_API BOOL PLAYER_NAME(OneByOne)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->OneByOne();
}

PLAYER_API BOOL PLAYER_NAME(OneByOneBack)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->OneByOneBack();
}

#ifdef PLAYER_BACK_ONE
// A second name for the same step, in the build that defines PLAYER_BACK_ONE.
PLAYER_API BOOL PLAYER_NAME(BackOne)(LONG port) {
  return PLAYER_NAME(OneByOneBack)(port);
}
#endif

// These libraries decode video only: there is no sound to stop.
PLAYER_API BOOL PLAYER_NAME(StopSound)() {
  return 1;
}

// A bad port reads as 0, the same as a port with no open file.
PLAYER_API DWORD PLAYER_NAME(GetFileTime)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr ? p->FileTimeSeconds() : 0;
}

PLAYER_API DWORD PLAYER_NAME(GetPlayedTimeEx)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr ? p->PlayedTimeMs() : 0;
}

PLAYER_API BOOL PLAYER_NAME(SetPlayedTimeEx)(LONG port, DWORD milliseconds) {
  PortPlayer* p = Port(port);
  return p != nullptr && p->SetPlayedTime(milliseconds);
}

PLAYER_API float PLAYER_NAME(GetPlayPos)(LONG port) {
  PortPlayer* p = Port(port);
  return p != nullptr ? p->PlayPos() : 0.0f;
}

// The exports match the types Revue binds them with.
static_assert(std::is_same_v<decltype(&PLAYER_NAME(OpenFile)), OpenFileFn>);
// A caller that finds a function by name has to cast its address, which the compiler cannot check
// there; a changed signature stops the build here instead.
static_assert(std::is_same_v<decltype(&PLAYER_NAME(Play)), PlayFn>);
static_assert(std::is_same_v<decltype(&PLAYER_NAME(Pause)), PauseFn>);
static_assert(std::is_same_v<decltype(&PLAYER_NAME(StopSound)), StopSoundFn>);
static_assert(std::is_same_v<decltype(&PLAYER_NAME(GetFileTime)), GetFileTimeFn>);
static_assert(std::is_same_v<decltype(&PLAYER_NAME(SetPlayedTimeEx)), SetPlayedTimeExFn>);
static_assert(std::is_same_v<decltype(&PLAYER_NAME(GetPlayPos)), GetPlayPosFn>);
