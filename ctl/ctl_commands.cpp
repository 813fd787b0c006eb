#include "ctl/ctl_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "ctl/alerts_commands.h"
#include "ctl/offsite_commands.h"
#include "ctl/plan_editing.h"
#include "ctl/recorder_check.h"
#include "ctl/status_view.h"
#include "ctl/verify_command.h"
#include "ctl/web_commands.h"
#include "host/host_ini.h"
#include "host/host_ini_edit.h"
#include "persistence/config_store.h"
#include "persistence/missed_pieces.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_params.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/ini_file.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/printable_text.h"
#include "platform/program_folder.h"
#include "platform/version.h"
#include "program_folder/config_carry_over.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"

namespace ctl {
namespace {

using persistence::BackupPlan;
using persistence::BackupProgress;

constexpr const char* kUsage =
    "Usage: recolta-ctl [--folder DIR] COMMAND\n"
    "Show and change the backup engine's configuration, progress, status and log.\n"
    "\n"
    "Commands:\n"
    "  status [--json]           what each server is doing now (login, day,\n"
    "                            channel, piece, bytes, rate, last error) and\n"
    "                            the recorder keys pinned on first login\n"
    "  servers                   the servers of the database and of Host.ini\n"
    "  servers set SERVER --pieces-at-once N\n"
    "                            pieces of a day downloaded at the same time from a\n"
    "                            recorder of Host.ini, 1-8 (1: one after the other); a\n"
    "                            running host takes it up at its next start\n"
    "  plan show SERVER\n"
    "  plan set SERVER --type T [--channels L] [--days L] [--hours L]\n"
    "                  [--continuous | --range YYYY-MM-DD YYYY-MM-DD]\n"
    "                            T: NO, All, Motion, Alarm, A&M (or A&&M), Manual, 0-5;\n"
    "                            L: lists such as 1-4,6 of channels from 1, days\n"
    "                            sun..sat or 0-6, hours 0-23\n"
    "  params show               each value with its meaning\n"
    "  params set KEY VALUE      AutoReconInterval 0 never reconnect, 1/2/3 every 60/90/120 s;\n"
    "                            DiskFull 0 release the oldest day, 1 stop and sound the\n"
    "                            alarm (when the disks are full); SaveDisk_c..z YES|NO back\n"
    "                            up to that drive or not: a running host takes these up\n"
    "                            within 5 s. Language CODE: at the programs' next start\n"
    "  progress show [SERVER]    the next day each server backs up\n"
    "  missed [SERVER]           pieces that failed their tries: why, how often, the\n"
    "                            next try (later passes fetch them while the recorder\n"
    "                            still has them)\n"
    "  resume SERVER --day YYYY-MM-DD\n"
    "  log [--server NAME] [--limit N]\n"
    "  verify [--day YYYY-MM-DD] [--server NAME] [--repair] [--json]\n"
    "                            hash every backed-up piece again against its day's\n"
    "                            manifest; --repair moves damaged pieces aside and has\n"
    "                            the engine fetch them again\n"
    "  offsite set [--on|--off] [--endpoint URL] [--bucket NAME] [--region R]\n"
    "              [--access-key ID] [--secret-file FILE|-] [--prefix NAME] [--retention DAYS]\n"
    "  offsite status | offsite list YYYY-MM-DD | offsite verify YYYY-MM-DD\n"
    "  offsite backfill [--since YYYY-MM-DD]  queue the pieces backed up before the\n"
    "                            copy was on\n"
    "  test SERVER               reach the recorder, log in, list its channels and search\n"
    "                            yesterday, saying why a step fails\n"
    "  alerts show | alerts test  the alerts of Alerts.ini; a test alert on every channel\n"
    "  alerts set [--quiet HH:MM-HH:MM|off] [--summary HH:MM|off] [--repeat-minutes N]\n"
    "             [--unreachable-minutes N] [--behind-days N] [--offsite-minutes N]\n"
    "             [--host-name NAME] [--mail-server HOST[:PORT]]\n"
    "             [--mail-security starttls|tls|none] [--mail-user U]\n"
    "             [--mail-password-file FILE|-] [--mail-from A] [--mail-to A[,A...]]\n"
    "             [--mail-ca FILE] [--mail-off] [--webhook-url URL]\n"
    "             [--webhook-secret-file FILE|-] [--webhook-off] [--mqtt-server HOST[:PORT]]\n"
    "             [--mqtt-user U] [--mqtt-password-file FILE|-] [--mqtt-prefix P]\n"
    "             [--mqtt-tls yes|no] [--mqtt-ca FILE] [--mqtt-off]\n"
    "  web user add NAME         an account of the web console: the password twice from\n"
    "                            the terminal, or a line of standard input\n"
    "  web user remove NAME | web user list\n"
    "\n"
    "Options:\n"
    "  --folder DIR   the program folder (default: the program's own folder)\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the command failed (verify: damage found), 2 for a\n"
    "wrong command line.\n";

// For a command line of the wrong shape, such as a missing option or an unknown command. Like
// Failure it does not derive from std::exception, so handlers for standard or SQLite exceptions
// let it through to RunCtl.
struct UsageError {
  std::string message;
};
// For a well-formed command that cannot be carried out. Bad values, such as an unreadable date or
// record type, belong here too, so they exit with kExitFailure and without the usage text.
struct Failure {
  std::string message;
};

class Context {
 public:
  Context(std::ostream& out, std::ostream& err) : out(out), err(err) {}

  // Forms the paths of the program folder; the database folder is made only
  // for commands that write.
  void Open(bool forWriting) {
    if (!program_folder::SetUpLanguageResources())
      throw Failure{"no language folder in " + platform::ProgramFolder()};
    const program_folder::CarryOver carried = program_folder::CarryOverConfigDatabase();
    if (carried.outcome == program_folder::CarryOverOutcome::kFailed)
      throw Failure{carried.Describe()};
    if (carried.outcome == program_folder::CarryOverOutcome::kCarried)
      err << "recolta-ctl: " << carried.Describe() << "\n";
    const std::string& resources = program_folder::Resources().languageFolder;
    const std::string folder = program_folder::ConfigDatabaseFolder(resources);
    systemDbPath_ = program_folder::ConfigDatabaseFile(resources);
    if (forWriting) platform::CreateDirectory(folder);
    if (!forWriting && !platform::FileExists(systemDbPath_))
      throw Failure{"no configuration database at " + platform::MapPath(systemDbPath_) +
                    " (the engine creates it at its first start)"};
    db = persistence::ToDatabasePath(systemDbPath_);
    std::string problem;
    if (persistence::CheckConfigDatabase(db, &problem) == persistence::DatabaseHealth::Damaged)
      throw Failure{persistence::DamagedDatabaseAdvice(db, problem)};
  }

  // For a command that also works without a database: false when there is
  // none (nothing is made).
  bool OpenIfPresent() {
    if (!program_folder::SetUpLanguageResources()) return false;
    const std::string file =
        program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder);
    if (!platform::FileExists(file)) return false;
    Open(false);
    return true;
  }

  // Servers of the database and of Host.ini, in that order.
  std::vector<std::string> KnownServers() const {
    std::vector<std::string> names;
    if (!db.empty())
      persistence::LoadServerList(db, [&](const persistence::ServerInfo& info) {
        names.push_back(persistence::ServerNameOf(info));
      });
    for (const auto& record : host::ReadHostIni(platform::HostIniPath(), nullptr)) {
      std::string name = host::RecordName(record);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
  }

  // Called by the commands that name a server before they read or store anything under that name,
  // so a mistyped name leaves no plan or resume point behind. Open has to run first if servers of
  // the database are to count.
  void RequireServer(const std::string& name) const {
    auto known = KnownServers();
    if (std::find(known.begin(), known.end(), name) == known.end())
      throw Failure{"unknown server \"" + name + "\" (not in the database nor in Host.ini)"};
  }

  // The streams are held by reference and must outlive the context.
  std::ostream& out;
  std::ostream& err;
  std::string db;

 private:
  std::string systemDbPath_;
};

// Stored and configured texts as a terminal may show them.
std::string Printable(const std::string& text) {
  return platform::PrintableText(text);
}

// The length is bounded by the array because a completely filled field may have no terminator.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string FormatDay(const platform::SYSTEMTIME& st) {
  // A WORD has at most five digits, so the longest text is 5 + 1 + 5 + 1 + 5 = 17 characters and
  // the terminator.
  char text[24];  // room for any WORD values
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
  return text;
}

platform::SYSTEMTIME DayOf(const Date& date, int hour, int minute, int second, int ms) {
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<platform::WORD>(date.year);
  st.wMonth = static_cast<platform::WORD>(date.month);
  st.wDay = static_cast<platform::WORD>(date.day);
  st.wHour = static_cast<platform::WORD>(hour);
  st.wMinute = static_cast<platform::WORD>(minute);
  st.wSecond = static_cast<platform::WORD>(second);
  st.wMilliseconds = static_cast<platform::WORD>(ms);
  // The weekday is worked out by converting to a time and back; the remaining fields stay as
  // given.
  st.wDayOfWeek = platform::TimeToSystemTime(platform::SystemTimeToTime(st)).wDayOfWeek;
  return st;
}

Date RequireDate(const std::string& text) {
  auto date = ParseDate(text);
  if (!date) throw Failure{"bad date \"" + text + "\" (expected YYYY-MM-DD)"};
  return *date;
}

// Options of the form --name VALUE after the positional words.
class Options {
 public:
  // flags: options without a value besides --continuous.
  Options(const std::vector<std::string>& args, std::size_t from,
          std::initializer_list<const char*> flags = {}) {
    for (std::size_t i = from; i < args.size(); ++i) {
      if (args[i].rfind("--", 0) != 0) throw UsageError{"unexpected argument " + args[i]};
      // words_ and values_ grow together, so values_[i] belongs to words_[i]. For example, --type
      // 2 --continuous gives the words --type and --continuous with the values {2} and {}.
      words_.push_back(args[i]);
      const bool flag = std::any_of(flags.begin(), flags.end(),
                                    [&](const char* name) { return args[i] == name; });
      if (args[i] == "--continuous" || flag) {
        values_.push_back({});
      } else if (args[i] == "--range") {
        // Both dates must follow; with --range at index i the last one needed is at i + 2.
        if (i + 2 >= args.size()) throw UsageError{"--range needs two dates"};
        values_.push_back({args[i + 1], args[i + 2]});
        i += 2;
      } else {
        if (i + 1 >= args.size()) throw UsageError{args[i] + " needs a value"};
        // The next word is consumed as the value even if it begins with dashes, and the increment
        // keeps the loop from reading it as an option.
        values_.push_back({args[++i]});
      }
    }
  }
  // The constructor accepts any option name, so each command calls this with its own list. An
  // unknown option is parsed as one that takes a value; at the end of the line it is therefore
  // reported as lacking a value.
  void Allow(std::initializer_list<const char*> names) const {
    for (const auto& word : words_)
      if (std::none_of(names.begin(), names.end(), [&](const char* n) { return word == n; }))
        throw UsageError{"unknown option " + word};
  }
  // Returns the first occurrence when an option is repeated, and null when it is absent. A flag
  // gives a pointer to an empty list, so test the pointer, not the content. The pointer is valid
  // as long as this object lives.
  const std::vector<std::string>* Get(const std::string& name) const {
    for (std::size_t i = 0; i < words_.size(); ++i)
      if (words_[i] == name) return &values_[i];
    return nullptr;
  }
  // Reads the first value, so it must not be asked for a flag, whose list is empty.
  std::optional<std::string> Value(const std::string& name) const {
    auto v = Get(name);
    return v ? std::optional<std::string>((*v)[0]) : std::nullopt;
  }

 private:
  std::vector<std::string> words_;
  std::vector<std::vector<std::string>> values_;
};

int Servers(Context& ctx) {
  ctx.Open(false);
  persistence::LoadServerList(ctx.db, [&](const persistence::ServerInfo& info) {
    ctx.out << Printable(persistence::ServerNameOf(info)) << "\t"
            << Printable(FieldText(info.szAddress)) << ":" << info.wPort << "\ttype "
            << info.wDeviceType << "\tdatabase\t" << persistence::PiecesAtOnceOf(info.bPiecesAtOnce)
            << " at once\n";
  });
  std::vector<std::string> problems;
  for (const auto& record : host::ReadHostIni(platform::HostIniPath(), &problems))
    ctx.out << Printable(host::RecordName(record)) << "\t" << Printable(FieldText(record.szAddress))
            << ":" << record.wPort << "\ttype " << record.wDeviceType << "\tHost.ini\t"
            << persistence::PiecesAtOnceOf(record.bPiecesAtOnce) << " at once\n";
  for (const auto& problem : problems) ctx.err << Printable(problem) << "\n";
  return kExitOk;
}

int ServersSet(Context& ctx, const std::string& server, const Options& options) {
  options.Allow({"--pieces-at-once"});
  const std::optional<std::string> text = options.Value("--pieces-at-once");
  if (!text) throw UsageError{"servers set needs --pieces-at-once"};
  const bool digits = !text->empty() && text->size() <= 2 &&
                      text->find_first_not_of("0123456789") == std::string::npos;
  std::string error;
  if (!digits || !host::SetPiecesAtOnce(platform::HostIniPath(), server, std::stoi(*text), &error))
    throw Failure{digits ? error : "pieces at once must be 1-8"};
  ctx.out << server << ": " << *text << " piece(s) at once from the host's next start\n";
  return kExitOk;
}

int PlanShow(Context& ctx, const std::string& server) {
  ctx.Open(false);
  ctx.RequireServer(server);
  BackupPlan plan;
  if (!persistence::LoadPlan(ctx.db, server, &plan))
    throw Failure{"the plan of \"" + server + "\" cannot be read"};
  ctx.out << DescribePlan(plan);
  return kExitOk;
}

int PlanSet(Context& ctx, const std::string& server, const Options& options) {
  options.Allow({"--type", "--channels", "--days", "--hours", "--continuous", "--range"});
  auto typeText = options.Value("--type");
  if (!typeText) throw UsageError{"plan set needs --type"};
  auto type = ParseRecordType(*typeText);
  if (!type)
    throw Failure{"bad record type \"" + *typeText +
                  "\" (NO, All, Motion, Alarm, A&M or A&&M, Manual, or 0-5)"};
  // Channels are counted from 1, as the windows and the status show them.
  auto channels =
      ParseNumberList(options.Value("--channels").value_or("all"), 1, persistence::kMaxChannels);
  auto days = ParseDayList(options.Value("--days").value_or("all"));
  auto hours = ParseNumberList(options.Value("--hours").value_or("all"), 0, 23);
  if (!channels) throw Failure{"bad channel list (1-64, e.g. 1-4,6)"};
  if (!days) throw Failure{"bad day list (sun..sat or 0-6, e.g. mon-fri)"};
  if (!hours) throw Failure{"bad hour list (0-23, e.g. 8-17)"};
  std::optional<Date> from, to;
  if (auto range = options.Get("--range")) {
    from = RequireDate((*range)[0]);
    to = RequireDate((*range)[1]);
    if (std::tie(from->year, from->month, from->day) > std::tie(to->year, to->month, to->day))
      throw Failure{"the range ends before it starts"};
  }
  ctx.Open(true);
  ctx.RequireServer(server);
  BackupPlan plan;
  persistence::LoadPlan(ctx.db, server, &plan);
  for (int& channel : *channels) --channel;  // the plan's row
  SetPlanCells(&plan, *channels, *days, *hours, *type);
  if (options.Get("--continuous")) {
    plan.endWay = 0;
    plan.startDate = {};
    plan.endDate = {};
  } else if (from) {
    plan.endWay = 1;
    plan.startDate = DayOf(*from, 0, 0, 0, 0);
    plan.endDate = DayOf(*to, 23, 59, 59, 999);
  }
  if (!persistence::SavePlan(ctx.db, server, plan)) throw Failure{"the plan cannot be saved"};
  ctx.out << "plan of " << server << " saved\n";
  return kExitOk;
}

std::string LanguageCodes() {
  std::string codes;
  for (int code : program_folder::kLanguageCodes) {
    // Builds entries of code and folder name separated by commas; substr(1) leaves out the first
    // character of the folder name.
    codes += (codes.empty() ? "" : ", ") + std::to_string(code) + " " +
             std::string(program_folder::LanguageFolderName(code).substr(1));
  }
  return codes;
}

int LanguageSet(Context& ctx, const std::string& value) {
  const bool digits =
      !value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == value.npos;
  const int code = digits ? std::stoi(value) : -1;
  if (code != program_folder::kDefaultLanguageCode &&
      program_folder::LanguageFolderName(code) == program_folder::LanguageFolderName(-1))
    throw Failure{"unknown language code \"" + value + "\" (" + LanguageCodes() + ")"};
  // The document the programs read, changed where they look.
  const std::string file = platform::SysParaPath();
  std::string error;
  bool missing = false;
  std::optional<platform::IniDocument> document = platform::LoadIniFile(file, &error, &missing);
  if (!document && !missing) throw Failure{"cannot read " + platform::MapPath(file) + ": " + error};
  if (!document) document = platform::IniDocument::Parse("");
  document->Set("system", "Language", std::to_string(code));
  if (const platform::ReplaceResult saved = document->Save(file); !saved.Ok())
    throw Failure{saved.Describe()};
  ctx.out << "Language=" << code << " (" << program_folder::LanguageFolderName(code).substr(1)
          << "): the windows change at the next start of the host and of Revue\n";
  if (const pid_t host = platform::FolderLockHolder(platform::ProgramFolder()))
    ctx.out << "recolta-host (pid " << host << ") is running: restart it for the change\n";
  return kExitOk;
}

// "KEY=VALUE  (what it means)".
std::string ParamLine(const std::string& key, const std::string& value) {
  const std::string meaning = persistence::ParamMeaning(key, value);
  return key + "=" + value + (meaning.empty() ? "" : "  (" + meaning + ")");
}

int ParamsShow(Context& ctx) {
  ctx.Open(false);
  const int language = platform::GetPrivateProfileInt(
      "system", "Language", program_folder::kDefaultLanguageCode, platform::SysParaPath());
  ctx.out << "Language=" << language << " ("
          << program_folder::LanguageFolderName(language).substr(1) << ")\n";
  auto show = [&](const std::string& key) {
    std::string value;
    persistence::LoadParam(ctx.db, key, &value);
    ctx.out << ParamLine(key, value) << "\n";
  };
  show(persistence::kAutoReconIntervalKey);
  show(persistence::kDiskFullKey);
  for (int entry = 0; entry < persistence::kDriveEntries; ++entry)
    show(persistence::SaveDiskKey(persistence::DriveLetterOfEntry(entry)));
  return kExitOk;
}

int ParamsSet(Context& ctx, const std::string& key, const std::string& value) {
  if (key == "Language") return LanguageSet(ctx, value);
  bool valid = false;
  if (key == persistence::kAutoReconIntervalKey)
    valid = value.size() == 1 && value[0] >= '0' && value[0] <= '3';
  else if (key == persistence::kDiskFullKey)
    valid = value == "0" || value == "1";
  else if (key.size() == 10 && key.rfind("SaveDisk_", 0) == 0 &&
           persistence::DriveEntryOfLetter(key[9]) >= 0 && key[9] >= 'c')
    valid = value == "YES" || value == "NO";
  else
    throw Failure{"unknown parameter " + key +
                  " (AutoReconInterval, DiskFull, SaveDisk_c .. SaveDisk_z, Language)"};
  if (!valid) throw Failure{"bad value \"" + value + "\" for " + key};
  // The engine backs up only to drives of the map: a drive enabled outside
  // it would never be used, and nobody told.
  if (key.rfind("SaveDisk_", 0) == 0 && value == "YES") {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[9])));
    const auto map = platform::ReadDriveMap();
    if (std::none_of(map.begin(), map.end(),
                     [&](const platform::DriveMapEntry& e) { return e.letter == letter; }))
      throw Failure{std::string("drive ") + letter + " is not in " +
                    platform::MapPath(platform::DrivesIniPath()) + ": map it there first (" +
                    letter + "=/folder)"};
  }
  ctx.Open(true);
  if (!persistence::SaveParam(ctx.db, key, value)) throw Failure{"the parameter cannot be saved"};
  ctx.out << ParamLine(key, value) << "\n";
  if (const pid_t host = platform::FolderLockHolder(platform::ProgramFolder()))
    ctx.out << "recolta-host (pid " << host << ") takes it up within 5 s\n";
  else
    ctx.out << "no recolta-host runs on this folder: the engine reads it when it starts\n";
  return kExitOk;
}

void ShowProgress(Context& ctx, const std::string& server) {
  BackupProgress progress{};
  progress.done = 1;
  persistence::LoadProgress(ctx.db, server, &progress);
  // Year 0, the value set before loading, is the sign that nothing is stored for this server.
  if (progress.day.wYear == 0) {
    ctx.out << Printable(server) << "\tno progress\n";
    return;
  }
  // The loaded form, as the engine sees it: a finished last channel already
  // points at the next day (carried into the next month when needed).
  auto day = platform::TimeToSystemTime(platform::SystemTimeToTime(progress.day));
  // progress.channel counts from 0. With 16 channels, channel 3 unfinished gives next channel 4,
  // channel 3 finished gives 5, and channel 15 finished gives 1 of the following day.
  const bool dayMoved = progress.done != 0 && progress.channel == progress.channelCount - 1;
  // Channels counted from 1, as the windows count them.
  const int nextChannel = dayMoved ? 1 : progress.channel + (progress.done ? 2 : 1);
  ctx.out << Printable(server) << "\tnext day to back up " << FormatDay(day) << ", from channel "
          << nextChannel;
  // The count is left out when it is 0, as in the point that Resume builds.
  if (progress.channelCount > 0) ctx.out << " of " << progress.channelCount;
  ctx.out << "\n";
}

int ProgressShow(Context& ctx, const std::optional<std::string>& server) {
  ctx.Open(false);
  if (server) {
    ctx.RequireServer(*server);
    ShowProgress(ctx, *server);
    return kExitOk;
  }
  std::vector<std::string> names;
  try {
    persistence::SqliteDb db;
    db.open(ctx.db.c_str());
    // Without this check, a database that has no progress table yet would end in an exception
    // instead of the message below.
    if (db.tableExists("backupprogress"))
      for (auto q = db.query("select devsvrname from backupprogress;"); !q.eof(); q.nextRow())
        names.push_back(q.fieldTextOr(0, ""));
  } catch (const persistence::SqliteException& e) {
    throw Failure{std::string("the database cannot be read: ") + e.errorMessage()};
  }
  if (names.empty()) ctx.out << "no progress stored\n";
  // Runs after the block above has closed its connection. The names come from the progress table
  // itself, so servers no longer configured are shown as well.
  for (const auto& name : names) ShowProgress(ctx, name);
  return kExitOk;
}

int Resume(Context& ctx, const std::string& server, const Options& options) {
  options.Allow({"--day"});
  auto dayText = options.Value("--day");
  if (!dayText) throw UsageError{"resume needs --day YYYY-MM-DD"};
  Date day = RequireDate(*dayText);
  ctx.Open(true);
  ctx.RequireServer(server);
  // A started first channel: the engine resumes it the first time its window
  // is shown, and its passes then go on day by day.
  BackupProgress progress{};
  // Copies at most one character less than the field holds; the structure was zeroed, so the name
  // stays terminated.
  std::strncpy(progress.szServerName, server.c_str(), sizeof(progress.szServerName) - 1);
  progress.day = DayOf(day, 0, 0, 0, 0);
  progress.channel = 0;
  progress.done = 0;
  if (!persistence::SaveProgress(ctx.db, server, progress))
    throw Failure{"the resume point cannot be saved"};
  ctx.out << server << " resumes at " << FormatDay(progress.day) << ", channel 1\n";
  return kExitOk;
}

int LogCommand(Context& ctx, const Options& options) {
  options.Allow({"--server", "--limit"});
  int limit = 50;
  if (auto text = options.Value("--limit")) {
    auto list = ParseNumberList(*text, 1, 1000000);
    if (!list || list->size() != 1) throw Failure{"bad --limit \"" + *text + "\""};
    limit = (*list)[0];
  }
  auto server = options.Value("--server");
  if (server) {
    // The servers of Host.ini are known before the engine made its database.
    try {
      ctx.Open(false);
    } catch (const Failure&) {
    }
    ctx.RequireServer(*server);
  }
  const std::string path = platform::SystemLogPath();
  if (!platform::FileExists(path)) throw Failure{"no system log at " + platform::MapPath(path)};
  std::vector<std::string> lines;
  try {
    persistence::SqliteDb db;
    db.open(persistence::ToDatabasePath(path).c_str());
    if (!db.tableExists("systemlog")) throw Failure{"the system log is empty"};
    persistence::SqliteText sql;
    if (server)
      sql.format(
          "select logtime, emType, lpszSvr, szChannel, lpszStr from systemlog where lpszSvr = %Q "
          "order by indexno desc limit %d;",
          server->c_str(), limit);
    else
      sql.format(
          "select logtime, emType, lpszSvr, szChannel, lpszStr from systemlog "
          "order by indexno desc limit %d;",
          limit);
    static const char* kLevels[] = {"INFO:", "WARING:", "ERROR:", "NOTE:"};
    for (auto q = db.query(sql.text()); !q.eof(); q.nextRow()) {
      int level = std::atoi(q.fieldTextOr(1, "0"));
      // The rows hold what recorders sent, raw; a terminal gets it escaped.
      std::string line = platform::PrintableText(q.fieldTextOr(0, "")) + " " +
                         (level >= 0 && level < 4 ? kLevels[level] : "") + " [" +
                         platform::PrintableText(q.fieldTextOr(2, "")) + "][" +
                         platform::PrintableText(q.fieldTextOr(3, "")) + "] " +
                         platform::PrintableText(q.fieldTextOr(4, ""));
      lines.push_back(line);
    }
  } catch (const persistence::SqliteException& e) {
    throw Failure{std::string("the system log cannot be read: ") + e.errorMessage()};
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) ctx.out << *it << "\n";
  return kExitOk;
}

// What the device library pinned, server by server.
std::vector<std::pair<std::string, std::string>> PinnedKeys() {
  const std::string file = platform::RecorderKeysPath();
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& server : platform::ReadProfileSectionNames(file))
    keys.emplace_back(server, platform::ReadProfileString(server, "Key", "", file));
  return keys;
}

int Status(Context& ctx, const Options& options) {
  options.Allow({"--json"});
  const std::string path = platform::MapPath(platform::StatusFilePath());
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw Failure{"no status at " + path + " (the engine writes it every second while it runs)"};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto status = ParseStatusFile(text);
  if (!status) throw Failure{"the status file " + path + " cannot be read"};
  if (options.Get("--json")) {
    ctx.out << text;
    return kExitOk;
  }
  ctx.out << StatusTable(*status, static_cast<std::int64_t>(std::time(nullptr)))
          << PinnedKeysTable(PinnedKeys());
  std::vector<persistence::MissedPiece> missed;
  if (ctx.OpenIfPresent()) persistence::LoadMissedPieces(ctx.db, "", &missed);
  if (!missed.empty())
    ctx.out << missed.size() << " missed piece(s) wait for another try: recolta-ctl missed\n";
  return kExitOk;
}

std::string TimeText(std::int64_t time) {
  const platform::SYSTEMTIME st =
      platform::TimeToSystemTime(static_cast<platform::CalendarTime>(time));
  char text[48];
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", FormatDay(st).c_str(), st.wHour, st.wMinute,
                st.wSecond);
  return text;
}

int Missed(Context& ctx, const std::optional<std::string>& server) {
  ctx.Open(false);
  if (server) ctx.RequireServer(*server);
  std::vector<persistence::MissedPiece> missed;
  if (!persistence::LoadMissedPieces(ctx.db, server.value_or(""), &missed))
    throw Failure{"the missed pieces cannot be read"};
  if (missed.empty()) {
    ctx.out << "no missed pieces\n";
    return kExitOk;
  }
  for (const persistence::MissedPiece& piece : missed) {
    ctx.out << Printable(piece.server) << "\tchannel ";
    // A piece that verify --repair listed gets its number at the next pass.
    if (persistence::KnownByChannelName(piece)) {
      ctx.out << "?";
    } else {
      ctx.out << piece.channel + 1;
    }
    ctx.out << " (" << Printable(piece.channelName) << ")\t" << Printable(piece.piece) << "\t"
            << Printable(piece.reason) << ", " << piece.tries << " tries, next "
            << TimeText(piece.nextTry) << "\n";
  }
  return kExitOk;
}

int Verify(Context& ctx, const Options& options) {
  options.Allow({"--day", "--server", "--repair", "--json"});
  VerifyRequest request;
  if (auto dayText = options.Value("--day")) {
    const Date day = RequireDate(*dayText);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.year, day.month, day.day);
    request.day = text;
  }
  request.server = options.Value("--server");
  request.repair = options.Get("--repair") != nullptr;
  request.json = options.Get("--json") != nullptr;
  request.terminal = &ctx.err == &std::cerr && isatty(STDERR_FILENO);
  // Reading needs no database; moving a progress back does.
  try {
    ctx.Open(false);
  } catch (const Failure&) {
    if (request.repair) throw;
  }
  if (request.server) ctx.RequireServer(*request.server);
  request.databasePath = ctx.db;
  request.now = platform::Now();
  request.known = ctx.KnownServers();
  return RunVerify(request, ctx.out, ctx.err);
}

int Offsite(Context& ctx, const std::vector<std::string>& args) {
  // The subcommand decides how the database is opened: a writing one may create the folder, a
  // reading one requires the file.
  ctx.Open(OffsiteCommandWrites(args));
  try {
    return RunOffsite(ctx.db, args, std::cin, ctx.out);
  } catch (const std::invalid_argument& e) {
    throw UsageError{e.what()};
  } catch (const std::runtime_error& e) {
    throw Failure{e.what()};
  }
}

int Alerts(Context& ctx, const std::vector<std::string>& args) {
  try {
    return RunAlerts(args, std::cin, ctx.out);
  } catch (const std::invalid_argument& e) {
    throw UsageError{e.what()};
  } catch (const std::runtime_error& e) {
    throw Failure{e.what()};
  }
}

template <class Record>
RecorderEntry EntryOf(const std::string& name, const Record& record) {
  RecorderEntry entry;
  entry.name = name;
  entry.address = FieldText(record.szAddress);
  entry.user = FieldText(record.szUser);
  entry.password = FieldText(record.szPassword);
  entry.port = record.wPort;
  entry.deviceType = record.wDeviceType;
  return entry;
}

// The entry as the engine gets it: from Host.ini, else from the database.
int TestServer(Context& ctx, const std::string& name) {
  std::optional<RecorderEntry> entry;
  for (const auto& record : host::ReadHostIni(platform::HostIniPath(), nullptr)) {
    if (!entry && host::RecordName(record) == name) entry = EntryOf(name, record);
  }
  if (!entry) {
    try {
      ctx.Open(false);
      persistence::LoadServerList(ctx.db, [&](const persistence::ServerInfo& info) {
        if (!entry && persistence::ServerNameOf(info) == name) entry = EntryOf(name, info);
      });
    } catch (const Failure&) {
    }
  }
  if (!entry)
    throw Failure{"unknown server \"" + name + "\" (not in Host.ini nor in the database)"};
  return CheckRecorder(*entry, platform::DeviceLibraryPath(), platform::Now(), ctx.out);
}

int Web(Context& ctx, const std::vector<std::string>& args) {
  try {
    return RunWeb(args, StandardPasswordSource(), ctx.out);
  } catch (const std::invalid_argument& e) {
    throw UsageError{e.what()};
  } catch (const std::runtime_error& e) {
    throw Failure{e.what()};
  }
}

int Dispatch(Context& ctx, const std::vector<std::string>& a) {
  auto need = [&](std::size_t n) {
    if (a.size() < n) throw UsageError{"missing arguments"};
  };
  need(1);
  const std::string& cmd = a[0];
  if (cmd == "servers" && a.size() == 1) return Servers(ctx);
  if (cmd == "servers" && a.size() >= 3 && a[1] == "set")
    return ServersSet(ctx, a[2], Options(a, 3));
  if (cmd == "status") return Status(ctx, Options(a, 1, {"--json"}));
  if (cmd == "plan") {
    need(3);
    if (a[1] == "show" && a.size() == 3) return PlanShow(ctx, a[2]);
    if (a[1] == "set") return PlanSet(ctx, a[2], Options(a, 3));
  }
  if (cmd == "params") {
    need(2);
    if (a[1] == "show" && a.size() == 2) return ParamsShow(ctx);
    if (a[1] == "set" && a.size() == 4) return ParamsSet(ctx, a[2], a[3]);
  }
  if (cmd == "progress" && a.size() >= 2 && a[1] == "show" && a.size() <= 3)
    return ProgressShow(ctx, a.size() == 3 ? std::optional<std::string>(a[2]) : std::nullopt);
  if (cmd == "resume") {
    need(2);
    return Resume(ctx, a[1], Options(a, 2));
  }
  if (cmd == "log") return LogCommand(ctx, Options(a, 1));
  if (cmd == "missed" && a.size() <= 2)
    return Missed(ctx, a.size() == 2 ? std::optional<std::string>(a[1]) : std::nullopt);
  if (cmd == "offsite") return Offsite(ctx, {a.begin() + 1, a.end()});
  if (cmd == "alerts") return Alerts(ctx, {a.begin() + 1, a.end()});
  if (cmd == "web") return Web(ctx, {a.begin() + 1, a.end()});
  if (cmd == "test" && a.size() == 2) return TestServer(ctx, a[1]);
  if (cmd == "verify") return Verify(ctx, Options(a, 1, {"--repair", "--json"}));
  throw UsageError{"unknown command"};
}

}  // namespace

int RunCtl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> rest = args;
  // Recognised as the first word only. It must take effect before a command runs, because the
  // paths are formed from the program folder.
  if (rest.size() >= 2 && rest[0] == "--folder") {
    platform::SetProgramFolderForTests(rest[1]);
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.empty() || rest[0] == "--help" || rest[0] == "-h") {
    (rest.empty() ? err : out) << kUsage;
    return rest.empty() ? kExitUsage : kExitOk;
  }
  if (rest[0] == "--version") {
    out << "recolta-ctl (Recolta) " << RECOLTA_VERSION << "\n";
    return kExitOk;
  }
  Context ctx(out, err);
  // The two error types become exit statuses here; other exceptions pass on to the caller.
  try {
    return Dispatch(ctx, rest);
  } catch (const UsageError& e) {
    err << "recolta-ctl: " << e.message << "\n" << kUsage;
    return kExitUsage;
  } catch (const Failure& e) {
    err << "recolta-ctl: " << e.message << "\n";
    return kExitFailure;
  }
}

}  // namespace ctl
