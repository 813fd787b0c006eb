// Finds the texts of a window that are wider than the control showing them,
// measured with the control's own font and style (labels, buttons, check
// boxes, group box titles, combo box items and list headers), and texts with
// characters that no installed font can draw.
#pragma once

#include <QString>
#include <string>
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

// "<control>: "<text>" needs N px, has M" and what else is wrong, for a
// test's failure message.
std::string Describe(const TextOverflow& overflow);

}  // namespace ui_common::testing
