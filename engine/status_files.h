// Where the engine writes its live status: status.json in the program
// folder, and the Prometheus text file named by SysPara.ini
//
//   [Status]
//   PrometheusFile=/var/lib/prometheus/node-exporter/recolta.prom
//
// (absent or empty: none).
#pragma once

namespace engine {

// Points the status writer at the program folder's files.
void ConfigureStatusFiles();

}  // namespace engine
