/*
 * Issues, looks up and ends sessions in one locked map keyed by the BLAKE2b hash of the token; the
 * plain token leaves only in the Session handed to the caller. Create sweeps out expired entries
 * and makes room before it inserts, while Find erases an expired entry when it meets one and
 * otherwise renews its last use. Callers pass the time in, so no method reads a clock.
 */
#include "web/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace web {

namespace {

std::string RandomToken() {
  std::array<unsigned char, kTokenLength / 2> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // sodium_bin2hex also writes a terminating zero: 32 bytes become 64 digits and that zero, which
  // the returned string leaves out.
  std::array<char, kTokenLength + 1> text{};
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  return std::string(text.data(), kTokenLength);
}

std::string HashOf(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

}  // namespace

bool IsTokenText(std::string_view text) {
  return text.size() == kTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Both limits are inclusive: with an idle limit of 10 s, a session last used 9 s ago lives and one
// of 10 s is over.
bool SessionTable::Expired(const Entry& entry, SteadyTime now) const {
  return now - entry.used >= limits_.idle || now - entry.created >= limits_.lifetime;
}

Session SessionTable::Create(const std::string& account, SteadyTime now) {
  // Must come before the random tokens; repeated calls are harmless and return 1.
  if (sodium_init() < 0) abort();
  Session session{RandomToken(), RandomToken(), account};
  platform::LockGuard guard(lock_);
  for (auto it = byHash_.begin(); it != byHash_.end();)
    it = Expired(it->second, now) ? byHash_.erase(it) : std::next(it);
  // Expired entries are gone by now, so a live session is evicted only when live ones fill the
  // table.
  if (byHash_.size() >= limits_.most) {
    const auto oldest = std::min_element(byHash_.begin(), byHash_.end(), [](auto& a, auto& b) {
      return a.second.created < b.second.created;
    });
    byHash_.erase(oldest);
  }
  byHash_[HashOf(session.token)] = Entry{session.csrf, account, now, now};
  return session;
}

std::optional<Session> SessionTable::Find(std::string_view token, SteadyTime now) {
  if (!IsTokenText(token)) return std::nullopt;
  platform::LockGuard guard(lock_);
  const auto found = byHash_.find(HashOf(token));
  if (found == byHash_.end()) return std::nullopt;
  if (Expired(found->second, now)) {
    byHash_.erase(found);
    return std::nullopt;
  }
  found->second.used = now;
  return Session{std::string(token), found->second.csrf, found->second.account};
}

void SessionTable::End(std::string_view token) {
  platform::LockGuard guard(lock_);
  byHash_.erase(HashOf(token));
}

void SessionTable::EndAccount(const std::string& account) {
  platform::LockGuard guard(lock_);
  for (auto it = byHash_.begin(); it != byHash_.end();)
    it = it->second.account == account ? byHash_.erase(it) : std::next(it);
}

bool CsrfMatches(std::string_view expected, std::string_view given) {
  // sodium_memcmp takes one length for both sides, so sizes are compared first.
  return !expected.empty() && expected.size() == given.size() &&
         sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace web
