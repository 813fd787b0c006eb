// Secrets given to recolta-ctl: from a file or, for "-", a line of standard
// input; never from the command line, where other users could read them.
#pragma once

#include <istream>
#include <string>

namespace ctl {

// The first line of the file (or of in), without its line end. Throws
// std::runtime_error when it cannot be read or is empty.
std::string ReadSecret(const std::string& source, std::istream& in);

}  // namespace ctl
