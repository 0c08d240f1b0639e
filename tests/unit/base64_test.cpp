/*
 * Checks Base64Encode and Base64Decode against fixed pairs in both directions, then that decoding
 * refuses missing, surplus or misplaced padding, the URL-safe characters, white space and text
 * after the padding.
 */
#include <gtest/gtest.h>

#include <array>

#include "common/base64.h"

namespace orvane {
namespace {

struct Case {
  std::string_view bytes;
  std::string_view text;
};

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
  // The explicit length keeps the two zero bytes; a view made from the bare literal would end
  // before the first.
  constexpr std::array cases{
      Case{"", ""},          Case{"f", "Zg=="},           Case{"fo", "Zm8="},
      Case{"foo", "Zm9v"},   Case{"foob", "Zm9vYg=="},    Case{"\xfb\xff\xbf", "+/+/"},
      Case{std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    auto decoded = Base64Decode(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64, RefusesTextThatIsNotStandardBase64) {
  for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zm9v-_==", "Zg==Zg==", "Zm 9", "=Zm9", "Zm9v\n"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvane
