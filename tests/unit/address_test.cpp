// Which callers count as this machine: decided on the address, never on how it
// is written.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvane::platform
