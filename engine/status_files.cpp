/*
 * Works out where the status files go, from the program folder and SysPara.ini, and hands both
 * paths to the shared status writer.
 */
#include "engine/status_files.h"

#include "engine/server_status.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace engine {

std::string StatusFilePath() {
  return platform::MapPath(platform::JoinPath(platform::ProgramFolder(), kStatusFileName));
}

void ConfigureStatusFiles() {
  const std::string sysPara = platform::JoinPath(platform::ProgramFolder(), "SysPara.ini");
  const std::string metrics = platform::ReadProfileString("Status", "PrometheusFile", "", sysPara);
  // An empty setting is passed on unmapped, because the writer reads it as no metrics.
  TheStatusWriter().Configure(StatusFilePath(), metrics.empty() ? "" : platform::MapPath(metrics));
}

}  // namespace engine
