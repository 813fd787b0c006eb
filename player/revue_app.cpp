#include "player/revue_app.h"

#include <cstdlib>

#include "player/revue_dlg.h"
#include "player/trace_log.h"
#include "ui_common/language_folder.h"

namespace player {

bool CRevueApp::StartUp() {
  // The language folder reports its own fallback note.
  if (!ui_common::SetUpLanguageResources()) return false;
  TraceLog().Open(ui_common::ProgramFolder + "\\Revue.txt",
                  ui_common::ProgramFolder + "\\Syspara.ini");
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
