#pragma once
// The built-in icon set: six Windows icon files compiled into the programs.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::icons {

// Raw .ico bytes of a built-in icon; names are compared exactly.
std::optional<std::span<const unsigned char>> Get(std::string_view name);

// The base64 text of a built-in icon's file, made once; nullptr for an unknown name.
const std::string* GetB64(std::string_view name);

// Names of the set, in alphabetical order.
std::vector<std::string> Names();

namespace detail {
// Name and bytes of each icon, in alphabetical order.
const std::vector<std::pair<std::string_view, std::span<const unsigned char>>>& files();
}

}  // namespace orvane::icons
