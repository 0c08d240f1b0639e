#include "common/randstring.h"

#include "common/random.h"

namespace orvane::randstring {

std::string Create(std::size_t n) {
  // From the process-wide generator: a source seeded from the clock on each call gave two calls
  // in the same clock tick the same text.
  std::string text(n, ' ');
  for (char& c : text) c = kAlphabet[RandomBelow(64)];
  return text;
}

}  // namespace orvane::randstring
