#include "player/revue_app.h"

#include <cstdlib>

#include "platform/debug_output.h"
#include "player/revue_dlg.h"
#include "player/trace_log.h"
#include "ui_common/language_folder.h"

namespace player {

bool CRevueApp::StartUp() {
  if (!ui_common::SetUpLanguageResources()) {
    platform::OutputDebugString(ui_common::LanguageFallbackNote() + "\n");
    return false;
  }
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
