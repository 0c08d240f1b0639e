/*
 * Turns the images of a Windows icon file into ARGB pixmaps, picks those worth handing to a panel,
 * and shapes the strings that go with them. DecodeIco walks the icon directory, sends each entry
 * to decodePng or decodeBitmap by its first bytes, and keeps one image per size, sorted;
 * PanelSizes relies on that ascending order. The functions share no state and work only on their
 * arguments.
 */
#include "menulet/sni_parts.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/utf8.h"
#include "common/ico_directory.h"

namespace orvane::menulet {

namespace {

// Far above any icon; keeps a lying header from asking for gigabytes.
constexpr std::int64_t kMaxSide = 1024;

// Sizes are read as signed so that a negative one, such as the height of a top-down bitmap, falls
// below 1 and fails decodeBitmap's range check instead of looking huge.
std::int32_t i32(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::int32_t>(ReadLe32(b, at));
}

struct Decoded {
  Pixmap pixmap;
  std::uint32_t depth = 0;  // bits per pixel, to pick the best of two images of one size
};

std::optional<Decoded> decodePng(std::span<const unsigned char> data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Bytes A, R, G, B in memory, not premultiplied: exactly what IconPixmap wants.
  image.format = PNG_FORMAT_ARGB;
  Decoded out;
  // Counts as 32 whatever the file stored, so a PNG replaces a shallower bitmap of the same size,
  // while between it and a 32-bit bitmap the earlier entry stays.
  out.depth = 32;
  out.pixmap.width = static_cast<std::int32_t>(image.width);
  out.pixmap.height = static_cast<std::int32_t>(image.height);
  out.pixmap.argb.resize(std::size_t{4} * image.width * image.height);
  if (png_image_finish_read(&image, nullptr, out.pixmap.argb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// An icon image as a bitmap: header, palette, colour rows bottom-up, then the 1-bit
// transparency mask (also bottom-up), whose height the header counts in as well.
std::optional<Decoded> decodeBitmap(std::span<const unsigned char> data) {
  if (data.size() < 40) return std::nullopt;
  const std::uint32_t headerSize = ReadLe32(data, 0);
  const std::int64_t width = i32(data, 4);
  const std::int64_t doubledHeight = i32(data, 8);
  const std::uint32_t bits = ReadLe16(data, 14);
  const std::uint32_t compression = ReadLe32(data, 16);
  const std::uint32_t coloursUsed = ReadLe32(data, 32);
  if (headerSize < 40 || headerSize > data.size()) return std::nullopt;
  const std::int64_t height = doubledHeight / 2;
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return std::nullopt;
  if (compression != 0) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;

  std::size_t paletteSize = 0;
  if (bits <= 8) {
    const std::uint32_t full = 1u << bits;
    // Zero stands for a full table, 256 entries at 8 bits; a larger count is cut to that, since no
    // index can reach past it.
    paletteSize = coloursUsed == 0 || coloursUsed > full ? full : coloursUsed;
  }
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t paletteAt = headerSize;
  const std::size_t colourAt = paletteAt + 4 * paletteSize;
  // Rows are padded to whole 4-byte units: 17 pixels of 4 bits are 68 bits, so 12 bytes of colour,
  // and 4 bytes of mask.
  const std::size_t colourStride = (w * bits + 31) / 32 * 4;
  const std::size_t maskAt = colourAt + colourStride * h;
  const std::size_t maskStride = (w + 31) / 32 * 4;
  // This one check covers the palette and colour reads below, as the palette lies before the rows.
  // The sides are capped by now, so the products cannot overflow.
  if (maskAt > data.size()) return std::nullopt;
  // 32-bit images carry their own alpha; some files leave the mask out after them.
  const bool hasMask = maskAt + maskStride * h <= data.size();

  const auto masked = [&](std::size_t fileRow, std::size_t x) {
    if (!hasMask) return false;
    return ((data[maskAt + fileRow * maskStride + x / 8] >> (7 - x % 8)) & 1) != 0;
  };

  Decoded out;
  out.depth = bits;
  out.pixmap.width = static_cast<std::int32_t>(w);
  out.pixmap.height = static_cast<std::int32_t>(h);
  auto& argb = out.pixmap.argb;
  argb.resize(4 * w * h);
  bool anyAlpha = false;
  for (std::size_t row = 0; row < h; ++row) {
    const std::size_t fileRow = h - 1 - row;
    const auto* line = data.data() + colourAt + fileRow * colourStride;
    for (std::size_t x = 0; x < w; ++x) {
      unsigned char* px = argb.data() + 4 * (row * w + x);
      std::array<unsigned char, 4> bgra{0, 0, 0, 255};
      if (bits == 32) {
        std::memcpy(bgra.data(), line + 4 * x, 4);
        anyAlpha = anyAlpha || bgra[3] != 0;
      } else if (bits == 24) {
        std::memcpy(bgra.data(), line + 3 * x, 3);
      } else {
        const std::size_t bitAt = x * bits;
        // Packed pixels start at the high bits. With 4 bits and x = 3, bitAt is 12, the shift is
        // 0, and the index is the low half of the row's second byte.
        const std::uint32_t index = (line[bitAt / 8] >> (8 - bits - bitAt % 8)) & ((1u << bits) - 1);
        // An index past a short palette leaves the pixel black. Copying 3 bytes skips the entry's
        // fourth, so alpha stays 255 until the mask is applied.
        if (index < paletteSize) std::memcpy(bgra.data(), data.data() + paletteAt + 4 * index, 3);
      }
      // For 32 bits the mask has to wait: whether the alpha channel is in use is known only after
      // the last pixel.
      if (bits != 32 && masked(fileRow, x)) bgra[3] = 0;
      px[0] = bgra[3];
      px[1] = bgra[2];
      px[2] = bgra[1];
      px[3] = bgra[0];
    }
  }
  // A 32-bit image whose alpha is all zero was made by a tool that relied on the mask.
  if (bits == 32 && !anyAlpha) {
    // Only alpha is rewritten. Without a mask, masked gives false throughout and the image turns
    // fully opaque rather than invisible.
    for (std::size_t row = 0; row < h; ++row) {
      for (std::size_t x = 0; x < w; ++x) argb[4 * (row * w + x)] = masked(h - 1 - row, x) ? 0 : 255;
    }
  }
  return out;
}

}  // namespace

Result<std::vector<Pixmap>> DecodeIco(std::span<const unsigned char> ico) {
  auto directory = ReadIconDirectory(ico);
  if (!directory) return Error{directory.error()};

  std::vector<Decoded> found;
  for (const IconImage& entry : *directory) {
    const auto data = ico.subspan(entry.offset, entry.size);
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const bool png = data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
    auto image = png ? decodePng(data) : decodeBitmap(data);
    if (!image) continue;
    const auto same = std::find_if(found.begin(), found.end(), [&](const Decoded& d) {
      return d.pixmap.width == image->pixmap.width && d.pixmap.height == image->pixmap.height;
    });
    if (same == found.end()) {
      found.push_back(std::move(*image));
    } else if (image->depth > same->depth) {
      *same = std::move(*image);
    }
  }
  if (found.empty()) return Error{"no image of the icon can be read"};

  std::sort(found.begin(), found.end(), [](const Decoded& a, const Decoded& b) {
    return std::pair(a.pixmap.width, a.pixmap.height) < std::pair(b.pixmap.width, b.pixmap.height);
  });
  std::vector<Pixmap> pixmaps;
  pixmaps.reserve(found.size());
  for (auto& d : found) pixmaps.push_back(std::move(d.pixmap));
  return pixmaps;
}

std::vector<Pixmap> PanelSizes(std::vector<Pixmap> pixmaps) {
  const auto side = [](const Pixmap& p) { return std::max(p.width, p.height); };
  // True from the start only with a side of exactly 64; otherwise the first larger image sets it.
  // Sides 16, 48, 128 and 256 come out as 16, 48 and 128.
  bool largeEnough = std::any_of(pixmaps.begin(), pixmaps.end(),
                                 [&](const Pixmap& p) { return side(p) == kLargestPanelIcon; });
  std::vector<Pixmap> kept;
  for (auto& p : pixmaps) {
    if (side(p) > kLargestPanelIcon) {
      if (largeEnough) continue;
      largeEnough = true;
    }
    kept.push_back(std::move(p));
  }
  return kept;
}

Pixmap PixmapOf(int size, const std::vector<std::uint32_t>& pixels) {
  Pixmap out{.width = size, .height = size, .argb = {}};
  out.argb.reserve(pixels.size() * 4);
  for (const auto p : pixels) {
    for (int shift = 24; shift >= 0; shift -= 8) out.argb.push_back(static_cast<unsigned char>(p >> shift));
  }
  return out;
}

std::string MenuLabel(std::string_view text) {
  std::string label;
  label.reserve(text.size());
  for (const char c : text) {
    // Doubling turns "a_b" into "a__b". Going byte by byte suits UTF-8, where this byte never
    // occurs inside a longer character.
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

std::string LabelGuide(std::string_view guide, std::string_view label) {
  const auto characters = [](std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count)
      at += std::max<std::size_t>(Utf8SequenceLength(text.substr(at)), 1);
    return count;
  };
  // On a tie the guide stays. After "100%", a label of "9%" leaves the guide at "100%".
  return std::string(characters(label) > characters(guide) ? label : guide);
}

std::string ItemId(std::string_view clientId) {
  std::string id = "orvane-tray";
  std::string suffix;
  for (const char c : clientId) {
    // Other characters are dropped, so "my-app.1" ends as "orvane-tray-myapp1"; when nothing is
    // left the id is the bare prefix, with no trailing dash.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) suffix += c;
  }
  if (!suffix.empty()) id += "-" + suffix;
  return id;
}

}  // namespace orvane::menulet
