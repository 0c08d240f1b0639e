/*
 * Checks the exact text two formatters give for a double, one for placeholders and one for JSON,
 * by running a table of values and expected strings through each. The tables follow the same rules
 * for finite numbers, including the switch to exponent form, and part at NaN and the infinities,
 * which JSON cannot express and which become null there.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

struct Case {
  double value;
  const char* want;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whole numbers below 2^53 print whole, as ids and counts in addresses and labels must; exponent
// form only outside 1e-6 to 1e21.
TEST(NumberText, AsPlaceholdersPrint) {
  // Negative zero compares equal to zero, so its sign has to come from the sign bit, not from a
  // test for less than zero.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {-42, "-42"},
      {21.5, "21.5"},
      {0.0001, "0.0001"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1000000, "1000000"},
      {1234567, "1234567"},
      {1765000000, "1765000000"},
      {9007199254740991, "9007199254740991"},
      {9007199254740992, "9007199254740992"},
      {123456.7, "123456.7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {2.5e100, "2.5e+100"},
      {5e-324, "5e-324"},
      {kNaN, "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.want) << c.want;
}

TEST(JsonNumberText, AsJsonIsWritten) {
  // 9.999999999999999e20 is the last double below the switch to exponent form. Its exact value is
  // 999999999999999868928, but the text has the shortest digits that read back the same, filled up
  // with zeros.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {22.0, "22"},
      {100, "100"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {0.00000012345, "1.2345e-7"},
      {123456, "123456"},
      {1000000, "1000000"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {9.999999999999999e20, "999999999999999900000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {-1.5e300, "-1.5e+300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonNumberText(c.value), c.want) << c.want;
}

}  // namespace
}  // namespace orvane
