// Revue: lists the backed-up recordings of a disk, day, server, channel and
// record type, and plays them through the player libraries.
#include <QApplication>

#include "player/revue_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  player::CRevueApp app;
  return app.InitInstance();
}
