/*
 * Sets up the language resources first, because the trace file and Syspara.ini paths are built
 * from them, then runs the main window modally and ends the process with _Exit, which skips
 * destructors and atexit handlers.
 */
#include "player/revue_app.h"

#include <cstdlib>

#include "player/own_files.h"
#include "player/revue_dlg.h"
#include "player/trace_log.h"
#include "program_folder/language_folder.h"

namespace player {

bool CRevueApp::StartUp() {
  // The language folder reports its own fallback note.
  if (!program_folder::SetUpLanguageResources()) return false;
  TraceLog().Open(OwnFilePath("Revue.txt", platform::UserFolderKind::kState),
                  program_folder::Resources().programFolder + "\\Syspara.ini");
  TraceLog().Write("CStowageInst::Init BEGIN");
  return true;
}

int CRevueApp::InitInstance() {
  if (!StartUp()) return 1;
  CRevueDlg dlg;
  dlg.exec();
  std::_Exit(0);
}

}  // namespace player
