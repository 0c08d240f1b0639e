#pragma once
// Comparing a secret a caller sent with the one kept: the time taken must not tell the caller
// how much of its guess was right.

#include <cstddef>
#include <string_view>

namespace orvane {

// True when both hold the same bytes; the time depends on the lengths only.
inline bool SecretsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

}  // namespace orvane
