#include "common/icons.h"

#include "common/base64.h"

namespace orvane::icons {

std::optional<std::span<const unsigned char>> Get(std::string_view name) {
  for (const auto& [n, bytes] : detail::files()) {
    if (n == name) return bytes;
  }
  return std::nullopt;
}

std::optional<std::string> GetB64(std::string_view name) {
  // The set never changes, so each icon is encoded once.
  static const std::vector<std::pair<std::string_view, std::string>> encoded = [] {
    std::vector<std::pair<std::string_view, std::string>> all;
    for (const auto& [n, bytes] : detail::files()) all.emplace_back(n, Base64Encode(bytes));
    return all;
  }();
  for (const auto& [n, b64] : encoded) {
    if (n == name) return b64;
  }
  return std::nullopt;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : detail::files()) names.emplace_back(entry.first);
  return names;
}

}  // namespace orvane::icons
