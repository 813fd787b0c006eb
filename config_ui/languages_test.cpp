// Every language folder shipped, in every window of the engine: no text is
// wider than its control in that language's font and positions.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>

#include "config_ui/config_dlg.h"
#include "config_ui/plan_dlg.h"
#include "config_ui/server_dlg.h"
#include "config_ui/system_setup_dlg.h"
#include "config_ui/testing/window_test_env.h"
#include "program_folder/language_folder.h"
#include "program_folder/testing/shipped_language.h"
#include "ui_common/testing/text_fit.h"

namespace config_ui {
namespace {

class LanguageTest : public ::testing::TestWithParam<int> {
 protected:
  LanguageTest() : folder(false) {
    program_folder::testing::UseShippedLanguage(folder.Path(), GetParam());
  }

  void SetUp() override {
    ASSERT_TRUE(program_folder::SetUpLanguageResources());
    ASSERT_EQ(program_folder::Resources().fallbackNote, "") << Name();
  }

  std::string Name() const { return program_folder::testing::LanguageName(GetParam()); }

  void ExpectTextsFit(QWidget& window, const char* windowName) {
    window.show();
    testing::ProcessEvents();
    for (const auto& overflow : ui_common::testing::FindOverflowingTexts(&window))
      ADD_FAILURE() << Name() << ", " << windowName << ", "
                    << ui_common::testing::Describe(overflow);
  }

  // Screenshots of the languages a person looks at.
  void Screenshot(QWidget& window, const char* windowName) {
    const std::string name = Name();
    if (name == "German" || name == "Russian" || name == "Japanese" || name == "Chinese")
      testing::SaveScreenshot(&window, QString::fromStdString("lang_" + name + "_" + windowName));
  }

  testing::ProgramFolder folder;
  testing::TestEngine engine;
};

TEST_P(LanguageTest, TheMainWindowAndItsDialogsFitTheirTexts) {
  CConfigDlg window(engine);
  engine.SetWindow(&window);
  ExpectTextsFit(window, "CConfigDlg");
  Screenshot(window, "config");

  persistence::ServerInfo server = testing::MakeServer("nvr", 1, 4);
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
  engine.SetWindow(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageTest, ::testing::ValuesIn(program_folder::kLanguageCodes),
                         [](const auto& info) {
                           return program_folder::testing::LanguageName(info.param);
                         });

}  // namespace
}  // namespace config_ui
