// The bytes of a tray icon (a Windows icon file, as uploaded by a user), read as both trays
// read them: every image decoded into pixmaps for StatusNotifierItem, and the directory the
// Windows tray hands to the system's icon functions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

#include "menulet/notify_parts.h"
#include "menulet/sni_parts.h"

namespace {

using namespace orvane::menulet;

void pixmaps(std::span<const unsigned char> ico) {
  const auto decoded = DecodeIco(ico);
  if (!decoded) return;
  if (decoded->empty()) std::abort();
  std::pair<std::int32_t, std::int32_t> previous{0, 0};
  for (const auto& p : *decoded) {
    // Whole rows of four bytes a pixel, one image per size, smallest first.
    if (p.width < 1 || p.height < 1) std::abort();
    if (p.argb.size() != std::size_t{4} * static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
      std::abort();
    }
    const std::pair size{p.width, p.height};
    if (!(previous < size)) std::abort();
    previous = size;
  }
}

void directory(std::span<const unsigned char> ico) {
  const auto images = orvane::ReadIconDirectory(ico);
  if (!images) return;
  // The Windows tray passes each image's bytes to the system by offset and size.
  for (const auto& image : *images) {
    if (image.size == 0 || image.offset > ico.size() || image.size > ico.size() - image.offset) std::abort();
  }
  if (IconGroupDirectory(*images).size() != 6 + 14 * images->size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> ico(data, size);
  pixmaps(ico);
  directory(ico);
  return 0;
}
