#pragma once
// Sign-in of callers from other machines while the server is exposed: session keys handed out
// for the right password, valid until the server stops or the password changes, and a bound on
// wrong guesses per address.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::server {

inline constexpr const char* kSessionCookie = "orvane_session";

class SignIns {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kFailuresPerMinute = 5;

  enum class Outcome { SignedIn, Wrong, TooMany };
  struct Attempt {
    Outcome outcome = Outcome::Wrong;
    std::string session;  // when signed in
  };

  // Checks `password` against the stored `hash` for a caller at `address`. After
  // kFailuresPerMinute wrong ones within a minute, the next is refused unchecked.
  Attempt Try(const std::string& address, const std::string& password, const std::string& hash,
              Clock::time_point now = Clock::now());

  // True for a session key that Try handed out.
  bool Holds(std::string_view session) const;

  // A new password: whoever signed in with the old one signs in again.
  void EndAll();

 private:
  // One check at a time: each takes 64 MiB, and the count of failures stays exact.
  std::mutex attemptMutex_;
  mutable std::mutex mutex_;                                        // guards what follows
  std::vector<std::string> sessions_;                               // hex of 32 random bytes each
  std::map<std::string, std::vector<Clock::time_point>> failures_;  // of the last minute, by address
};

}  // namespace orvane::server
