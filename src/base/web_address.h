#pragma once
// Addresses handed to an opener: which scheme one names, and its text made fit to pass on.

#include <string>
#include <string_view>

#include "base/ascii.h"

namespace orvane {

// The scheme the text starts with, without its colon: a letter, then letters, digits, "+", "-"
// or "."; empty when it starts with none.
constexpr std::string_view SchemeOf(std::string_view address) {
  if (address.empty() || !IsAsciiLetter(address[0])) return {};
  for (std::size_t i = 1; i < address.size(); ++i) {
    const char c = address[i];
    if (c == ':') return address.substr(0, i);
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// True for text that is an address as it stands: a scheme, and no control character (C0, DEL
// or C1), at which an opener would cut the address or read it apart.
constexpr bool IsAddress(std::string_view text) {
  if (SchemeOf(text).empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
  }
  return true;
}

constexpr bool IsWebScheme(std::string_view scheme) {
  return EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https");
}

// The address with every byte that may not stand in one percent-encoded: spaces, controls,
// quotes, the characters "<>\^`{|}" and every byte above 0x7F. "%" and the reserved characters
// stay as they are, so an address that is encoded already keeps its meaning and its query,
// fragment and user part stay where they were.
inline std::string EncodeAddress(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "-._~:/?#[]@!$&'()*+,;=%";
  std::string out;
  out.reserve(address.size());
  for (const char c : address) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c) || kKept.find(c) != std::string_view::npos) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

}  // namespace orvane
