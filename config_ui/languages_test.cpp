// Every language folder shipped, in every window of the engine: no text is
// wider than its control in that language's font and positions.
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config_ui/config_dlg.h"
#include "config_ui/plan_dlg.h"
#include "config_ui/server_dlg.h"
#include "config_ui/system_setup_dlg.h"
#include "config_ui/testing/window_test_env.h"
#include "program_folder/language_folder.h"
#include "ui_common/testing/text_fit.h"

namespace config_ui {
namespace {

namespace fs = std::filesystem;

// code is written to SysPara.ini to choose the language; folder names its directory under
// resources and also the test case.
struct Language {
  int code;
  const char* folder;
};
// Every code of the language table.
constexpr Language kLanguages[] = {
    {918, "German"},   {936, "English"},   {968, "French"},   {972, "Spanish"}, {978, "Italian"},
    {988, "Portugal"}, {998, "Dutch"},     {1048, "Russian"}, {1096, "Korea"},  {1097, "Japanese"},
    {1512, "Turkish"}, {2051, "TChinese"}, {2052, "Chinese"}};

// Gives each language a program folder of its own, holding that language's two resource files and
// a SysPara.ini that selects it. The constructor writes the files and SetUp then loads them, so a
// test body starts with the language in place.
class LanguageTest : public ::testing::TestWithParam<Language> {
 protected:
  LanguageTest() : folder(false) {
    const std::string name = GetParam().folder;
    fs::create_directories(folder.Sub(name + "/Backup"));
    for (const char* file : {"TextRes.ini", "ControlPos.ini"})
      fs::copy_file(fs::path(RECOLTA_SOURCE_DIR) / "resources" / name / "Backup" / file,
                    folder.Sub(name + "/Backup/" + file));
    folder.Write("SysPara.ini", "[system]\r\nLanguage=" + std::to_string(GetParam().code) + "\r\n");
  }

  void SetUp() override {
    // Checked here and not in the constructor: a fatal failure in SetUp keeps the test body from
    // running.
    ASSERT_TRUE(program_folder::SetUpLanguageResources());
    ASSERT_EQ(program_folder::Resources().fallbackNote, "") << GetParam().folder;
  }

  // The window is shown and its events processed before measuring, because Qt applies pending
  // layout and style changes only then. ADD_FAILURE does not end the test, so one run reports
  // every text found too wide.
  void ExpectTextsFit(QWidget& window, const char* windowName) {
    window.show();
    testing::ProcessEvents();
    for (const auto& overflow : ui_common::testing::FindOverflowingTexts(&window)) {
      ADD_FAILURE() << GetParam().folder << ", " << windowName << ", "
                    << overflow.control.toStdString() << ": \"" << overflow.text.toStdString()
                    << "\" needs " << overflow.needed << " px, has " << overflow.available
                    << (overflow.missingGlyphs ? ", and no font has some of its characters" : "");
    }
  }

  // Screenshots of the languages a person looks at.
  void Screenshot(QWidget& window, const char* windowName) {
    // The window name becomes part of the picture's name, as in lang_German_config.
    const std::string name = GetParam().folder;
    if (name == "German" || name == "Russian" || name == "Japanese" || name == "Chinese")
      testing::SaveScreenshot(&window, QString::fromStdString("lang_" + name + "_" + windowName));
  }

  // Declared before engine, so the folder is created first and outlives the engine that works in
  // it.
  testing::ProgramFolder folder;
  testing::TestEngine engine;
};

TEST_P(LanguageTest, TheMainWindowAndItsDialogsFitTheirTexts) {
  CConfigDlg window(engine);
  engine.SetWindow(&window);
  ExpectTextsFit(window, "CConfigDlg");
  Screenshot(window, "config");

  persistence::ServerInfo server = testing::MakeServer("nvr", 1, 4);
  // Each dialog lives for one pass of the loop, so the Add dialog is gone before the Modify dialog
  // is built on the same server record.
  for (auto mode : {CServerDlg::Mode::Add, CServerDlg::Mode::Modify}) {
    CServerDlg dialog(mode, &server, engine, window);
    ExpectTextsFit(dialog, "CServerDlg");
  }
  persistence::BackupPlan plan{};
  CPlanDlg plan_dialog("nvr", 4, plan, &server);
  ExpectTextsFit(plan_dialog, "CPlanDlg");
  Screenshot(plan_dialog, "plan");

  CSystemSetupDlg setup(engine.Manager());
  ExpectTextsFit(setup, "CSystemSetupDlg");
  // window is a local and is destroyed before the fixture's engine, which must not keep a pointer
  // to it.
  engine.SetWindow(nullptr);
}

// The folder name becomes the suffix of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Shipped, LanguageTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace config_ui
