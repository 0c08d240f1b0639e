/*
 * Checks that random strings have the length asked for, draw only on the 64 characters of the
 * alphabet and, over many strings, reach all of them.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/randstring.h"

namespace orvane {
namespace {

TEST(RandString, GivesTheAskedLengthFromTheAlphabet) {
  const std::string alphabet = randstring::kAlphabet;
  ASSERT_EQ(alphabet.size(), 64u);
  EXPECT_EQ(randstring::Create(0), "");
  for (std::size_t n : {1u, 4u, 8u, 10u, 11u, 25u}) {
    const std::string text = randstring::Create(n);
    EXPECT_EQ(text.size(), n);
    EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos) << text;
  }
}

TEST(RandString, UsesTheWholeAlphabet) {
  std::set<char> seen;
  // At most 400 strings of 25 make 10,000 characters, about 156 for each of the 64 if drawn
  // evenly.
  for (int i = 0; i < 400 && seen.size() < 64; ++i) {
    for (char c : randstring::Create(25)) seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace orvane
