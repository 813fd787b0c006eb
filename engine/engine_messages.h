// Window and thread message numbers of the engine, and the worker states.
#pragma once

#include "devices/linkwell/linkwell_api.h"
#include "platform/win_types.h"

namespace engine {

using platform::LPARAM;
using platform::UINT;

// To the configuration window; WM_LINKWELL_NOTIFY (WM_USER + 150) is the
// device library's own. The wParam of the login and backup state messages
// is the posting server's serial (BackupServer::Serial), looked up by the
// window when it handles the message: a message may wait in the queue while
// its server is deleted or replaced, and then finds no server and is
// dropped.
constexpr UINT WM_SERVER_LOGIN_STATE = platform::WM_USER + 400;    // 0x590
constexpr UINT WM_SERVER_BACKUP_STATE = platform::WM_USER + 401;   // 0x591
constexpr UINT WM_SERVER_LIST_CHANGED = platform::WM_USER + 4416;  // 0x1540
// To a backup worker thread.
constexpr UINT WM_BACKUP_START = platform::WM_USER + 100;  // 0x464

static_assert(WM_LINKWELL_NOTIFY == platform::WM_USER + 150);
static_assert(WM_SERVER_LOGIN_STATE == 0x590);
static_assert(WM_SERVER_BACKUP_STATE == 0x591);
static_assert(WM_SERVER_LIST_CHANGED == 0x1540);
static_assert(WM_BACKUP_START == 0x464);

// lParam of the login and backup state messages: device type in bits 0..7,
// bit 8 = logged in / backup running.
constexpr LPARAM kStateOnBit = 0x100;
constexpr LPARAM MakeStateParam(unsigned deviceType, bool on) {
  return static_cast<LPARAM>(deviceType & 0xFF) | (on ? kStateOnBit : 0);
}

// Worker states; also the results of a channel download.
enum WorkerState : int {
  THREAD_RUN = 1,
  THREAD_NORMAL_EXIT = 2,
  ERROR_NO = 3,
  ERROR_DISK = 4,
  ERROR_DISK_BEEP = 5,
  FILE_DWONLOAD_TIMEOUT = 6,
  FILE_DWONLOAD_ERROR = 7,
  ERROR_OTHERS = 8,
  SERVER_DISCONNECT = 9,
};

// The state's name as logged; "" for any other value.
const char* WorkerStateName(int state);

}  // namespace engine
