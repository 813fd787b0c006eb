// Finds the texts of a window that are wider than the control showing them,
// measured with the control's own font and style (labels, buttons, check
// boxes, group box titles, combo box items and list headers), and texts with
// characters that no installed font can draw.
#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace ui_common::testing {

struct TextOverflow {
  QString control;  // object name, or class and numeric id
  QString text;
  int needed;  // pixels
  int available;
  bool missingGlyphs = false;  // drawn as empty boxes, whatever the width
};

std::vector<TextOverflow> FindOverflowingTexts(const QWidget* window);

}  // namespace ui_common::testing
