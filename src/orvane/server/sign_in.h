#pragma once
// Sign-in of callers from other machines while the server is exposed: session keys handed out
// for the right password, valid until the server stops, the password changes or they lie unused
// for 30 days, and a bound on wrong guesses per address.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvane::server {

inline constexpr const char* kSessionCookie = "orvane_session";

class SignIns {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kFailuresPerMinute = 5;
  static constexpr auto kSessionLifetime = std::chrono::days(30);
  // Whether a password is the one a stored hash was made of.
  using Check = std::function<bool(const std::string& password, const std::string& hash)>;

  explicit SignIns(Check check = platform::PasswordMatches) : check_(std::move(check)) {}

  enum class Outcome { SignedIn, Wrong, TooMany };
  struct Attempt {
    Outcome outcome = Outcome::Wrong;
    std::string session;  // when signed in
  };

  // Checks `password` against the stored `hash` for a caller at `address`. After
  // kFailuresPerMinute wrong ones within a minute, the next is refused unchecked, without
  // waiting for the checks of others.
  Attempt Try(const std::string& address, const std::string& password, const std::string& hash,
              Clock::time_point now = Clock::now());

  // True for a session key that Try handed out and that was last used less than
  // kSessionLifetime ago; counts as a use.
  bool Holds(std::string_view session, Clock::time_point now = Clock::now());

  // A new password: whoever signed in with the old one signs in again.
  void EndAll();

 private:
  struct Session {
    std::string key;  // hex of 32 random bytes
    Clock::time_point lastUse;
  };

  // True when `address` has used up its wrong guesses of the last minute; forgets older ones.
  // Needs mutex_.
  bool overLimit(const std::string& address, Clock::time_point now);
  // Forgets the sessions unused for kSessionLifetime. Needs mutex_.
  void endUnused(Clock::time_point now);

  const Check check_;
  // One check at a time: each takes 64 MiB, and the count of failures stays exact.
  std::mutex attemptMutex_;
  std::mutex mutex_;                                                // guards what follows
  std::vector<Session> sessions_;
  std::map<std::string, std::vector<Clock::time_point>> failures_;  // of the last minute, by address
};

}  // namespace orvane::server
