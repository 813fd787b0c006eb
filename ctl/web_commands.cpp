/*
 * Runs the account commands: RunWeb matches the words and their exact count, then one handler
 * calls the web account functions on the mapped accounts path. Success writes to the given stream
 * and returns 0, while each failed outcome becomes an exception carrying its description. Only
 * adding an account asks the password source, which the caller passes in.
 */
#include "ctl/web_commands.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/program_folder.h"
#include "web/accounts.h"

namespace ctl {

namespace {

// getline already drops the '\n', so this mainly removes the '\r' of CRLF input: "secret\r"
// becomes "secret". Spaces are kept as part of the password.
std::string TrimLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

std::string AskTerminal(const char* prompt) {
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
  termios saved{};
  // When the settings can't be read, echo is left as it is and nothing is restored later.
  const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  // Restored before the throw below, so end of input doesn't leave the terminal without echo.
  if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::fprintf(stderr, "\n");
  if (!read) throw std::runtime_error("no password given");
  return TrimLineEnd(line);
}

std::string ReadLine(const char*) {
  std::string line;
  if (!std::getline(std::cin, line)) throw std::runtime_error("no password on standard input");
  return TrimLineEnd(line);
}

int UserAdd(const std::string& name, const PasswordSource& passwords, std::ostream& out) {
  // Checked before the prompt, so nobody types a password for a name that will be refused.
  if (!web::IsAccountName(name))
    throw std::runtime_error(web::AccountResult{web::AccountOutcome::kBadName, ""}.Describe(name));
  const std::string password = passwords.ask("Password: ");
  // Without twice, the second ask is never made, so one piped line is enough.
  if (passwords.twice && passwords.ask("Password again: ") != password)
    throw std::runtime_error("the passwords differ");
  const web::AccountResult added =
      web::AddAccount(platform::MapPath(platform::WebAccountsPath()), name, password);
  if (!added.Ok()) throw std::runtime_error(added.Describe(name));
  out << "account " << name << " added\n";
  return 0;
}

int UserRemove(const std::string& name, std::ostream& out) {
  const web::AccountResult removed =
      web::RemoveAccount(platform::MapPath(platform::WebAccountsPath()), name);
  if (!removed.Ok()) throw std::runtime_error(removed.Describe(name));
  out << "account " << name << " removed\n";
  return 0;
}

int UserList(std::ostream& out) {
  web::AccountResult result;
  const auto accounts = web::ReadAccounts(platform::MapPath(platform::WebAccountsPath()), &result);
  // No value means the read failed; an empty list is a success and gets the hint.
  if (!accounts) throw std::runtime_error(result.Describe(""));
  if (accounts->empty()) out << "no accounts (add one with: recolta-ctl web user add NAME)\n";
  for (const web::Account& account : *accounts) out << account.name << "\n";
  return 0;
}

}  // namespace

PasswordSource StandardPasswordSource() {
  if (isatty(STDIN_FILENO)) return {AskTerminal, true};
  return {ReadLine, false};
}

int RunWeb(const std::vector<std::string>& args, const PasswordSource& passwords,
           std::ostream& out) {
  // The size check guards both indexes; "user add" without a name falls through to the usage
  // error.
  if (args.size() >= 2 && args[0] == "user") {
    if (args[1] == "add" && args.size() == 3) return UserAdd(args[2], passwords, out);
    if (args[1] == "remove" && args.size() == 3) return UserRemove(args[2], out);
    if (args[1] == "list" && args.size() == 2) return UserList(out);
  }
  throw std::invalid_argument("web needs: user add NAME, user remove NAME or user list");
}

}  // namespace ctl
