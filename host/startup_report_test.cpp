/*
 * Builds a program folder with its own Drives.ini and checks the report line by line, text and
 * warning flag. The enabled drives come from small stub functions, so the same drive map can be
 * reported with one, none or all of its letters enabled. Since the lines have a fixed order, the
 * tests address them by index and check the count first.
 */
#include "host/startup_report.h"

#include <gtest/gtest.h>

#include "platform/testing/test_folder.h"

namespace host {
namespace {

// The stubs stand in for the engine's answer: nonzero means enabled.
int OnlyD(char letter) {
  return letter == 'D';
}
int None(char) {
  return 0;
}
int All(char) {
  return 1;
}

TEST(StartupReportTest, NamesTheFileTheDrivesAndWarnsWithoutAnEnabledDrive) {
  platform::testing::TestProgramFolder folder;
  folder.Write("disks/D/.keep", "");
  // D and F share one existing folder, so F differs by its type alone, while the folder of E is
  // never made.
  folder.Write("Drives.ini", "[Drives]\nD=" + folder.Sub("disks/D") +
                                 "\nE=" + folder.Sub("disks/E") + "\nF=" + folder.Sub("disks/D") +
                                 ",removable\n");
  folder.Write("Host.ini", "");

  auto lines = StartupReport(folder.Sub("Host.ini"), 2, &OnlyD);
  // One line for the file and three for the drives. D is usable, so no closing warning follows.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "2 recorder(s) read from " + folder.Sub("Host.ini"));
  EXPECT_FALSE(lines[0].warning);
  EXPECT_EQ(lines[1].text, "drive D: -> " + folder.Sub("disks/D") + ", enabled");
  EXPECT_FALSE(lines[1].warning);
  EXPECT_EQ(lines[2].text,
            "drive E: -> " + folder.Sub("disks/E") + ", directory missing, not enabled");
  EXPECT_EQ(lines[3].text,
            "drive F: -> " + folder.Sub("disks/D") + ", not a fixed drive, not enabled");

  lines = StartupReport(folder.Sub("Host.ini"), 2, &None);
  // With nothing enabled the closing warning is added as the fifth line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines.back().warning);
  EXPECT_NE(lines.back().text.find("no drive is enabled"), std::string::npos);

  // Enabled but unusable drives are warnings, and do not count as enabled.
  lines = StartupReport(folder.Sub("Host.ini"), 2, &All);
  EXPECT_TRUE(lines[2].warning);
  EXPECT_TRUE(lines[3].warning);
  // D still counts as usable, so there is no closing warning.
  EXPECT_EQ(lines.size(), 4u);
}

TEST(StartupReportTest, LinesOfTheDriveMapThatAreNoDriveAreSaid) {
  platform::testing::TestProgramFolder folder;
  folder.Write("disks/D/.keep", "");
  folder.Write("Drives.ini", "[Drives]\nD=" + folder.Sub("disks/D") +
                                 "\nH=" + folder.Sub("disks/H") + ",usb\nbackup disk\n");
  const auto lines = StartupReport(folder.Sub("Host.ini"), 1, &OnlyD);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2].text,
            "drive H: -> " + folder.Sub("disks/H") + ",usb, directory missing, not enabled");
  EXPECT_EQ(lines[3].text,
            "warning: Drives.ini line 3: drive H: \"usb\" is no drive type (fixed, "
            "removable, remote, cdrom, ramdisk), so the folder is \"" +
                folder.Sub("disks/H") + ",usb\"");
  EXPECT_TRUE(lines[3].warning);
  EXPECT_EQ(lines[4].text,
            "warning: Drives.ini line 4: \"backup disk\" is no drive (X=/folder or "
            "X=/folder,type); ignored");
}

TEST(StartupReportTest, AMissingHostIniAndAnEmptyDriveMapAreSaid) {
  platform::testing::TestProgramFolder folder;
  // No drive is mapped, so All is never asked and the warning is the one for an empty map.
  auto lines = StartupReport(folder.Sub("Host.ini"), 0, &All);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "0 recorder(s) read from " + folder.Sub("Host.ini") + " (no such file)");
  EXPECT_TRUE(lines[0].warning);
  EXPECT_EQ(lines[1].text, "warning: Drives.ini maps no drive: nothing can be backed up");
}

}  // namespace
}  // namespace host
