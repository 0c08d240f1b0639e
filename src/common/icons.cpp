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
  const auto bytes = Get(name);
  if (!bytes) return std::nullopt;
  return Base64Encode(*bytes);
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : detail::files()) names.emplace_back(entry.first);
  return names;
}

}  // namespace orvane::icons
