// The password hash the settings keep, and the random bytes sessions are made of.
#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"

namespace orvane::platform {
namespace {

TEST(PasswordHash, VerifiesItsPasswordOnly) {
  const auto hash = HashPassword("correct horse");
  ASSERT_TRUE(hash) << hash.error();
  EXPECT_EQ(hash->find("correct horse"), std::string::npos);
  EXPECT_TRUE(PasswordMatches("correct horse", *hash));
  for (const char* other : {"", "correct hors", "correct horse ", "Correct horse"}) {
    EXPECT_FALSE(PasswordMatches(other, *hash)) << other;
  }
}

TEST(PasswordHash, IsSaltedSoTheSamePasswordHashesApart) {
  const auto first = HashPassword("same");
  const auto second = HashPassword("same");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(PasswordMatches("same", *second));
}

TEST(PasswordHash, WhatIsNoHashOfThisSystemNeverVerifies) {
  // The Windows build's kind, of the password "pw"; a settings file may carry it across.
  const std::string otherSystem =
      "pbkdf2-sha256$600000$AAAAAAAAAAAAAAAAAAAAAA==$"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  for (const std::string& hash : {otherSystem, std::string(), std::string("pw"), std::string(200, '$')}) {
    EXPECT_FALSE(PasswordMatches("pw", hash)) << hash;
    EXPECT_FALSE(PasswordMatches("", hash)) << hash;
  }
}

TEST(SecureRandom, GivesTheBytesAskedForAndNeverTheSameTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto bytes = SecureRandomBytes(16);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 16u);
    seen.insert(*bytes);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace orvane::platform
