// The web console's accounts: a file of the data folder with one line per
// account, "name<TAB>hash", the hash an Argon2id string that holds its own
// salt and limits. The file is replaced whole and readable by its owner only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct Account {
  std::string name;
  std::string hash;  // "$argon2id$v=19$m=...": what crypto_pwhash_str makes
};

enum class AccountOutcome {
  kOk,
  kBadName,       // empty, too long, or other than letters, digits, ". _ -"
  kWeakPassword,  // shorter than kMinPasswordLength
  kExists,
  kUnknown,
  kCannotRead,  // the file exists but cannot be read, or a line is damaged
  kCannotWrite,
  kCannotHash,  // out of memory for the hash
};

struct AccountResult {
  AccountOutcome outcome = AccountOutcome::kOk;
  std::string detail;  // the file's error, for kCannotRead and kCannotWrite

  bool Ok() const { return outcome == AccountOutcome::kOk; }
  std::string Describe(std::string_view name) const;
};

constexpr std::size_t kMaxAccountName = 32;
constexpr std::size_t kMinPasswordLength = 8;
constexpr std::size_t kMaxPasswordLength = 1024;

bool IsAccountName(std::string_view name);

// A missing file is no accounts. Null with *result set when it cannot be
// read or is damaged.
std::optional<std::vector<Account>> ReadAccounts(const std::string& path,
                                                 AccountResult* result = nullptr);

AccountResult AddAccount(const std::string& path, const std::string& name,
                         const std::string& password);
AccountResult RemoveAccount(const std::string& path, const std::string& name);

// The hash of a password, empty when it cannot be made.
std::string HashPassword(const std::string& password);

// Checks a login against the accounts. An unknown name costs as much time
// as a wrong password: it is checked against a hash of no account.
bool CheckLogin(const std::vector<Account>& accounts, const std::string& name,
                const std::string& password);

}  // namespace web
