// Every language folder shipped, in Revue's windows: no text is wider than
// its control in that language's font and positions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <string>

#include "platform/testing/test_folder.h"
#include "player/about_dlg.h"
#include "player/offsite_archive.h"
#include "player/revue_dlg.h"
#include "program_folder/language_folder.h"
#include "program_folder/testing/shipped_language.h"
#include "ui_common/control_ids.h"
#include "ui_common/testing/application.h"
#include "ui_common/testing/text_fit.h"

namespace player {
namespace {

// Runs once for each language code. SetUp readies a program folder holding that language, and
// ExpectTextsFit measures a window built from it.
class RevueLanguageTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ui_common::testing::EnsureApplication();
    // The folder must hold the language before SetUpLanguageResources looks for it.
    program_folder::testing::UseShippedLanguage(program_.Path(), GetParam());
    ASSERT_TRUE(program_folder::SetUpLanguageResources());
    // A fallback note would mean that the texts measured below may not be this language's own.
    ASSERT_EQ(program_folder::Resources().fallbackNote, "") << Name();
  }

  std::string Name() const { return program_folder::testing::LanguageName(GetParam()); }

  void ExpectTextsFit(QWidget& window, const char* windowName) {
    // The window is shown and pending events are handled first, so that the controls are laid out
    // before they are measured.
    window.show();
    QApplication::processEvents();
    // ADD_FAILURE does not end the test, so one run reports each text found too wide.
    for (const auto& overflow : ui_common::testing::FindOverflowingTexts(&window))
      ADD_FAILURE() << Name() << ", " << windowName << ", "
                    << ui_common::testing::Describe(overflow);
  }

  platform::testing::TestProgramFolder program_;
};

TEST_P(RevueLanguageTest, TheMainWindowAndTheAboutBoxFitTheirTexts) {
  CRevueDlg window;
  // The bucket beside the disks (one that does not answer: its texts show).
  offsite::S3Endpoint store;
  store.url = "http://127.0.0.1:1";
  store.bucket = "recordings";
  window.SetOffsiteArchive(std::make_unique<OffsiteArchive>(store, program_.Sub("cache"), 1 << 20));
  auto* disks = static_cast<QComboBox*>(ui_common::GetDlgItem(&window, CRevueDlg::IDC_COMBO_DISK));
  const int offsite = disks->findData(QByteArray(CRevueDlg::kOffsiteDisk));
  // findData returns -1 when the offsite entry is missing; the assertion stops the test before
  // that is used as an index.
  ASSERT_GE(offsite, 0);
  // RevueText falls back to "Offsite" when a language lacks the key, so seeing that word in
  // another language means the text is untranslated.
  if (Name() != "English") {
    EXPECT_NE(disks->itemText(offsite), "Offsite") << Name();
  }
  ExpectTextsFit(window, "CRevueDlg");
  const std::string name = Name();
  if (name == "German" || name == "Russian" || name == "Japanese" || name == "Chinese")
    ui_common::testing::SaveScreenshot(window.grab().toImage(),
                                       QString::fromStdString("lang_" + name + "_revue"));
  CAboutDlg about(&window);
  ExpectTextsFit(about, "CAboutDlg");
}

INSTANTIATE_TEST_SUITE_P(Shipped, RevueLanguageTest,
                         ::testing::ValuesIn(program_folder::kLanguageCodes), [](const auto& info) {
                           // googletest needs unique names here, made of letters, digits and
                           // underscores.
                           return program_folder::testing::LanguageName(info.param);
                         });

}  // namespace
}  // namespace player
