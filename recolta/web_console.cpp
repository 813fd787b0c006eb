// The engine library's one web console, shown over the engine's status
// board and the module's system log, with the engine's start, stop and
// resume as its actions.
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

#include "engine/backup_manager.h"
#include "engine/server_status.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"
#include "recolta/host_support.h"
#include "web/console_server.h"
#include "web/tls_identity.h"

namespace {

// Longest wait of a console request for the engine's thread.
constexpr auto kEngineAnswer = std::chrono::seconds(10);

// Held through the whole of a start or a stop, so that looking at g_console and replacing it are
// one step.
std::mutex g_consoleMutex;
// Null while no console runs. Guarded by g_consoleMutex.
std::unique_ptr<web::ConsoleServer> g_console;

// Turns one console action into a call of the engine and its answer into an outcome. The checks go
// from the general to the particular: a running engine, a known server, then the action's own
// condition. The name pointer borrows from request and is valid only as long as that is.
web::ActionResult OnEngine(const web::ActionRequest& request) {
  engine::BackupManager* manager = engine::BackupManager::Instance();
  if (!manager) return {web::ActionOutcome::kNoEngine, "the engine is not running"};
  const char* name = request.server.c_str();
  if (!manager->ServerExists(name)) return {web::ActionOutcome::kUnknown, "no such server"};
  switch (request.kind) {
    case web::ActionKind::kStart:
      return manager->StartBackup(name, 1)
                 ? web::ActionResult{web::ActionOutcome::kDone, "backup started"}
                 : web::ActionResult{web::ActionOutcome::kRefused,
                                     "not started: not logged in, no backup right or nothing due"};
    case web::ActionKind::kStop:
      manager->StopBackup(name);
      return {web::ActionOutcome::kDone, "backup stopped"};
    case web::ActionKind::kResume:
      // Resume ends in the same StartBackup call as start; this check is what sets the two apart.
      if (!manager->IsResumeDue(name))
        return {web::ActionOutcome::kRefused, "nothing to resume: no day left half done"};
      return manager->StartBackup(name, 1)
                 ? web::ActionResult{web::ActionOutcome::kDone, "backup resumed"}
                 : web::ActionResult{web::ActionOutcome::kRefused,
                                     "not resumed: not logged in or no backup right"};
    // Verify is not carried out here and leaves the switch for the refusal below.
    case web::ActionKind::kVerify:
      break;
  }
  return {web::ActionOutcome::kRefused, "not an engine action"};
}

// The engine's commands belong to the host's user-interface thread: a
// console request hands its action there and waits for the answer.
web::ActionResult OnEngineThread(const web::ActionRequest& request) {
  QCoreApplication* application = QCoreApplication::instance();
  // On the application's own thread the action runs at once: waiting here would block the event
  // loop that has to run the queued call, and the wait could only time out. Without an application
  // there is no loop to queue to.
  if (!application || QThread::currentThread() == application->thread()) return OnEngine(request);
  // The waiter and the queued call share the promise, because the wait may end first. A timeout
  // does not withdraw the call: it may still run later, and then needs a live promise and its own
  // copy of request.
  auto answer = std::make_shared<std::promise<web::ActionResult>>();
  auto future = answer->get_future();
  QMetaObject::invokeMethod(
      application, [answer, request] { answer->set_value(OnEngine(request)); },
      Qt::QueuedConnection);
  if (future.wait_for(kEngineAnswer) != std::future_status::ready)
    return {web::ActionOutcome::kNoEngine, "the engine did not answer in time"};
  return future.get();
}

std::string HostName() {
  // The whole array starts as zeros and gethostname is given one byte less than its size, so the
  // name stays terminated even when it is cut off.
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// selfSigned: TLS with the data folder's own certificate, made when missing.
int Start(web::ConsoleOptions options, bool selfSigned, char* text, int size) {
  std::lock_guard guard(g_consoleMutex);
  // A fresh result counts as Ok, which the check before the server's start relies on. Address and
  // port are filled in now so that an earlier refusal can name them too.
  web::ConsoleResult result;
  result.address = options.address;
  result.port = options.port;
  std::string made;
  if (g_console) {
    result.outcome = web::ConsoleOutcome::AlreadyRunning;
  } else {
    if (selfSigned) {
      options.certificateFile = platform::MapPath(platform::WebCertificatePath());
      options.keyFile = platform::MapPath(platform::WebKeyPath());
      const web::IdentityResult identity =
          web::EnsureSelfSigned(options.certificateFile, options.keyFile, HostName());
      // Kept for the log below, where it is written even if the console then fails to start, since
      // the files exist from here on.
      if (identity.outcome == web::IdentityOutcome::kMade)
        made = "self-signed certificate made: " + options.certificateFile;
      if (!identity.Ok()) {
        result.outcome = web::ConsoleOutcome::BadCertificate;
        result.detail = identity.Describe();
      }
    }
    if (result.Ok()) {
      web::ConsoleSources sources;
      // The snapshot is taken at each call, so the console shows the present state. The database
      // paths below are worked out once and stay the same until the next start.
      sources.servers = [] { return engine::StatusBoard::Instance().Snapshot(); };
      sources.logDatabase =
          persistence::ToDatabasePath(platform::JoinPath(platform::ProgramFolder(), "logdata"));
      sources.configDatabase = persistence::ToDatabasePath(
          program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
      sources.log = [](const std::string& line) {
        persistence::TheSystemLog().LogSystem(persistence::LOG_INFO, "%s", line.c_str());
      };
      sources.engine = OnEngineThread;
      g_console = std::make_unique<web::ConsoleServer>(std::move(sources));
      result = g_console->Start(options);
      // A console that failed to start must not stay in g_console, or the next start would answer
      // AlreadyRunning.
      if (!result.Ok()) g_console.reset();
    }
  }
  if (!made.empty())
    persistence::TheSystemLog().LogSystem(persistence::LOG_INFO, "%s", made.c_str());
  const std::string line = result.Describe();
  persistence::TheSystemLog().LogSystem(
      result.Ok() ? persistence::LOG_INFO : persistence::LOG_ERROR, "%s", line.c_str());
  // The size includes the terminating zero: with a size of 10, at most 9 characters of the line
  // arrive.
  if (text && size > 0) std::snprintf(text, static_cast<std::size_t>(size), "%s", line.c_str());
  // The port comes from the server's result, so a caller that asked for port 0 learns which one
  // was chosen.
  return result.Ok() ? result.port : -1;
}

web::ConsoleOptions OptionsFor(const char* address, int port) {
  web::ConsoleOptions options;
  // A std::string cannot be built from a null pointer, so a null address becomes an empty one.
  options.address = address ? address : "";
  options.port = port;
  options.accountsFile = platform::MapPath(platform::WebAccountsPath());
  return options;
}

}  // namespace

extern "C" {

int Recolta_StartWebConsole(const char* address, int port, char* text, int size) {
  return Start(OptionsFor(address, port), false, text, size);
}

int Recolta_StartSecureWebConsole(const char* address, int port, const char* certificate,
                                  const char* key, int flags, char* text, int size) {
  web::ConsoleOptions options = OptionsFor(address, port);
  options.loginForReading = (flags & RECOLTA_WEB_LOGIN) != 0;
  // Certificate and key count only as a pair: when either is null or empty, both are passed over.
  const bool given = certificate && *certificate && key && *key;
  if (given) {
    options.certificateFile = certificate;
    options.keyFile = key;
  }
  const bool selfSigned =
      !given && ((flags & RECOLTA_WEB_TLS) != 0 || !web::IsLoopbackAddress(options.address));
  return Start(options, selfSigned, text, size);
}

void Recolta_StopWebConsole(void) {
  std::lock_guard guard(g_consoleMutex);
  // Destroying the server is what stops it; on a null pointer reset does nothing.
  g_console.reset();
}
}
