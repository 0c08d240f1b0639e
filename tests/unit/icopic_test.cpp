// The upload cache: ids, expiry and the hourly sweep, on a clock of the test's own.
#include <gtest/gtest.h>

#include "orvane/icopic/icopic.h"

namespace orvane::icopic {
namespace {

using namespace std::chrono_literals;

class FakeClock {
 public:
  Cache::Clock clock() {
    return [this] { return now; };
  }
  std::int64_t now = 1'700'000'000;
};

TEST(UploadCache, NumbersUploadsFromOneAndNeverReusesAnId) {
  FakeClock time;
  Cache cache(time.clock());
  const IcoIn first = cache.Add("one");
  EXPECT_EQ(first.ID, 1);
  EXPECT_EQ(first.B64, "b25l");
  EXPECT_EQ(first.expires, time.now + 1800);
  EXPECT_EQ(ToJson(first), R"({"ID":1,"B64":"b25l"})");

  time.now += 4000;
  cache.Sweep();
  EXPECT_FALSE(cache.B64Of(1));
  EXPECT_EQ(cache.Add("two").ID, 2);
  EXPECT_EQ(cache.B64Of(2), "dHdv");
  EXPECT_FALSE(cache.B64Of(0));
}

TEST(UploadCache, ASweepRemovesOnlyEntriesPastTheirHalfHour) {
  FakeClock time;
  Cache cache(time.clock());
  const std::int64_t sweepAt = time.now;
  time.now = sweepAt - 40 * 60;
  const auto old = cache.Add("old").ID;
  time.now = sweepAt - 30 * 60;
  const auto exact = cache.Add("exact").ID;  // expires at the sweep itself, not before it
  time.now = sweepAt - 20 * 60;
  const auto young = cache.Add("young").ID;

  time.now = sweepAt;
  cache.Sweep();
  EXPECT_FALSE(cache.B64Of(old));
  EXPECT_TRUE(cache.B64Of(exact));
  EXPECT_TRUE(cache.B64Of(young));
  EXPECT_EQ(cache.Size(), 2u);
}

TEST(UploadCache, TheLoopSweepsAfterEveryHourNotBefore) {
  FakeClock time;
  Cache cache(time.clock());
  cache.Add("kept for an hour");  // expired after half an hour, but no sweep until the hour
  std::vector<std::chrono::seconds> waits;
  SweepLoop(cache, [&](std::chrono::seconds interval) {
    waits.push_back(interval);
    if (waits.size() == 1) {
      EXPECT_EQ(cache.Size(), 1u);  // nothing swept at the start
    } else {
      EXPECT_EQ(cache.Size(), 0u);  // the first sweep came after the first hour
    }
    time.now += interval.count();
    return waits.size() < 3;
  });
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{3600s, 3600s, 3600s}));
}

}  // namespace
}  // namespace orvane::icopic
