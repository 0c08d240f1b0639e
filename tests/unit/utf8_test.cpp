#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Each byte that starts no valid sequence turns into one U+FFFD; valid text passes unchanged.
TEST(ValidUtf8, ReplacesEachInvalidByteAndKeepsValidText) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"Z\xC3\xBCrich \xE2\x98\x80 \xF0\x9F\x98\x80", "Z\xC3\xBCrich \xE2\x98\x80 \xF0\x9F\x98\x80"},
      {"caf\xE9", "caf" + r},  // Latin-1
      {"\xE9t\xE9", r + "t" + r},
      {"cut \xE2\x82", "cut " + r + r},
      {"\xC0\xAF", r + r},                  // overlong '/'
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xFF", r},
      {"a\x80z", "a" + r + "z"},
      {r, r},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.want) << ::testing::PrintToString(c.in);
}

}  // namespace
}  // namespace orvane
