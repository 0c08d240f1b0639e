#pragma once
// The directory of a Windows icon file, read the same way by both trays and by the server when
// it takes an upload: the Linux tray decodes the images it lists, the Windows tray hands them to
// the system's icon functions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace orvane {

// Numbers as icon files store them: little-endian, whatever the machine's own order.
inline std::uint16_t ReadLe16(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t ReadLe32(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One image of an icon file, as its directory describes it.
struct IconImage {
  std::uint8_t width = 0;  // 0 means 256
  std::uint8_t height = 0;
  std::uint8_t colours = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// The images whose bytes lie inside the file, in the directory's order; an entry that points
// outside it, or at nothing, is left out. Fails when the bytes are no icon file, the directory
// is cut short, or no image is left.
Result<std::vector<IconImage>> ReadIconDirectory(std::span<const unsigned char> ico);

}  // namespace orvane
