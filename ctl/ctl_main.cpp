/*
 * Passes the arguments after the program name to RunCtl.
 */
#include <iostream>

#include "ctl/ctl_commands.h"

int main(int argc, char** argv) {
  return ctl::RunCtl(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
