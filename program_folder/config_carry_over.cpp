/*
 * Gives a language folder that has no configuration database a copy of the one last written in
 * another language folder. CarryOverConfigDatabase runs Attempt under a lock and keeps its result;
 * Attempt derives the target from Resources(), gets a source from LastWrittenElsewhere and passes
 * both to CopyDatabase. Failures travel as text, and an empty string from CopyDatabase means
 * success. SetUpLanguageResources has to run first, because every path here starts from
 * Resources().
 */
#include "program_folder/config_carry_over.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "persistence/sqlite_db.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"

namespace program_folder {

namespace {

// Of the other language folders' databases, the one written last.
std::optional<std::string> LastWrittenElsewhere(const std::string& target) {
  // A set, because several codes can share a folder: 936 and the unknown code -1 both give
  // \English, which is then examined once.
  std::set<std::string_view> folders{LanguageFolderName(-1)};
  for (int code : kLanguageCodes) folders.insert(LanguageFolderName(code));
  std::optional<std::string> best;
  std::filesystem::file_time_type bestTime;
  for (std::string_view folder : folders) {
    const std::string candidate =
        ConfigDatabaseFile(Resources().programFolder + std::string(folder) + "\\Backup\\");
    const std::string host = platform::MapPath(candidate);
    if (host == platform::MapPath(target) || !platform::FileExists(candidate)) continue;
    std::error_code error;
    const auto written = std::filesystem::last_write_time(host, error);
    // A file whose time cannot be read, perhaps deleted since the check above, is passed over
    // without ending the search.
    if (error) continue;
    // Strictly later wins, so with equal times the first in the set's order stays: \English before
    // \Korea.
    if (!best || written > bestTime) {
      best = candidate;
      bestTime = written;
    }
  }
  return best;
}

// A consistent copy, also while another program writes the source; it
// appears under its name only when complete.
std::string CopyDatabase(const std::string& from, const std::string& to) {
  const std::string partial = to + ".carry";
  const std::string partialHost = platform::MapPath(partial);
  // Made here, so that the copy has the permissions of OpenPrivateFile and not SQLite's default
  // ones. VACUUM INTO accepts an existing file only while it is empty.
  const int fd = platform::OpenPrivateFile(partialHost, true);
  if (fd < 0) return partialHost + " cannot be made";
  close(fd);
  try {
    persistence::SqliteDb db;
    db.openReadOnly(persistence::ToDatabasePath(from).c_str());
    persistence::SqliteText sql;
    // VACUUM INTO reads the source in one transaction and includes pages still in a write-ahead
    // log, which a plain file copy would miss. %Q quotes the path: an apostrophe in a folder name
    // is doubled.
    db.execute(sql.format("VACUUM INTO %Q;", persistence::ToDatabasePath(partial).c_str()));
    db.close();
  } catch (const persistence::SqliteException& error) {
    platform::DeleteFile(partial);
    return error.errorMessage();
  }
  if (!platform::MoveFile(partial, to)) {
    platform::DeleteFile(partial);
    return "cannot rename " + partialHost;
  }
  return std::string();
}

CarryOver Attempt() {
  CarryOver result;
  const std::string& resources = Resources().languageFolder;
  result.to = ConfigDatabaseFile(resources);
  if (platform::FileExists(result.to)) return result;
  const std::optional<std::string> from = LastWrittenElsewhere(result.to);
  if (!from) return result;
  result.from = *from;
  const std::string folder = ConfigDatabaseFolder(resources);
  if (!platform::DirectoryExists(folder) && !platform::CreateDirectory(folder)) {
    result.outcome = CarryOverOutcome::kFailed;
    result.error = platform::MapPath(folder) + " cannot be made";
    return result;
  }
  result.error = CopyDatabase(result.from, result.to);
  result.outcome = result.error.empty() ? CarryOverOutcome::kCarried : CarryOverOutcome::kFailed;
  return result;
}

}  // namespace

std::string CarryOver::Describe() const {
  switch (outcome) {
    case CarryOverOutcome::kCarried:
      return "Configuration database carried over to the new language: " + platform::MapPath(from) +
             " copied to " + platform::MapPath(to);
    case CarryOverOutcome::kFailed:
      return "Configuration database not carried over to the new language (" + error +
             "): " + platform::MapPath(from) + " still holds it";
    case CarryOverOutcome::kNotNeeded:
      break;
  }
  return std::string();
}

CarryOver CarryOverConfigDatabase() {
  // Held during the whole attempt, so a second thread waits for the finished result instead of
  // writing the same partial file.
  static std::mutex mutex;
  // Valid for one target path. A failure is kept too, and is not retried until the language folder
  // changes.
  static std::optional<CarryOver> done;
  std::lock_guard<std::mutex> guard(mutex);
  // Tests set up several program folders in one process.
  if (!done || done->to != ConfigDatabaseFile(Resources().languageFolder)) done = Attempt();
  return *done;
}

}  // namespace program_folder
