/*
 * Walks the widgets below a window, works out for each supported kind how many pixels its text
 * needs and how many it has, and collects the misfits. FindOverflowingTexts picks the branch by
 * widget type, the per-kind helpers add the room that indicators or padding take, and they end in
 * Check, which decides whether an entry is recorded. Nothing is changed in the window, and entries
 * follow the order in which findChildren returns the widgets.
 */
#include "ui_common/testing/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <QTextLayout>
#include <QTreeWidget>

#include "ui_common/control_ids.h"

namespace ui_common::testing {

namespace {

// Room kept around a button's text (its frame line), and around a header's.
constexpr int kButtonPadding = 1;
constexpr int kHeaderPadding = 8;

// Falls back to class and id so that an unnamed control can still be located: a label with neither
// name nor id reads "QLabel #-1".
QString NameOf(const QWidget* control) {
  if (!control->objectName().isEmpty()) return control->objectName();
  return QString::fromLatin1(control->metaObject()->className()) + QStringLiteral(" #") +
         QString::number(ControlId(control));
}

// The width of the ink: what is cut off when the control is too narrow.
int TextWidth(const QWidget* control, const QString& text) {
  return control->fontMetrics().tightBoundingRect(text).width();
}

// Glyph index 0 is the font's "missing" box, left after every fallback font
// was tried.
bool HasMissingGlyphs(const QWidget* control, const QString& text) {
  // Shaping the text through a layout applies font fallback, which a lookup in the control's font
  // alone would not. The glyph runs come from laid-out lines, hence the single createLine between
  // begin and end.
  QTextLayout layout(text, control->font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 glyph : run.glyphIndexes())
      if (glyph == 0) return true;
  }
  return false;
}

// Text that exactly fills its space passes: needed 30 in 30 is fine, 31 in 30 is recorded. A text
// that is both too wide and missing glyphs gives one entry with the flag set.
void Check(std::vector<TextOverflow>& found, const QWidget* control, const QString& text,
           int needed, int available) {
  if (text.isEmpty()) return;
  const bool missing = HasMissingGlyphs(control, text);
  if (needed > available || missing)
    found.push_back({NameOf(control), text, needed, available, missing});
}

int IndicatorRoom(const QAbstractButton* button, QStyle::PixelMetric indicator,
                  QStyle::PixelMetric spacing) {
  QStyleOptionButton option;
  // The style may derive its metrics from the widget's state and font, so the option is filled
  // from the button before asking.
  option.initFrom(button);
  return button->style()->pixelMetric(indicator, &option, button) +
         button->style()->pixelMetric(spacing, &option, button);
}

void CheckButton(std::vector<TextOverflow>& found, const QAbstractButton* button) {
  // Plain buttons need 2 pixels beyond the text. For check boxes and radio buttons the indicator
  // and its spacing replace that padding instead of adding to it.
  int room = 2 * kButtonPadding;
  if (qobject_cast<const QCheckBox*>(button) != nullptr)
    room = IndicatorRoom(button, QStyle::PM_IndicatorWidth, QStyle::PM_CheckBoxLabelSpacing);
  else if (qobject_cast<const QRadioButton*>(button) != nullptr)
    room = IndicatorRoom(button, QStyle::PM_ExclusiveIndicatorWidth,
                         QStyle::PM_RadioButtonLabelSpacing);
  Check(found, button, button->text(), TextWidth(button, button->text()) + room, button->width());
}

void CheckCombo(std::vector<TextOverflow>& found, const QComboBox* combo) {
  QStyleOptionComboBox option;
  // The edit field is computed from the option's rectangle and editable flag, so both must be set
  // first. Its width leaves out the frame and the arrow.
  option.initFrom(combo);
  option.editable = combo->isEditable();
  const int available =
      combo->style()
          ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
          .width();
  // Items are checked whether selected or not, so one combo box can give several entries under the
  // same name.
  for (int i = 0; i < combo->count(); ++i) {
    const QString text = combo->itemText(i);
    Check(found, combo, text, TextWidth(combo, text), available);
  }
}

// Texts are matched to sections by logical index, so the list must keep a place for columns
// without text. The padding counts once: a 40-pixel text needs a 48-pixel section.
void CheckHeader(std::vector<TextOverflow>& found, const QHeaderView* header,
                 const QStringList& texts) {
  for (int i = 0; i < texts.size() && i < header->count(); ++i) {
    if (header->isSectionHidden(i)) continue;
    Check(found, header, texts[i], TextWidth(header, texts[i]) + kHeaderPadding,
          header->sectionSize(i));
  }
}

}  // namespace

std::vector<TextOverflow> FindOverflowingTexts(const QWidget* window) {
  std::vector<TextOverflow> found;
  for (const QWidget* control : window->findChildren<const QWidget*>()) {
    // Asks whether the control would show if the window did, so the window itself may still be
    // hidden. Controls hidden on their own or inside a hidden parent are skipped.
    if (!control->isVisibleTo(window)) continue;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
      // A wrapping label can continue on another line, so its single-line width says nothing; it
      // is left out of the glyph check too.
      if (!label->wordWrap())
        Check(found, label, label->text(), TextWidth(label, label->text()),
              label->contentsRect().width());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
      CheckButton(found, button);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
      CheckCombo(found, combo);
    } else if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
      Check(found, group, group->title(), TextWidth(group, group->title()) + 2 * kHeaderPadding,
            group->width());
    } else if (const auto* table = qobject_cast<const QTableWidget*>(control)) {
      // A column without a header item adds an empty string, which keeps later texts aligned with
      // their sections and which Check ignores.
      QStringList texts;
      for (int i = 0; i < table->columnCount(); ++i)
        texts << (table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text()
                                                 : QString());
      CheckHeader(found, table->horizontalHeader(), texts);
    } else if (const auto* tree = qobject_cast<const QTreeWidget*>(control)) {
      QStringList texts;
      for (int i = 0; i < tree->columnCount(); ++i) texts << tree->headerItem()->text(i);
      CheckHeader(found, tree->header(), texts);
    }
  }
  return found;
}

}  // namespace ui_common::testing
