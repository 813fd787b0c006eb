// The folder of the running executable, in the form system code appends
// "\name" to. On Linux it starts with '/', so path mapping passes it through.
#pragma once

#include <string>

namespace platform {

// Directory of /proc/self/exe (no trailing separator), unless overridden.
std::string ProgramFolder();

// Tests point the process at a temporary program folder. An empty string
// restores the real one.
void SetProgramFolderForTests(const std::string& folder);

}  // namespace platform
