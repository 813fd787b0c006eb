/*
 * Serves a host's plain C calls from the configuration database of the current language folder,
 * and passes its log lines and alert sink on to the engine. The two settings calls keep no state:
 * each sets up the language resources, derives the database path from them and reads or writes
 * through the persistence helpers. Their failures come back as return values.
 */
#include "recolta/host_support.h"

#include <string>

#include "engine/alert_facts.h"
#include "persistence/config_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "persistence/system_params.h"
#include "platform/files.h"
#include "program_folder/config_carry_over.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"

namespace {

// The configuration database of the program folder, or empty without a
// language folder.
std::string DatabasePath() {
  if (!program_folder::SetUpLanguageResources()) return "";
  return persistence::ToDatabasePath(
      program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
}

}  // namespace

extern "C" {

int Recolta_StoreDefaultReconnect(int choice) {
  if (choice < 0 || choice > 3) return -1;
  if (!program_folder::SetUpLanguageResources()) return -1;
  // Before anything is stored in a new language's folder; the engine logs it.
  if (program_folder::CarryOverConfigDatabase().outcome ==
      program_folder::CarryOverOutcome::kFailed)
    return -1;
  const std::string& resources = program_folder::Resources().languageFolder;
  const std::string folder = program_folder::ConfigDatabaseFolder(resources);
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectory(folder)) return -1;
  const std::string database = DatabasePath();
  std::string problem;
  // A database found damaged ends the call before anything is read from it or written to it.
  if (persistence::CheckConfigDatabase(database, &problem) == persistence::DatabaseHealth::Damaged)
    return -1;
  // Nothing read (no table yet, or unreadable) counts as none; a database
  // that cannot be written then fails the save.
  std::string value;
  persistence::LoadParam(database, persistence::kAutoReconIntervalKey, &value);
  if (!value.empty()) return 0;
  return persistence::SaveParam(database, persistence::kAutoReconIntervalKey,
                                std::to_string(choice))
             ? 1
             : -1;
}

int Recolta_DriveEnabled(char letter) {
  // A letter without a drive entry answers 0 before any database is looked up.
  if (persistence::DriveEntryOfLetter(letter) < 0) return 0;
  const std::string database = DatabasePath();
  if (database.empty()) return 0;
  std::string value;
  persistence::LoadParam(database, persistence::SaveDiskKey(letter), &value);
  // Only the exact text YES counts, so a drive with nothing stored leaves value empty and reads as
  // disabled.
  return value == "YES" ? 1 : 0;
}

void Recolta_LogSystem(int level, const char* text) {
  if (text == nullptr || level < 0 || level > 3) return;
  // The text goes in as an argument of "%s", so a percent sign in it is printed and not taken for
  // a conversion.
  persistence::TheSystemLog().LogSystem(level, "%s", text);
}

void Recolta_SetAlertSink(Recolta_AlertSink sink, void* context) {
  if (!sink) {
    // An empty function takes the old sink's place; the lambda below would call through the null
    // pointer.
    engine::SetAlertSink({});
    return;
  }
  // The strings are lent from fact for the length of the call, so a host that queues them has to
  // copy them. The context pointer is captured as it is and must stay valid while the sink is set.
  engine::SetAlertSink([sink, context](const engine::AlertFact& fact) {
    sink(fact.kind, fact.server.c_str(), fact.text.c_str(), fact.problem ? 1 : 0, fact.value,
         context);
  });
}
}
