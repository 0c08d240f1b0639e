/*
 * Turns a submitted password into a session key held in memory, and later recognises that key.
 * signIn passes the caller's address, the password and the stored hash to Try, and the outcome
 * picks an error page or a redirect that sets the cookie. Try and Holds share the session list
 * under one mutex, and both drop expired sessions before using it. Wrong guesses are counted per
 * address over a sliding minute, which a successful sign-in does not reset.
 */
#include "orvane/server/sign_in.h"

#include <iterator>

#include "base/secret_compare.h"
#include "orvane/server/answers.h"
#include "orvane/server/assets.h"
#include "orvane/server/binding.h"
#include "orvane/server/handlers.h"
#include "platform/platform.h"

namespace orvane::server {

namespace {

constexpr auto kWindow = std::chrono::minutes(1);
constexpr std::size_t kSessionBytes = 32;

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xAF could shift to a negative
    // index instead of giving "af".
    const auto b = static_cast<unsigned char>(c);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

struct signInIn {
  std::string Password;
  static constexpr auto fields() { return std::tuple{field("Password", &signInIn::Password)}; }
};

}  // namespace

bool SignIns::overLimit(const std::string& address, Clock::time_point now) {
  // Prunes every address, not just the caller's, so the map keeps no entry for addresses that have
  // gone quiet.
  for (auto it = failures_.begin(); it != failures_.end();) {
    std::erase_if(it->second, [&](Clock::time_point at) { return now - at >= kWindow; });
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
  const auto found = failures_.find(address);
  // With five failures at seconds 0 to 4, the next try is refused until second 60, when the oldest
  // drops out. Refused tries are not recorded, so they don't prolong the wait.
  return found != failures_.end() && found->second.size() >= kFailuresPerMinute;
}

void SignIns::endUnused(Clock::time_point now) {
  std::erase_if(sessions_, [&](const Session& s) { return now - s.lastUse >= kSessionLifetime; });
}

SignIns::Attempt SignIns::Try(const std::string& address, const std::string& password, const std::string& hash,
                              Clock::time_point now) {
  // A flood of guesses must not queue behind the checks: it is answered before the wait.
  {
    std::lock_guard lock(mutex_);
    if (overLimit(address, now)) return {Outcome::TooMany, {}};
  }
  // Taken before mutex_ and held through the password check, while mutex_ is released, so Holds
  // isn't blocked by a slow check.
  std::lock_guard attempt(attemptMutex_);
  {
    // The checks waited for may have used up the rest.
    std::lock_guard lock(mutex_);
    if (overLimit(address, now)) return {Outcome::TooMany, {}};
  }
  if (!check_(password, hash)) {
    std::lock_guard lock(mutex_);
    failures_[address].push_back(now);
    return {Outcome::Wrong, {}};
  }
  auto random = platform::SecureRandomBytes(kSessionBytes);
  // Without the system's generator no key is safe to hand out.
  if (!random) return {Outcome::Wrong, {}};
  std::lock_guard lock(mutex_);
  endUnused(now);
  sessions_.push_back({hexOf(*random), now});
  return {Outcome::SignedIn, sessions_.back().key};
}

bool SignIns::Holds(std::string_view session, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  endUnused(now);
  Session* held = nullptr;
  // Every key compared whole, so that the time taken tells nothing of a guess.
  for (Session& kept : sessions_) {
    // The pointer stays valid because the lock keeps the vector unchanged until the return.
    if (SecretsEqual(kept.key, session)) held = &kept;
  }
  if (held == nullptr) return false;
  held->lastUse = now;
  return true;
}

void SignIns::EndAll() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

void signIn(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = Bind<signInIn>(req);
  // A request that doesn't bind is tried as an empty password, so it meets the same limit.
  const auto attempt =
      app.signIns.Try(req.remote_addr, in ? in->Password : std::string(), app.cfg.ExposePasswordHash());
  switch (attempt.outcome) {
    case SignIns::Outcome::TooMany:
      return AnswerSignInPage(res, 429, "Too many wrong passwords. Wait a minute, then try again.");
    case SignIns::Outcome::Wrong:
      return AnswerSignInPage(res, 401, "The password was wrong.");
    case SignIns::Outcome::SignedIn:
      // 303 makes the browser load "/" with GET, so a reload doesn't resend the password.
      res.status = 303;
      res.set_header("Location", "/");
      res.set_header("Set-Cookie",
                     std::string(kSessionCookie) + "=" + attempt.session + "; HttpOnly; SameSite=Strict; Path=/");
      res.set_content("", kTextType);
      return;
  }
}

}  // namespace orvane::server
