/*
 * Counts the refusals since the last successful login and turns them into reconnect passes to
 * leave out.
 */
#include "engine/login_backoff.h"

#include <algorithm>

namespace engine {

bool LoginBackoff::TryNow() {
  if (skipLeft_ == 0) return true;
  --skipLeft_;
  return false;
}

int LoginBackoff::Record(LoginOutcome outcome, int passSeconds) {
  if (outcome == LoginOutcome::kLoggedIn) {
    refusals_ = 0;
    skipLeft_ = 0;
    return 0;
  }
  if (outcome == LoginOutcome::kOtherFailure) return skipLeft_;
  ++refusals_;
  // The pause before the next try is (left out + 1) passes.
  const int most = std::max(0, kMaxPauseSeconds / std::max(1, passSeconds) - 1);
  // With 60 s passes most is 59: refusals give 1, 2, 4, 8, 16, 32, then 59. A large count skips
  // the shift, which would overflow.
  const int grown = refusals_ >= 31 ? most : 1 << (refusals_ - 1);
  skipLeft_ = std::min(grown, most);
  return skipLeft_;
}

}  // namespace engine
