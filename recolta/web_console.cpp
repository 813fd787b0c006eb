// The engine library's one web console, shown over the engine's status
// board and the module's system log.
#include <cstdio>
#include <memory>
#include <mutex>

#include "engine/server_status.h"
#include "persistence/sqlite_db.h"
#include "persistence/system_log.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "program_folder/config_database.h"
#include "program_folder/language_folder.h"
#include "recolta/host_support.h"
#include "web/console_server.h"

namespace {

std::mutex g_consoleMutex;
std::unique_ptr<web::ConsoleServer> g_console;

}  // namespace

extern "C" {

int Recolta_StartWebConsole(const char* address, int port, char* text, int size) {
  std::lock_guard guard(g_consoleMutex);
  web::ConsoleResult result;
  if (g_console) {
    result.outcome = web::ConsoleOutcome::AlreadyRunning;
  } else {
    web::ConsoleSources sources;
    sources.servers = [] { return engine::StatusBoard::Instance().Snapshot(); };
    sources.logDatabase =
        persistence::ToDatabasePath(platform::JoinPath(platform::ProgramFolder(), "logdata"));
    sources.configDatabase = persistence::ToDatabasePath(
        program_folder::ConfigDatabaseFile(program_folder::Resources().languageFolder));
    g_console = std::make_unique<web::ConsoleServer>(std::move(sources));
    web::ConsoleOptions options;
    options.address = address ? address : "";
    options.port = port;
    result = g_console->Start(options);
    if (!result.Ok()) g_console.reset();
  }
  const std::string line = result.Describe();
  persistence::TheSystemLog().LogSystem(
      result.Ok() ? persistence::LOG_INFO : persistence::LOG_ERROR, "%s", line.c_str());
  if (text && size > 0) std::snprintf(text, static_cast<std::size_t>(size), "%s", line.c_str());
  return result.Ok() ? result.port : -1;
}

void Recolta_StopWebConsole(void) {
  std::lock_guard guard(g_consoleMutex);
  g_console.reset();
}
}
