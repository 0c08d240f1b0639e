// Which callers count as this machine: decided on the address, never on how it
// is written.
#include <gtest/gtest.h>

#include "base/web_address.h"
#include "platform/platform.h"

namespace orvane::platform {
namespace {

struct AddressCase {
  const char* address;
  bool loopback;
};

constexpr AddressCase kAddresses[] = {
    {"127.0.0.1", true},
    {"127.0.0.2", true},
    {"127.255.255.254", true},
    {"::1", true},
    {"0:0:0:0:0:0:0:1", true},
    {"::ffff:127.0.0.1", true},
    {"::ffff:127.9.8.7", true},
    {"10.77.0.1", false},
    {"128.0.0.1", false},
    {"10.127.0.1", false},  // 127 elsewhere in the text
    {"::ffff:10.0.0.1", false},
    {"::2", false},
    {"fe80::1", false},
    {"::", false},
    {"0.0.0.0", false},
    {"", false},
    {"localhost", false},  // names are not addresses
    {"127.0.0.1.example.org", false},
    {"127.0.0.1:28100", false},
};

TEST(LoopbackAddress, CountsOnlyLoopbackAddresses) {
  for (const auto& [address, loopback] : kAddresses) {
    EXPECT_EQ(IsLoopbackAddress(address), loopback) << address;
  }
}

// A scheme starts with a letter and runs to the first colon; a character that may not stand in it,
// such as the slash in "example.org/a:b", leaves the result empty. A drive path passes as scheme
// "C", so a non-empty result does not yet mean a web address.
TEST(SchemeOf, ReadsOnlyAWellFormedSchemeAtTheStart) {
  const struct {
    const char* address;
    const char* scheme;
  } cases[] = {
      {"https://example.org", "https"},
      {"ms-settings:display", "ms-settings"},
      {"a+b.c-d:x", "a+b.c-d"},
      {"C:\\Windows", "C"},
      {"1http://x", ""},
      {" http://x", ""},
      {"example.org/a:b", ""},
      {"{{x}}://y", ""},
      {"http", ""},
      {":x", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SchemeOf(c.address), c.scheme) << c.address;
}

// The percent sign is kept, even a lone one at the end, so text that is already encoded is not
// encoded twice. Other text is encoded byte by byte: ü is C3 BC in UTF-8 and becomes %C3%BC.
TEST(EncodeAddress, EncodesWhatMayNotStandInAnAddressAndKeepsTheRest) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://user@example.org:8080/a;b?c=d&e=f+g#h", "https://user@example.org:8080/a;b?c=d&e=f+g#h"},
      {"http://x/!$'()*,=[]~_.-", "http://x/!$'()*,=[]~_.-"},
      {"http://x/already%20encoded%", "http://x/already%20encoded%"},
      {R"(http://x/" --flag "y)", "http://x/%22%20--flag%20%22y"},
      {"http://x/a\tb\nc\x7f\x01", "http://x/a%09b%0Ac%7F%01"},
      {"http://x/<>\\^`{|}", "http://x/%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://x/grüße", "http://x/gr%C3%BC%C3%9Fe"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeAddress(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvane::platform
