// Test support: recolta-ctl run on a program folder, its output captured.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace ctl::testing {

// Clears out and err, then runs the tool with --folder folder and args.
int RunCtlIn(const std::string& folder, std::vector<std::string> args, std::ostringstream& out,
             std::ostringstream& err);

}  // namespace ctl::testing
