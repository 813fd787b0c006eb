// Every language folder shipped, in Revue's windows: no text is wider than
// its control in that language's font and positions.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "platform/testing/test_folder.h"
#include "player/about_dlg.h"
#include "player/revue_dlg.h"
#include "program_folder/language_folder.h"
#include "ui_common/testing/application.h"
#include "ui_common/testing/text_fit.h"

namespace player {
namespace {

namespace fs = std::filesystem;

// The code goes into SysPara.ini and the folder supplies the texts, so the two must belong to the
// same language.
struct Language {
  int code;
  const char* folder;
};
constexpr Language kLanguages[] = {
    {918, "German"},   {936, "English"},   {968, "French"},   {972, "Spanish"}, {978, "Italian"},
    {988, "Portugal"}, {998, "Dutch"},     {1048, "Russian"}, {1096, "Korea"},  {1097, "Japanese"},
    {1512, "Turkish"}, {2051, "TChinese"}, {2052, "Chinese"}};

// Each language runs in a program folder of its own, holding just that language's resources.
class RevueLanguageTest : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    ui_common::testing::EnsureApplication();
    const std::string name = GetParam().folder;
    fs::create_directories(program_.Sub(name + "/Backup"));
    for (const char* file : {"TextRes.ini", "ControlPos.ini"})
      fs::copy_file(fs::path(RECOLTA_SOURCE_DIR) / "resources" / name / "Backup" / file,
                    program_.Sub(name + "/Backup/" + file));
    // The setting has to be written before the resources are set up below, since it names the
    // language to load.
    program_.Write("SysPara.ini",
                   "[system]\r\nLanguage=" + std::to_string(GetParam().code) + "\r\n");
    ASSERT_TRUE(program_folder::SetUpLanguageResources());
    // A note here ends the test before any window is opened, so another language's texts are not
    // measured under this name.
    ASSERT_EQ(program_folder::Resources().fallbackNote, "") << name;
  }

  void ExpectTextsFit(QWidget& window, const char* windowName) {
    // The window is shown and its pending events are handled first, so that controls have their
    // final font and place when they are measured.
    window.show();
    QApplication::processEvents();
    for (const auto& overflow : ui_common::testing::FindOverflowingTexts(&window)) {
      // Does not stop the loop, so one run reports each text that is too wide.
      ADD_FAILURE() << GetParam().folder << ", " << windowName << ", "
                    << overflow.control.toStdString() << ": \"" << overflow.text.toStdString()
                    << "\" needs " << overflow.needed << " px, has " << overflow.available
                    << (overflow.missingGlyphs ? ", and no font has some of its characters" : "");
    }
  }

  platform::testing::TestProgramFolder program_;
};

TEST_P(RevueLanguageTest, TheMainWindowAndTheAboutBoxFitTheirTexts) {
  CRevueDlg window;
  ExpectTextsFit(window, "CRevueDlg");
  const std::string name = GetParam().folder;
  if (name == "German" || name == "Russian" || name == "Japanese" || name == "Chinese")
    ui_common::testing::SaveScreenshot(window.grab().toImage(),
                                       QString::fromStdString("lang_" + name + "_revue"));
  // Declared after its parent window and so destroyed before it; in the other order the parent
  // would delete an object on the stack.
  CAboutDlg about(&window);
  ExpectTextsFit(about, "CAboutDlg");
}

// The folder name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Shipped, RevueLanguageTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace player
