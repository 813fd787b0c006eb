// A test's program folder with the backup tree of backup_tree.h on drive D
// and the system log open in it.
#pragma once

#include <string>

#include "persistence/system_log.h"
#include "persistence/testing/temp_folder_test.h"
#include "platform/program_folder.h"
#include "web/testing/backup_tree.h"

namespace web::testing {

class TreeAndLogTest : public persistence::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    const std::string folder = platform::ProgramFolder();
    log_.Open(folder + "\\Stowage.txt", folder + "\\Syspara.ini");
    MakeBackupTree(folder_);
  }
  void TearDown() override {
    log_.Close();
    TempFolderTest::TearDown();
  }

  // Host path of the log's database.
  std::string LogDatabase() const { return Path("logdata"); }

  persistence::SystemLog log_;
};

}  // namespace web::testing
