/*
 * Reads an icon file's header and its fixed-size directory entries, and keeps the entries whose
 * image bytes lie inside the file; the images themselves are not decoded.
 */
#include "common/ico_directory.h"

namespace orvane {

Result<std::vector<IconImage>> ReadIconDirectory(std::span<const unsigned char> ico) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 16;
  if (ico.size() < kHeader || ReadLe16(ico, 0) != 0 || ReadLe16(ico, 2) != 1) return Error{"not an icon file"};
  const std::size_t count = ReadLe16(ico, 4);
  if (count == 0) return Error{"the icon has no images"};
  // Must come before the loop, since ReadLe16 and ReadLe32 check no bounds; two images need 6 + 2
  // * 16 = 38 bytes.
  if (ico.size() < kHeader + count * kEntry) return Error{"icon directory cut short"};
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeader + i * kEntry;
    const IconImage image{.width = ico[at],
                          .height = ico[at + 1],
                          .colours = ico[at + 2],
                          .planes = ReadLe16(ico, at + 4),
                          .bitCount = ReadLe16(ico, at + 6),
                          .size = ReadLe32(ico, at + 8),
                          .offset = ReadLe32(ico, at + 12)};
    // Subtracting after the offset check cannot wrap, whereas offset + size could overflow 32
    // bits.
    if (image.size == 0 || image.offset > ico.size() || image.size > ico.size() - image.offset) continue;
    images.push_back(image);
  }
  if (images.empty()) return Error{"no image of the icon lies inside the file"};
  return images;
}

}  // namespace orvane
