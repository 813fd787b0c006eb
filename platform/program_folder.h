// The folder of the running executable, in the form system code appends
// "\name" to. On Linux it starts with '/', so path mapping passes it through.
// The one place that names the files in it: every other room asks here.
#pragma once

#include <string>

namespace platform {

// Directory of /proc/self/exe (no trailing separator), unless overridden:
// where the configuration, language folders, database and logs are.
std::string ProgramFolder();

// Where the programs' own libraries are: the executable's folder, also when
// SetDataFolder moved the data elsewhere (a test override moves both).
std::string LibraryFolder();

// A program folder of its own for the data only (recolta-host --folder):
// the libraries are still loaded from the installed folder, which the
// program's user need not be able to write.
void SetDataFolder(const std::string& folder);

// Tests point the process at a temporary program folder. An empty string
// restores the real one.
void SetProgramFolderForTests(const std::string& folder);

// The files of the program (or data) folder, as Windows-form paths; names
// are matched without regard to case when they are opened.
std::string SysParaPath();         // SysPara.ini: language, log switches, status files
std::string HostIniPath();         // Host.ini: the recorders the host hands over
std::string DrivesIniPath();       // Drives.ini: drive letters to folders
std::string SystemLogPath();       // logdata: the system log's database
std::string EngineTextLogPath();   // Stowage.txt: the engine's text log
std::string StatusFilePath();      // status.json: the engine's live status
std::string OnvifTrustPath();      // OnvifTrust.ini: certificates trusted by fingerprint
std::string RecorderKeysPath();    // RecorderKeys.ini: the recorders' keys pinned at first login
std::string LinkwellIniPath();     // Linkwell.ini: the most login work a recorder may ask
std::string AlertsIniPath();       // Alerts.ini: how the host tells the operator
std::string RunMarkPath();         // engine.running: there while the host runs
std::string WebAccountsPath();     // WebAccounts.txt: the web console's accounts and hashes
std::string WebCertificatePath();  // WebConsole.crt: the console's own certificate
std::string WebKeyPath();          // WebConsole.key: its private key

// The device library, in the library folder.
std::string DeviceLibraryPath();  // Linkwell.dll

}  // namespace platform
