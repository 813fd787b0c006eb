// Start-up of the playback program.
#pragma once

namespace player {

class CRevueApp {
 public:
  // Language folder and resource files, the trace file, the start-up trace
  // line. False when no language folder exists: the program must end
  // without a window.
  bool StartUp();
  // StartUp, then the main window run modally. The process ends as soon as
  // the window closes, with exit code 0: nothing is stopped, closed or
  // unloaded. Returns only when start-up fails.
  int InitInstance();
};

}  // namespace player
