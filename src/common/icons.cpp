/*
 * Hands out icons linked into the program, by name, as raw bytes or as base64 text. One table of
 * names and byte ranges feeds the lookups and the list of names; the base64 texts are kept in a
 * second list matched to it by index.
 */
#include "common/icons.h"

#include <mutex>

#include "common/base64.h"

// The second symbol marks the end of the first one's bytes, so the two addresses together make a
// span.
#define ORVANE_ICON(name) extern "C" const unsigned char orvane_icon_##name[], orvane_icon_##name##_end[];
ORVANE_ICON(align)
ORVANE_ICON(brick)
ORVANE_ICON(focus)
ORVANE_ICON(glass)
ORVANE_ICON(kestrel)
ORVANE_ICON(user)
#undef ORVANE_ICON

namespace orvane::icons {

namespace detail {

const std::vector<std::pair<std::string_view, std::span<const unsigned char>>>& files() {
  static const std::vector<std::pair<std::string_view, std::span<const unsigned char>>> all = {
      {"align", {orvane_icon_align, orvane_icon_align_end}},
      {"brick", {orvane_icon_brick, orvane_icon_brick_end}},
      {"focus", {orvane_icon_focus, orvane_icon_focus_end}},
      {"glass", {orvane_icon_glass, orvane_icon_glass_end}},
      {"kestrel", {orvane_icon_kestrel, orvane_icon_kestrel_end}},
      {"user", {orvane_icon_user, orvane_icon_user_end}},
  };
  return all;
}

}  // namespace detail

std::optional<std::span<const unsigned char>> Get(std::string_view name) {
  for (const auto& [n, bytes] : detail::files()) {
    if (n == name) return bytes;
  }
  return std::nullopt;
}

const std::string* GetB64(std::string_view name) {
  // Each icon is encoded once, when first asked for: a first start shows only the default one,
  // and encoding all six cost it several milliseconds.
  struct Encoded {
    std::once_flag once;
    std::string b64;
  };
  const auto& all = detail::files();
  // Sized once and never grown: a once_flag cannot be moved, and the pointers handed out must stay
  // valid.
  static std::vector<Encoded> encoded(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].first != name) continue;
    // Threads that ask for the same icon at once wait until its text is complete; each icon has
    // its own flag.
    std::call_once(encoded[i].once, [&] { encoded[i].b64 = Base64Encode(all[i].second); });
    return &encoded[i].b64;
  }
  return nullptr;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : detail::files()) names.emplace_back(entry.first);
  return names;
}

}  // namespace orvane::icons
