// Numeric control ids on Qt widgets: each control of a window carries its
// id in the "controlId" property, so windows and tests find it by id.
#pragma once

class QWidget;

namespace ui_common {

inline constexpr const char* kControlIdProperty = "controlId";

void SetControlId(QWidget* control, int id);
// The control's id, or -1 when it has none.
int ControlId(const QWidget* control);
// The first descendant of dialog (depth first) carrying the id; nullptr when
// there is none.
QWidget* GetDlgItem(const QWidget* dialog, int id);

}  // namespace ui_common
