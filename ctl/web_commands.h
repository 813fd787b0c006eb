// recolta-ctl web: the web console's accounts (WebAccounts.txt).
//
//   web user add NAME       the password twice from the terminal, without
//                           echo, or one line of standard input when it is
//                           not a terminal
//   web user remove NAME
//   web user list
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ctl {

// Asks for a password with the prompt; throws std::runtime_error when none
// can be read.
using PasswordPrompt = std::function<std::string(const char* prompt)>;

struct PasswordSource {
  PasswordPrompt ask;
  bool twice = false;  // a person types it: asked again to catch a typo
};

// The terminal's when standard input is one, else a line of standard input.
PasswordSource StandardPasswordSource();

// args after "web". Exit codes as RunCtl's; usage errors are thrown as
// std::invalid_argument, failures as std::runtime_error.
int RunWeb(const std::vector<std::string>& args, const PasswordSource& passwords,
           std::ostream& out);

}  // namespace ctl
