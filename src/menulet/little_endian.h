#pragma once
// Numbers as icon files store them: little-endian, whatever the machine's own order.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane::menulet {

inline std::uint16_t ReadLe16(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t ReadLe32(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace orvane::menulet
