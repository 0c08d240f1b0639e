#pragma once
// Letter case of ASCII only: member names, form fields and Windows path parts are matched
// without regard to case, and no locale may change what that means.

#include <algorithm>
#include <string_view>

namespace orvane {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace orvane
