/*
 * Keeps numeric control IDs in a Qt dynamic property, by which widgets can be looked up later.
 */
#include "ui_common/control_ids.h"

#include <QVariant>
#include <QWidget>

namespace ui_common {

void SetControlId(QWidget* control, int id) {
  control->setProperty(kControlIdProperty, id);
}

// A missing or non-numeric property gives -1.
int ControlId(const QWidget* control) {
  const QVariant id = control->property(kControlIdProperty);
  bool ok = false;
  const int value = id.toInt(&ok);
  return id.isValid() && ok ? value : -1;
}

// Searches depth first, so a match nested in an earlier child wins over a later sibling.
QWidget* GetDlgItem(const QWidget* dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (QObject* child : dialog->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr) continue;
    if (ControlId(widget) == id) return widget;
    if (QWidget* found = GetDlgItem(widget, id)) return found;
  }
  return nullptr;
}

}  // namespace ui_common
