#include "host/host_alerts.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "platform/paths.h"
#include "platform/program_folder.h"

namespace host {

std::unique_ptr<alerts::Alerter> StartAlerts(alerts::Alerter::Log log, std::string* problem) {
  auto config = alerts::LoadAlertsConfig(alerts::AlertsFilePath(), problem);
  if (!config) return nullptr;
  auto channels = alerts::ChannelsOf(*config);
  if (channels.empty()) return nullptr;
  return std::make_unique<alerts::Alerter>(*config, std::move(channels), std::move(log));
}

std::optional<alerts::AlertEvent> EventOfFact(const char* kind, const char* recorder,
                                              const char* text, int problem, long value) {
  const auto k = alerts::KindFromName(kind ? kind : "");
  if (!k || *k == alerts::AlertKind::kTest) return std::nullopt;
  return alerts::AlertEvent{*k, recorder ? recorder : "", text ? text : "", problem != 0, value};
}

bool RunMark::Begin() {
  const bool left = access(path_.c_str(), F_OK) == 0;
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd >= 0) {
    const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr))) + "\n";
    ssize_t ignored = write(fd, stamp.data(), stamp.size());
    (void)ignored;
    close(fd);
  }
  return left;
}

void RunMark::End() {
  unlink(path_.c_str());
}

std::string RunMarkPath() {
  return platform::MapPath(platform::RunMarkPath());
}

}  // namespace host
