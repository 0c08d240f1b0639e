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

// Cut by characters, never inside one; the ellipsis is the last of the `limit`.
TEST(CutText, KeepsAtMostTheLimitInCharactersEndingInAnEllipsis) {
  const std::string e = "\xC3\xA9";              // two bytes
  const std::string smile = "\xF0\x9F\x98\x84";  // four bytes
  const std::string dots = "\xE2\x80\xA6";
  const auto times = [](const std::string& text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
  };
  const struct {
    std::string in;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "ab" + dots},
      {times(e, 4), 3, times(e, 2) + dots},
      {"a" + smile + smile + "b", 3, "a" + smile + dots},
      {"abcd", 1, dots},
      {times("x", kShownCharacters), kShownCharacters, times("x", kShownCharacters)},
      {times(e, kShownCharacters + 1), kShownCharacters, times(e, kShownCharacters - 1) + dots},
  };
  for (const auto& c : cases) EXPECT_EQ(CutText(c.in, c.limit), c.want) << c.in.size() << " bytes, " << c.limit;
  EXPECT_EQ(CutText(times(smile, 1 << 18)), times(smile, kShownCharacters - 1) + dots);
}

}  // namespace
}  // namespace orvane
