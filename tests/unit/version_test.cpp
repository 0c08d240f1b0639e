#include <gtest/gtest.h>

#include "orvane/updates.h"

namespace orvane {
namespace {

TEST(ReleaseNumber, CountsMinorReleasesFromTheFirstOne) {
  struct Case {
    const char* version;
    std::int64_t number;
  };
  for (const auto& c : {Case{"0.1.0", 1}, Case{"0.1.7", 1}, Case{"0.2.0", 2}, Case{"0.12", 12}, Case{"1.0.0", 100},
                        Case{"2.13.4", 213}, Case{"3", 300}}) {
    EXPECT_EQ(ReleaseNumber(c.version), c.number) << c.version;
  }
  EXPECT_EQ(kOwnVersionNumber, ReleaseNumber(ORVANE_VERSION));
}

}  // namespace
}  // namespace orvane
