/*
 * Runs the real setup dialog on a temporary program folder and a real manager, and checks what it
 * shows and what it stores. The dialog loads its values in the constructor, so tests that need
 * stored values or drives prepare them before building it. Saving is triggered by calling OnSave
 * directly, and the outcome is read from the database, the drive table and the captured message
 * texts.
 */
#include "config_ui/system_setup_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>

#include "config_ui/dialog_template.h"
#include "config_ui/testing/window_test_env.h"
#include "engine/backup_manager.h"
#include "persistence/config_store.h"
#include "storage/storage_manager.h"
#include "ui_common/control_ids.h"

namespace config_ui {
namespace {

using testing::Item;

// The load result is ignored; the caller's comparison with the expected text decides the test.
std::string Stored(const std::string& db, const char* key) {
  std::string value;
  persistence::LoadParam(db, key, &value);
  return value;
}

// Contrast ratio of two colours as the accessibility guidelines define it.
double Contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto channel = [](double v) {
      v /= 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double la = luminance(a) + 0.05;
  const double lb = luminance(b) + 0.05;
  // Dividing the lighter by the darker makes the argument order irrelevant. The ratio runs from 1
  // for equal colours to 21 for black on white, 1.05 / 0.05.
  return la > lb ? la / lb : lb / la;
}

class SystemSetupTest : public ::testing::Test {
 protected:
  // Must stay declared before the engine: members are built in this order and destroyed in
  // reverse, so the manager starts in a prepared folder and is gone before the system log closes.
  testing::ProgramFolder folder;
  testing::TestEngine engine;
};

TEST_F(SystemSetupTest, NoStoredValuesShowTheFirstItems) {
  CSystemSetupDlg dialog(engine.Manager());
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_DISK_FULL)->count(), 2);
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_RECONNECT_INTERVAL)->count(), 4);
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_DISK_FULL)->currentIndex(), 0);
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_RECONNECT_INTERVAL)->currentIndex(), 0);
  // Index 23 is the last box, since 'C' + 23 is 'Z'.
  EXPECT_EQ(Item<QCheckBox>(&dialog, IDC_DRIVE_C + 23)->text(), "Z");
}

TEST_F(SystemSetupTest, StoredSevenSelectsTheFirstItemAndSaveStoresZero) {
  const std::string db = engine.Manager().DatabasePath();
  ASSERT_EQ(persistence::SaveParam(db, "AutoReconInterval", "7"), 1);
  ASSERT_EQ(persistence::SaveParam(db, "DiskFull", "1"), 1);
  testing::TipCapture tips;
  CSystemSetupDlg dialog(engine.Manager());
  dialog.show();
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_RECONNECT_INTERVAL)->currentIndex(), 0);
  EXPECT_EQ(Item<QComboBox>(&dialog, IDC_DISK_FULL)->currentIndex(), 1);
  // A second save proves that the first one left the dialog open and working, hence the two
  // identical tips expected below.
  dialog.OnSave();
  dialog.OnSave();
  EXPECT_EQ(Stored(db, "AutoReconInterval"), "0");
  EXPECT_EQ(Stored(db, "DiskFull"), "1");
  EXPECT_EQ(tips.Texts(), QStringList({"The system parameters have been saved.",
                                       "The system parameters have been saved."}));
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(SystemSetupTest, EveryDriveLetterFitsItsBox) {
  CSystemSetupDlg dialog(engine.Manager());
  for (int i = 0; i < kDriveBoxes; ++i) {
    auto* box = Item<QCheckBox>(&dialog, IDC_DRIVE_C + i);
    QStyleOptionButton option;
    option.initFrom(box);
    // The space needed is the indicator, the style's gap and the letter itself, measured with the
    // box's own style and font because both vary between systems.
    const int needed = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
                       box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box) +
                       box->fontMetrics().horizontalAdvance(box->text());
    EXPECT_LE(needed, box->width()) << box->text().toStdString();
  }
}

TEST_F(SystemSetupTest, DriveBoxesFollowTheDriveTable) {
  folder.Write("disk-d/.keep", "");
  // Written before detection runs, so that D, index 1, is found present.
  folder.Write("Drives.ini", "[Drives]\nD=" + folder.Sub("disk-d") + "\n");
  storage::StorageManager& drives = engine.Manager().Storage();
  drives.DetectFixedDrives();
  ASSERT_TRUE(drives.IsDrivePresent(1));
  drives.SetDriveEnabled(3, true);  // F, absent: box disabled but checked
  CSystemSetupDlg dialog(engine.Manager());
  for (int i = 0; i < kDriveBoxes; ++i) {
    auto* box = Item<QCheckBox>(&dialog, IDC_DRIVE_C + i);
    EXPECT_EQ(box->isEnabled(), drives.IsDrivePresent(i)) << i;
    EXPECT_EQ(box->isChecked(), drives.IsDriveEnabled(i)) << i;
  }
  EXPECT_TRUE(Item<QCheckBox>(&dialog, IDC_DRIVE_C + 3)->isChecked());
  // The letters of disabled boxes stay readable on the background.
  dialog.show();
  // C has no entry in the drive list above, so its box is disabled and can serve for the contrast
  // check.
  auto* c = Item<QCheckBox>(&dialog, IDC_DRIVE_C);
  ASSERT_FALSE(c->isEnabled());
  const QImage shot = dialog.grab().toImage();
  const QColor background = ToQColor(dialog.BackgroundColor());
  const QRect box = c->geometry();
  // Starts at the lowest possible ratio and keeps the highest one found. Smoothed letter edges
  // blend into the background, so only the strongest pixel speaks for the text colour; a box with
  // no visible letter would stay near 1.
  double best = 1.0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    // The text half, left of the box.
    for (int x = box.left(); x < box.left() + box.width() / 2; ++x) {
      best = std::max(best, Contrast(shot.pixelColor(x, y), background));
    }
  }
  EXPECT_GE(best, 3.0);
  auto* d = Item<QCheckBox>(&dialog, IDC_DRIVE_C + 1);
  EXPECT_TRUE(d->isEnabled());
  // This changes the box alone; the drive table and the database follow when OnSave runs.
  d->setChecked(true);
  dialog.show();
  testing::SaveScreenshot(&dialog, "CSystemSetupDlg");
  testing::TipCapture tips;
  dialog.OnSave();
  EXPECT_TRUE(drives.IsDriveEnabled(1));
  EXPECT_EQ(Stored(engine.Manager().DatabasePath(), "SaveDisk_d"), "YES");
  // A disabled box keeps the state it was given.
  EXPECT_TRUE(drives.IsDriveEnabled(3));
}

}  // namespace
}  // namespace config_ui
