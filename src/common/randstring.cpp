#include "common/randstring.h"

#include <cstdint>
#include <random>

#include "platform/platform.h"

namespace orvane::randstring {

std::string Create(std::size_t n) {
  std::mt19937_64 source(static_cast<std::uint64_t>(platform::NowNanos()));
  std::string text(n, ' ');
  // Each 63-bit draw serves ten characters, six bits each, filled from the end.
  std::uint64_t bits = 0;
  int left = 0;
  for (std::size_t i = n; i-- > 0;) {
    if (left == 0) {
      bits = source() >> 1;
      left = 10;
    }
    text[i] = kAlphabet[bits & 63];
    bits >>= 6;
    --left;
  }
  return text;
}

}  // namespace orvane::randstring
