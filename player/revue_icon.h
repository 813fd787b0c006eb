// The program icon (icon 128), drawn rather than loaded: the program ships
// no image files of its own.
#pragma once

#include <QIcon>

namespace player {

QIcon RevueIcon();

}  // namespace player
