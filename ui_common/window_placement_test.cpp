/*
 * Writes temporary INI files and checks the geometry and texts that widgets take from them. The
 * fixture supplies both files to each test; the tests then cover default and kept sizes, parent
 * coordinates, absent keys and controls, lookup by id, and setting texts on different widget
 * kinds.
 */
#include "ui_common/window_placement.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "platform/testing/test_folder.h"
#include "ui_common/control_ids.h"
#include "ui_common/testing/application.h"
#include "ui_common/window_text.h"

namespace ui_common {
namespace {

class PlacementTest : public ::testing::Test {
 protected:
  // The application is made here, before the test bodies create their widgets; the fixture's own
  // members are not widgets.
  void SetUp() override {
    testing::EnsureApplication();
    // The sections vary what is absent: Revue has no size, Wide has a negative height, and Full
    // has a complete window rectangle plus controls with no size, a full size and a zero width.
    folder_.Write("ControlPos.ini",
                  "[Revue]\r\n"
                  "DlgPos=10,20\r\n"
                  "[Wide]\r\n"
                  "DlgPos=300,200,640,-5\r\n"
                  "[Full]\r\n"
                  "DlgPos=30,40,500,300\r\n"
                  "IDC_A=5,5\r\n"
                  "IDC_B=7,8,90,30\r\n"
                  "IDC_C=1,2,0,40\r\n");
    // IDC_EMPTY is present without a value, unlike the absent IDC_MISSING, and Long has 120
    // characters to exceed the length that a text lookup returns.
    folder_.Write("TextRes.ini",
                  "[Revue]\r\n"
                  "IDC_BUTTON_FIND=&Find\r\n"
                  "IDC_STATIC_DISK=Disk:\r\n"
                  "IDC_EMPTY=\r\n"
                  "WINDOW_TEXT_1=Revue\r\n"
                  "Long=" +
                      std::string(120, 'a') + "\r\n");
    file_ = folder_.Sub("ControlPos.ini");
    texts_ = folder_.Sub("TextRes.ini");
  }

  platform::testing::TestFolder folder_;
  std::string file_;
  std::string texts_;
};

// The section "Missing" is absent from the file, so its rectangle reads as zeros: the window goes
// to 0,0 and gets 801 by 478.
TEST_F(PlacementTest, WindowWithoutSizeGetsTheDefaultSize) {
  const struct {
    const char* section;
    QRect geometry;
  } cases[] = {{"Revue", QRect(10, 20, 801, 478)},
               {"Wide", QRect(300, 200, 640, 478)},
               {"Full", QRect(30, 40, 500, 300)},
               {"Missing", QRect(0, 0, 801, 478)}};
  for (const auto& c : cases) {
    QWidget window;
    // This starting geometry differs from every expected one, so a call that did nothing would
    // fail the checks.
    window.setGeometry(1, 1, 50, 50);
    PlaceWindowFromIni(&window, "DlgPos", c.section, file_);
    EXPECT_EQ(window.pos(), c.geometry.topLeft()) << c.section;
    EXPECT_EQ(window.size(), c.geometry.size()) << c.section;
  }
}

// The parent is larger than the child's rectangle and is never moved; the child's geometry equals
// the INI numbers because they are taken relative to the parent.
TEST_F(PlacementTest, ChildWindowIsPlacedInItsParentsClientCoordinates) {
  QWidget parent;
  parent.resize(1200, 800);
  QWidget child(&parent);
  PlaceWindowFromIni(&child, "DlgPos", "Full", file_);
  EXPECT_EQ(child.geometry(), QRect(30, 40, 500, 300));
}

TEST_F(PlacementTest, ControlKeepsItsSizeWhereTheRectangleHasNone) {
  // Parents are declared before their children so that the children are destroyed first and detach
  // themselves; in the reverse order the parent would delete objects living on the stack.
  QWidget dialog;
  QWidget group(&dialog);  // controls may sit inside other widgets
  QPushButton a(&group), b(&dialog), c(&dialog);
  SetControlId(&a, 1001);
  SetControlId(&b, 1002);
  SetControlId(&c, 1003);
  for (QWidget* w :
       {static_cast<QWidget*>(&a), static_cast<QWidget*>(&b), static_cast<QWidget*>(&c)}) {
    w->setGeometry(50, 60, 70, 25);
  }
  // All three start at 70 by 25. IDC_A has no size and keeps both values, IDC_B replaces both, and
  // IDC_C keeps the width 70 for its 0 but takes the height 40.
  PlaceControlFromIni(&dialog, 1001, "IDC_A", "Full", file_);
  PlaceControlFromIni(&dialog, 1002, "IDC_B", "Full", file_);
  PlaceControlFromIni(&dialog, 1003, "IDC_C", "Full", file_);
  EXPECT_EQ(a.geometry(), QRect(5, 5, 70, 25));
  EXPECT_EQ(b.geometry(), QRect(7, 8, 90, 30));
  EXPECT_EQ(c.geometry(), QRect(1, 2, 70, 40));
}

TEST_F(PlacementTest, MissingControlOrKeyIsHandled) {
  QWidget dialog;
  QPushButton a(&dialog);
  SetControlId(&a, 1001);
  a.setGeometry(50, 60, 70, 25);
  PlaceControlFromIni(&dialog, 999, "IDC_B", "Full", file_);  // no such control
  EXPECT_EQ(a.geometry(), QRect(50, 60, 70, 25));
  // An absent key is not the same as an absent control: the zero rectangle still moves the button
  // to 0,0, and just its size survives.
  PlaceControlFromIni(&dialog, 1001, "IDC_MISSING", "Full", file_);
  EXPECT_EQ(a.geometry(), QRect(0, 0, 70, 25));
}

// The label is a grandchild of the dialog, so the lookup has to search below the direct children.
// A widget that was given no id reports -1.
TEST_F(PlacementTest, ControlsAreFoundByIdAtAnyDepth) {
  QWidget dialog;
  QWidget inner(&dialog);
  QLabel label(&inner);
  SetControlId(&label, 7);
  EXPECT_EQ(GetDlgItem(&dialog, 7), &label);
  EXPECT_EQ(GetDlgItem(&dialog, 8), nullptr);
  EXPECT_EQ(ControlId(&label), 7);
  EXPECT_EQ(ControlId(&inner), -1);
}

TEST_F(PlacementTest, TextLookupSetsEveryKindOfWindowText) {
  QWidget window;
  QPushButton button(QStringLiteral("placeholder"), &window);
  QLabel label(QStringLiteral("placeholder"), &window);
  QGroupBox group(QStringLiteral("placeholder"), &window);
  QLineEdit edit(QStringLiteral("placeholder"), &window);

  SetTextFromIni(&button, "Revue", "IDC_BUTTON_FIND", texts_);
  SetTextFromIni(&label, "Revue", "IDC_STATIC_DISK", texts_);
  // The default must lose here, because the key exists; the edit below gets its default because
  // its key does not.
  SetTextFromIni(&group, "Revue", "IDC_EMPTY", texts_, "unused default");
  SetTextFromIni(&edit, "Revue", "IDC_MISSING", texts_, "Default");
  SetTextFromIni(&window, "Revue", "WINDOW_TEXT_1", texts_);
  EXPECT_EQ(button.text(), QStringLiteral("&Find"));
  EXPECT_EQ(label.text(), QStringLiteral("Disk:"));
  EXPECT_EQ(group.title(), QString());  // present but empty blanks it
  EXPECT_EQ(edit.text(), QStringLiteral("Default"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Revue"));

  // Without a default, an absent key clears the "Disk:" set earlier instead of leaving it in
  // place.
  SetTextFromIni(&label, "Revue", "IDC_MISSING", texts_);
  EXPECT_EQ(GetWindowText(&label), QString());
  SetTextFromIni(&label, "Revue", "Long", texts_);
  // The 120 characters come back cut to the first 99.
  EXPECT_EQ(GetWindowText(&label), QString(99, QLatin1Char('a')));
}

}  // namespace
}  // namespace ui_common
