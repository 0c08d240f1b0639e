#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane {

std::string Base64Encode(std::span<const unsigned char> bytes);
std::string Base64Encode(std::string_view bytes);

// Strict: padding required, no characters outside the alphabet.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace orvane
