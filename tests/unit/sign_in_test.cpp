// Sign-in bookkeeping, with a password check of the test's own that can be held open and a
// clock the test sets.
#include "orvane/server/sign_in.h"

#include <gtest/gtest.h>

#include <future>

namespace orvane::server {
namespace {

using namespace std::chrono_literals;
using Outcome = SignIns::Outcome;

TEST(SignIns, AnAddressOverTheLimitIsAnsweredWhileAnotherCheckHoldsTheLock) {
  // The first promise tells the test that the slow check has begun, the second lets that check
  // end.
  std::promise<void> checking;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  SignIns signIns([&](const std::string& password, const std::string&) {
    if (password == "slow") {
      checking.set_value();
      released.wait();
    }
    return false;
  });
  // Uses up this address's failures, so its next attempt can be refused without a password check.
  for (std::size_t i = 0; i < SignIns::kFailuresPerMinute; ++i) {
    EXPECT_EQ(signIns.Try("10.0.0.2", "guess", "hash").outcome, Outcome::Wrong);
  }
  // Comes from another address, which has no failures yet, so its password is really checked.
  auto held = std::async(std::launch::async, [&] { return signIns.Try("10.0.0.3", "slow", "hash").outcome; });
  checking.get_future().wait();
  auto flood = std::async(std::launch::async, [&] { return signIns.Try("10.0.0.2", "guess", "hash").outcome; });
  // Queued behind the held check, the answer would not come before the release.
  const bool answered = flood.wait_for(10s) == std::future_status::ready;
  // Comes before the assertion: leaving the test early would wait in the futures' destructors for
  // a check that nobody releases.
  release.set_value();
  ASSERT_TRUE(answered);
  EXPECT_EQ(flood.get(), Outcome::TooMany);
  EXPECT_EQ(held.get(), Outcome::Wrong);
}

TEST(SignIns, ASessionLastUsed30DaysAgoIsGone) {
  SignIns signIns([](const std::string&, const std::string&) { return true; });
  // Later times are counted from here and passed in, so nothing has to wait.
  const auto start = SignIns::Clock::now();
  const std::string used = signIns.Try("10.0.0.2", "right", "hash", start).session;
  const std::string idle = signIns.Try("10.0.0.2", "right", "hash", start).session;
  ASSERT_FALSE(used.empty());
  ASSERT_FALSE(idle.empty());
  // This use on day 20 renews the session. Day 49 is 29 days later and renews it again, and day 79
  // is 30 days after that, which is too late. The order of these calls matters.
  EXPECT_TRUE(signIns.Holds(used, start + std::chrono::days(20)));
  EXPECT_FALSE(signIns.Holds(idle, start + std::chrono::days(30)));
  EXPECT_TRUE(signIns.Holds(used, start + std::chrono::days(49))) << "30 days count from the last use";
  EXPECT_FALSE(signIns.Holds(used, start + std::chrono::days(79)));
}

}  // namespace
}  // namespace orvane::server
