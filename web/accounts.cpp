/*
 * Keeps web login accounts in a tab-separated text file and checks passwords against their
 * Argon2id hashes. AddAccount and RemoveAccount read the whole file, change the list in memory and
 * write all of it back, so a failed read ends the call before anything is written. CheckLogin
 * touches no file: it works on a list the caller has already read, and sees later changes only
 * after a new read.
 */
#include "web/accounts.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file_replacement.h"

namespace web {

namespace {

// The file holds the only copy of the hashes: synced, and its owner's alone.
constexpr mode_t kAccountFileMode = 0600;

// Nothing is escaped here: IsAccountName admits neither tab nor newline, and a second tab would
// end up inside the hash when read back.
std::string FileText(const std::vector<Account>& accounts) {
  std::string text;
  for (const Account& account : accounts) text += account.name + "\t" + account.hash + "\n";
  return text;
}

AccountResult Write(const std::string& path, const std::vector<Account>& accounts) {
  platform::ReplaceOptions options;
  options.mode = kAccountFileMode;
  const platform::ReplaceResult replaced = platform::ReplaceFile(path, FileText(accounts), options);
  if (!replaced.Ok()) return {AccountOutcome::kCannotWrite, replaced.Describe()};
  // An older file keeps its mode through the rename; this one must not.
  if (chmod(path.c_str(), kAccountFileMode) != 0)
    return {AccountOutcome::kCannotWrite, path + ": " + std::strerror(errno)};
  return {};
}

// sodium_init returns 1 when the library is already set up and a negative value only on failure,
// so calling this before every use is fine.
bool Init() {
  return sodium_init() >= 0;
}

}  // namespace

// The name appears only in the texts for kBadName, kExists and kUnknown; callers with another
// outcome can pass an empty one.
std::string AccountResult::Describe(std::string_view name) const {
  const std::string who = "\"" + std::string(name) + "\"";
  switch (outcome) {
    case AccountOutcome::kOk:
      return "done";
    case AccountOutcome::kBadName:
      return "bad account name " + who + " (1 to " + std::to_string(kMaxAccountName) +
             " letters, digits, '.', '_' or '-')";
    case AccountOutcome::kWeakPassword:
      return "the password needs at least " + std::to_string(kMinPasswordLength) +
             " characters (at most " + std::to_string(kMaxPasswordLength) + ")";
    case AccountOutcome::kExists:
      return "account " + who + " exists already";
    case AccountOutcome::kUnknown:
      return "no account " + who;
    case AccountOutcome::kCannotRead:
      return "cannot read the accounts: " + detail;
    case AccountOutcome::kCannotWrite:
      return "cannot write the accounts: " + detail;
    case AccountOutcome::kCannotHash:
      return "cannot hash the password (out of memory)";
  }
  return "";
}

// Compares ASCII ranges instead of using isalnum, so the result does not depend on the locale. The
// length is counted in bytes.
bool IsAccountName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxAccountName &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
         });
}

// One damaged line refuses the whole file. Skipping it would drop that account for good at the
// next write, since the callers write back just what they got from here.
std::optional<std::vector<Account>> ReadAccounts(const std::string& path, AccountResult* result) {
  std::vector<Account> accounts;
  std::ifstream in(path);
  if (!in) {
    // Only a file that does not exist counts as an empty list, which lets the first AddAccount
    // create it. Any other open error is reported.
    if (errno == ENOENT) return accounts;
    if (result) *result = {AccountOutcome::kCannotRead, path + ": " + std::strerror(errno)};
    return std::nullopt;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Blank lines are counted before they are skipped, so the reported number matches the line in
    // the file.
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    Account account;
    // Without a tab both fields stay empty and the name check below refuses the line.
    if (tab != std::string::npos) {
      account.name = line.substr(0, tab);
      account.hash = line.substr(tab + 1);
    }
    // crypto_pwhash_STRBYTES includes the terminating zero, so a hash of that many characters is
    // already too long.
    if (!IsAccountName(account.name) || account.hash.rfind("$argon2id$", 0) != 0 ||
        account.hash.size() >= crypto_pwhash_STRBYTES) {
      if (result)
        *result = {AccountOutcome::kCannotRead,
                   path + ": line " + std::to_string(number) + " is damaged"};
      return std::nullopt;
    }
    accounts.push_back(std::move(account));
  }
  return accounts;
}

// The salt is random, so hashing the same password twice gives different strings; compare with
// crypto_pwhash_str_verify, never with ==.
std::string HashPassword(const std::string& password) {
  if (!Init()) return "";
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return "";
  return hash;
}

AccountResult AddAccount(const std::string& path, const std::string& name,
                         const std::string& password) {
  if (!IsAccountName(name)) return {AccountOutcome::kBadName, ""};
  // Both limits count bytes, not characters, of the password.
  if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength)
    return {AccountOutcome::kWeakPassword, ""};
  AccountResult result;
  auto accounts = ReadAccounts(path, &result);
  if (!accounts) return result;
  for (const Account& account : *accounts)
    if (account.name == name) return {AccountOutcome::kExists, ""};
  Account account{name, HashPassword(password)};
  // An empty hash must not be stored: ReadAccounts would then call the line damaged and refuse
  // every account in the file.
  if (account.hash.empty()) return {AccountOutcome::kCannotHash, ""};
  accounts->push_back(std::move(account));
  return Write(path, *accounts);
}

AccountResult RemoveAccount(const std::string& path, const std::string& name) {
  AccountResult result;
  auto accounts = ReadAccounts(path, &result);
  if (!accounts) return result;
  // ReadAccounts does not reject duplicate names, so this removes each entry with the name. An
  // unknown name returns before the file is written.
  const auto gone = std::remove_if(accounts->begin(), accounts->end(),
                                   [&](const Account& account) { return account.name == name; });
  if (gone == accounts->end()) return {AccountOutcome::kUnknown, ""};
  accounts->erase(gone, accounts->end());
  return Write(path, *accounts);
}

bool CheckLogin(const std::vector<Account>& accounts, const std::string& name,
                const std::string& password) {
  if (!Init() || password.size() > kMaxPasswordLength) return false;
  // Made once, on the first call that gets here, and then reused for unknown names.
  static const std::string noAccount = HashPassword("no account has this password");
  const auto found = std::find_if(accounts.begin(), accounts.end(),
                                  [&](const Account& account) { return account.name == name; });
  const std::string& hash = found != accounts.end() ? found->hash : noAccount;
  const bool matches =
      crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  // The second condition is needed because the text hashed into noAccount does verify against it,
  // and would otherwise log in under any unknown name.
  return matches && found != accounts.end();
}

}  // namespace web
