// What a host needs of the engine library besides CStowage: the first-run
// reconnect setting, the drives' enabled state and a line in the system log.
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
}
