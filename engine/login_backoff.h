// After a recorder refuses a login (user or password), the reconnect pass
// tries it less and less often: it leaves out 1, then 2, 4, 8 ... of its
// passes, never more than an hour's worth, so a wrong password or a recorder
// that guesses are tested against costs a few tries an hour instead of one a
// minute. A login that succeeds ends the back-off; one that fails otherwise
// (unreachable, timed out) neither grows nor ends it.
#pragma once

namespace engine {

enum class LoginOutcome { kLoggedIn, kRefused, kOtherFailure };

class LoginBackoff {
 public:
  static constexpr int kMaxPauseSeconds = 3600;

  // Asked by each reconnect pass: false while passes are still to be left
  // out (that pass then counts as one of them).
  bool TryNow();
  // After a login: the passes the next ones leave out (0: the next tries).
  // passSeconds: the reconnect interval, which bounds the pause to an hour.
  int Record(LoginOutcome outcome, int passSeconds);
  int Refusals() const { return refusals_; }

 private:
  int refusals_ = 0;
  int skipLeft_ = 0;
};

}  // namespace engine
