// What a host needs of the engine library besides CStowage: the first-run
// reconnect setting, the drives' enabled state, a line in the system log and
// what the engine sees that an operator should hear of, and the web console.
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

// A condition the engine sees, each time it sees it: kind ("login-refused",
// "unreachable", "disk-full", "behind", "day-released", "offsite-failing",
// "missed-pieces", "pieces-lost"), the recorder (empty: the engine as a
// whole), a sentence, 1 while it holds and 0 when it ended, and a number
// ("behind": the days behind). Called from the engine's threads; it should
// only queue.
typedef void (*Recolta_AlertSink)(const char* kind, const char* recorder, const char* text,
                                  int problem, long value, void* context);

// Sets the sink (NULL removes it). Once this returned, a removed sink is not
// called.
RECOLTA_EXPORT void Recolta_SetAlertSink(Recolta_AlertSink sink, void* context);

// Starts the web console (off until a host calls this) on a loopback
// address and port (0: any free one), over plain HTTP; its actions need a
// login of WebAccounts.txt. Returns the port it listens on, or -1;
// either way the outcome is a line in the system log and, when text is not
// null, up to size bytes of it in text.
RECOLTA_EXPORT int Recolta_StartWebConsole(const char* address, int port, char* text, int size);

// Flags of Recolta_StartSecureWebConsole.
#define RECOLTA_WEB_TLS 1    // TLS on a loopback address too
#define RECOLTA_WEB_LOGIN 2  // reading needs a login on a loopback address too

// Starts the web console as Recolta_StartWebConsole does, with TLS when a
// certificate and key (PEM files) are given, when flags hold
// RECOLTA_WEB_TLS or when the address is not a loopback one; without a
// certificate the data folder's self-signed one is used, made at its first
// use. Beyond loopback every page needs a login, and the console starts only
// when WebAccounts.txt holds an account. The text names the certificate's
// SHA-256 fingerprint.
RECOLTA_EXPORT int Recolta_StartSecureWebConsole(const char* address, int port,
                                                 const char* certificate, const char* key,
                                                 int flags, char* text, int size);

// Stops the web console; nothing when it does not run.
RECOLTA_EXPORT void Recolta_StopWebConsole(void);
}
