/*
 * Empties both streams before running the command in this process, so they hold the output of one
 * call.
 */
#include "ctl/testing/run_ctl.h"

#include "ctl/ctl_commands.h"

namespace ctl::testing {

int RunCtlIn(const std::string& folder, std::vector<std::string> args, std::ostringstream& out,
             std::ostringstream& err) {
  out.str("");
  err.str("");
  args.insert(args.begin(), {"--folder", folder});
  return RunCtl(args, out, err);
}

}  // namespace ctl::testing
