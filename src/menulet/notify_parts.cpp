#include "menulet/notify_parts.h"

#include "menulet/little_endian.h"

namespace orvane::menulet {

namespace {

constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kFileEntry = 16;
constexpr std::size_t kGroupEntry = 14;

void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Bytes of the UTF-8 sequence starting at `at` and the UTF-16 units it becomes; a byte that
// starts no valid sequence stands alone as one unit (U+FFFD).
std::pair<std::size_t, std::size_t> nextCharacter(std::string_view s, std::size_t at) {
  const auto byte = static_cast<unsigned char>(s[at]);
  std::size_t length = 1;
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
  }
  if (at + length > s.size()) return {1, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, length == 4 ? 2 : 1};
}

}  // namespace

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
    const auto [bytes, needed] = nextCharacter(utf8, at);
    if (used + needed > units) break;
    used += needed;
    at += bytes;
  }
  return std::string(utf8.substr(0, at));
}

Result<std::vector<IconImage>> ReadIconDirectory(std::span<const unsigned char> ico) {
  if (ico.size() < kDirectoryHeader || ReadLe16(ico, 0) != 0 || ReadLe16(ico, 2) != 1) return Error{"not an icon file"};
  const std::size_t count = ReadLe16(ico, 4);
  if (count == 0 || ico.size() < kDirectoryHeader + count * kFileEntry) return Error{"icon directory cut short"};
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDirectoryHeader + i * kFileEntry;
    const IconImage image{.width = ico[at],
                          .height = ico[at + 1],
                          .colours = ico[at + 2],
                          .planes = ReadLe16(ico, at + 4),
                          .bitCount = ReadLe16(ico, at + 6),
                          .size = ReadLe32(ico, at + 8),
                          .offset = ReadLe32(ico, at + 12)};
    if (image.size == 0 || image.offset > ico.size() || image.size > ico.size() - image.offset) continue;
    images.push_back(image);
  }
  if (images.empty()) return Error{"no image of the icon lies inside the file"};
  return images;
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
    put16(out, ++id);
  }
  return out;
}

}  // namespace orvane::menulet
