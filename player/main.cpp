// Revue: lists the backed-up recordings of a disk, day, server, channel and
// record type, and plays them through the player libraries.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "platform/display.h"
#include "platform/program_folder.h"
#include "platform/version.h"
#include "player/revue_app.h"

namespace {

constexpr const char* kHelp =
    "Usage: Revue [OPTION]...\n"
    "Find the recordings backed up by the engine, by drive, day, server, channel\n"
    "and record type, and play them.\n"
    "\n"
    "  --folder DIR   read Drives.ini, SysPara.ini and the language folders from\n"
    "                 DIR (an installed engine's data folder, /var/lib/recolta)\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Revue needs a display (DISPLAY or WAYLAND_DISPLAY); without one it exits\n"
    "with status 1.\n";

}  // namespace

// Arguments are handled from left to right before Qt sees them. Help and version therefore work
// without a display, and Qt's own options are refused with status 2 like other unknown words.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("Revue (Recolta) %s\n", RECOLTA_VERSION);
      return 0;
    }
    // The folder's value is consumed with it. As the last argument, without a value, --folder
    // falls through to the error below.
    if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) {
      platform::SetDataFolder(argv[++i]);
    } else {
      std::fprintf(stderr, "Revue: unexpected argument %s (see Revue --help)\n", argv[i]);
      return 2;
    }
  }
  // Qt aborts when it cannot open its platform.
  if (const std::string missing = platform::MissingDisplayReason(); !missing.empty()) {
    std::fprintf(stderr, "Revue: %s\n", missing.c_str());
    return 1;
  }
  // Must exist before any widget is made, and outlives app because it is declared first.
  QApplication application(argc, argv);
  player::CRevueApp app;
  // What InitInstance returns becomes the exit status.
  return app.InitInstance();
}
