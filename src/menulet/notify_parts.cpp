/*
 * Prepares texts, picture sizes and icon directory bytes for the tray, as plain functions that
 * keep no state. IconTooltip joins its texts first and leaves the cutting to FitTooltip, so the
 * label's end is what gets lost. IconGroupDirectory writes its numbers through put16 and put32,
 * low byte first on any machine.
 */
#include "menulet/notify_parts.h"

#include <algorithm>

#include "base/utf8.h"

namespace orvane::menulet {

namespace {

// Three 16-bit numbers: reserved, type and image count.
constexpr std::size_t kDirectoryHeader = 6;
// Four single bytes, two 16-bit numbers, a 32-bit size and a 16-bit id; an icon file's entry ends
// in a 32-bit offset instead.
constexpr std::size_t kGroupEntry = 14;

void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

// Doubles each ampersand: "a & b" becomes "a && b".
std::string MenuText(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (const char c : title) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

std::string FitTooltip(std::string_view utf8, std::size_t units) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // An invalid byte becomes U+FFFD on its own; a character beyond U+FFFF takes a surrogate pair.
    const std::size_t length = Utf8SequenceLength(utf8.substr(at));
    const std::size_t bytes = length == 0 ? 1 : length;
    const std::size_t needed = length == 4 ? 2 : 1;
    // Stops before a character that would only half fit: with 3 units, the second of two surrogate
    // pairs would need 4, so only the first stays.
    if (used + needed > units) break;
    used += needed;
    at += bytes;
  }
  return std::string(utf8.substr(0, at));
}

std::string IconTooltip(std::string_view tooltip, std::string_view label) {
  if (label.empty() || label == tooltip) return FitTooltip(tooltip);
  return FitTooltip(std::string(tooltip) + " \xE2\x80\x94 " + std::string(label));  // U+2014, an em dash
}

PictureSize FitPicture(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  if (width <= side && height <= side) return {width, height};
  // Rounded to the nearest pixel, in 64 bits: sides up to 2^32 multiply without overflow.
  const auto scaled = [side](std::uint64_t shorter, std::uint64_t longer) {
    // The longer side exceeds `side` here, so it is never zero as a divisor. 100 x 50 in 16 gives
    // (800 + 50) / 100 = 8; 1000 x 1 rounds to 0 and is raised to 1.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (shorter * side + longer / 2) / longer));
  };
  if (width >= height) return {side, scaled(height, width)};
  return {scaled(width, height), side};
}

std::vector<unsigned char> IconGroupDirectory(const std::vector<IconImage>& images) {
  std::vector<unsigned char> out;
  out.reserve(kDirectoryHeader + images.size() * kGroupEntry);
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(images.size()));
  std::uint32_t id = 0;
  for (const auto& image : images) {
    out.push_back(image.width);
    out.push_back(image.height);
    out.push_back(image.colours);
    out.push_back(0);
    put16(out, image.planes);
    put16(out, image.bitCount);
    put32(out, image.size);
    // Ids follow the order of `images` and start at 1, so whoever loads an image by its id must
    // keep that order.
    put16(out, ++id);
  }
  return out;
}

}  // namespace orvane::menulet
