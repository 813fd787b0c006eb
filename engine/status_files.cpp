/*
 * Reads the metrics setting and hands the shared status writer both paths, mapped to host paths.
 */
#include "engine/status_files.h"

#include <string>

#include "engine/server_status.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace engine {

void ConfigureStatusFiles() {
  const std::string metrics =
      platform::ReadProfileString("Status", "PrometheusFile", "", platform::SysParaPath());
  // An empty setting skips MapPath, because empty tells the writer to write no metrics file.
  TheStatusWriter().Configure(platform::MapPath(platform::StatusFilePath()),
                              metrics.empty() ? "" : platform::MapPath(metrics));
}

}  // namespace engine
