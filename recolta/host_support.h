// What a host needs of the engine library besides CStowage: the first-run
// reconnect setting, the drives' enabled state, a line in the system log and
// the web console.
// C functions, so that hosts of any compiler can bind them by name.
#pragma once

#include "recolta/stowage.h"

extern "C" {

// Before CStowage::GetInstance: stores choice (0 never, 1 every 60 s, 2 every
// 90 s, 3 every 120 s) as the reconnect interval when the configuration
// database holds none. 1 when stored, 0 when a setting was there, -1 when
// there is no language folder or the database is damaged or not writable.
RECOLTA_EXPORT int Recolta_StoreDefaultReconnect(int choice);

// 1 when the drive of letter ('C'..'Z') is enabled for backups in the
// configuration database, 0 otherwise.
RECOLTA_EXPORT int Recolta_DriveEnabled(char letter);

// A line in the system log (level 0 info, 1 warning, 2 error, 3 note), once
// the engine has started.
RECOLTA_EXPORT void Recolta_LogSystem(int level, const char* text);

// Starts the web console (off until a host calls this) on a loopback
// address and port (0: any free one). Returns the port it listens on, or -1;
// either way the outcome is a line in the system log and, when text is not
// null, up to size bytes of it in text.
RECOLTA_EXPORT int Recolta_StartWebConsole(const char* address, int port, char* text, int size);

// Stops the web console; nothing when it does not run.
RECOLTA_EXPORT void Recolta_StopWebConsole(void);
}
