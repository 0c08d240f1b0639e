#pragma once
// UTF-8 as the JSON writer, the Windows tooltip and the repair of outside text all read it: one
// rule for what a valid character is, so they never disagree on where one ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Length of the valid UTF-8 sequence at the start of `s` (1 for an ASCII byte), or 0 when it is
// invalid (overlong forms, surrogates and values above U+10FFFF included, and a cut-off end).
// `s` must not be empty.
constexpr std::size_t Utf8SequenceLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

// Where the character (code point) after the first `count` of `text` starts; npos when the text
// holds no more than `count`.
constexpr std::size_t Utf8Offset(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (seen++ == count) return i;
  }
  return std::string_view::npos;
}

// The most characters a menu line, a tooltip or a panel label shows: a plugin may print a
// megabyte on one line, which the desktop would be sent whole at every change.
inline constexpr std::size_t kShownCharacters = 1000;

// `text` cut to `limit` characters, never inside one, the last an ellipsis when it was longer.
inline std::string CutText(std::string text, std::size_t limit = kShownCharacters) {
  if (limit == 0 || Utf8Offset(text, limit) == std::string::npos) return text;
  text.resize(Utf8Offset(text, limit - 1));
  return text + "\xE2\x80\xA6";  // U+2026
}

// `text` as valid UTF-8: every byte that starts no valid sequence becomes U+FFFD. For text from
// outside (a program's output, a fetched answer), which D-Bus and JSON refuse unless valid.
inline std::string ValidUtf8(std::string text) {
  std::size_t at = 0;
  std::size_t len = 0;
  while (at < text.size() && (len = Utf8SequenceLength(std::string_view(text).substr(at))) != 0) at += len;
  if (at == text.size()) return text;
  std::string out(text, 0, at);
  while (at < text.size()) {
    len = Utf8SequenceLength(std::string_view(text).substr(at));
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, len);
      at += len;
    }
  }
  return out;
}

}  // namespace orvane
