// recolta-ctl: the configuration database from the command line.
//
//   recolta-ctl [--folder DIR] servers
//   recolta-ctl [--folder DIR] plan show SERVER
//   recolta-ctl [--folder DIR] plan set SERVER --type T [--channels L] [--days L]
//                                      [--hours L] [--continuous | --range FROM TO]
//   recolta-ctl [--folder DIR] params show
//   recolta-ctl [--folder DIR] params set KEY VALUE
//   recolta-ctl [--folder DIR] progress show [SERVER]
//   recolta-ctl [--folder DIR] resume SERVER --day YYYY-MM-DD
//   recolta-ctl [--folder DIR] log [--server NAME] [--limit N]
//   recolta-ctl [--folder DIR] test SERVER        (ctl/recorder_check.h)
//   recolta-ctl [--folder DIR] alerts show | set ... | test   (ctl/alerts_commands.h)
//
// DIR is the program folder (default: the tool's own). Exit codes: 0 success,
// 1 failure, 2 usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ctl {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int RunCtl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ctl
