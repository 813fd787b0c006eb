// The seven pictures of the server tree, drawn by the program: PC tower,
// recorder box and camera, crossed out in red when offline and with a red
// downward arrow while a backup runs.
#pragma once

#include <QPixmap>

namespace config_ui {

// Index as in TreeImage (tree_entries.h); 16 x 16 pixels.
QPixmap TreeImagePixmap(int index);

}  // namespace config_ui
