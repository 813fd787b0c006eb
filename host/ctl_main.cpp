/*
 * Passes the arguments after the program name to RunCtl and returns its result as the exit status.
 */
#include <iostream>

#include "host/ctl_commands.h"

int main(int argc, char** argv) {
  return host::RunCtl(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
