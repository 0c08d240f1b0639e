#pragma once
// Emoji for the `:name:` codes that plugins write ("Build :white_check_mark:").

#include <span>
#include <string>
#include <string_view>

namespace orvane {

struct EmojiCode {
  std::string_view name;   // "white_check_mark", without the colons
  std::string_view emoji;  // UTF-8
};

// Every code, sorted by name: the gemoji package's names, turned into a table by the build.
std::span<const EmojiCode> EmojiCodes();

// The emoji that `name` (without colons) stands for; empty when it names none.
std::string_view EmojiFor(std::string_view name);

// The text with every `:name:` that names an emoji replaced by it; other colons stay as they are.
std::string Emojize(std::string_view text);

}  // namespace orvane
