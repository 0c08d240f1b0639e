/*
 * Builds icon files in memory, byte by byte, and checks what DecodeIco and PanelSizes make of
 * them. The helpers work in layers: bitmap() and png() encode one image each, ico() puts a
 * directory in front of them, and argbBytes() gives the bytes that a decoded Pixmap should hold.
 * The tests of refused and skipped images start from the same helpers and then damage or alter the
 * result at fixed byte positions, so they depend on the exact layout written here.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/icons.h"
#include "menulet/sni_parts.h"

namespace orvane::menulet {
namespace {

using Bytes = std::vector<unsigned char>;

// Pixels as IconPixmap carries them: 0xAARRGGBB, rows top to bottom.
using Argb = std::vector<std::uint32_t>;

Bytes argbBytes(const Argb& pixels) {
  Bytes out;
  for (const auto p : pixels) {
    // The highest byte goes first whatever the machine's byte order: 0x8000FF00 becomes 80 00 FF
    // 00.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(p >> shift));
  }
  return out;
}

// Icon and bitmap fields are little-endian, so the low byte goes first. Only the low 16 bits of v
// are written.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// An icon image as a bitmap of `bits` per pixel. Pixels below 8 bits are palette indexes into
// `palette` (0xRRGGBB); `masked` pixels (x, y from the top) are set in the transparency mask.
struct BitmapLayout {
  int width = 0;
  int height = 0;
  int bits = 32;
  std::vector<std::uint32_t> pixels{};  // top to bottom; ARGB for 32, RGB for 24, index below
  std::vector<std::uint32_t> palette{};
  std::vector<std::pair<int, int>> masked{};
  bool withMask = true;
  std::uint32_t compression = 0;
};

Bytes bitmap(const BitmapLayout& s) {
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(s.width));
  // The header's height covers the colour rows and the mask rows together, so an image 2 pixels
  // tall says 4. It is doubled even when withMask is false.
  put32(b, static_cast<std::uint32_t>(2 * s.height));
  put16(b, 1);
  put16(b, static_cast<std::uint32_t>(s.bits));
  put32(b, s.compression);
  for (int i = 0; i < 3; ++i) put32(b, 0);
  put32(b, static_cast<std::uint32_t>(s.palette.size()));  // colours used
  put32(b, 0);
  for (const auto c : s.palette) put32(b, c);  // stored B, G, R, 0

  // Rows are padded to whole groups of 4 bytes. For 9 pixels, 1 bit each gives (9 + 31) / 32 * 4 =
  // 4 bytes, 4 bits give 8, and 24 bits give (216 + 31) / 32 * 4 = 28.
  const std::size_t stride = (static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.bits) + 31) / 32 * 4;
  // Bitmaps store the bottom row first, while s.pixels starts at the top, so the rows are walked
  // backwards.
  for (int y = s.height - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < s.width; ++x) {
      const std::uint32_t p = s.pixels[static_cast<std::size_t>(y * s.width + x)];
      const auto at = static_cast<std::size_t>(x);
      if (s.bits >= 16) {
        const std::size_t n = static_cast<std::size_t>(s.bits / 8);
        // The lowest byte goes first, which stores an 0xAARRGGBB pixel as B, G, R, A. With 24 bits
        // the loop stops after R.
        for (std::size_t k = 0; k < n; ++k) row[at * n + k] = static_cast<unsigned char>(p >> (8 * k));
      } else {
        const std::size_t bit = at * static_cast<std::size_t>(s.bits);
        // The leftmost pixel takes the highest bits of a byte. At 4 bits, pixel 0 is shifted by 8
        // - 4 - 0 = 4 and pixel 1 by 8 - 4 - 4 = 0. An index must fit in s.bits, or it would spill
        // into its neighbour.
        row[bit / 8] |= static_cast<unsigned char>(p << (8 - s.bits - static_cast<int>(bit % 8)));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  if (s.withMask) {
    // The mask has one bit per pixel whatever the colour depth, with the same padding to 4 bytes
    // and the same bottom-up order.
    const std::size_t maskStride = (static_cast<std::size_t>(s.width) + 31) / 32 * 4;
    for (int y = s.height - 1; y >= 0; --y) {
      Bytes row(maskStride, 0);
      for (const auto& [mx, my] : s.masked) {
        // The highest bit is the leftmost pixel: x = 4 sets 0x80 >> 4 = 0x08 in byte 0, and x = 8
        // sets 0x80 in byte 1.
        if (my == y) row[static_cast<std::size_t>(mx / 8)] |= static_cast<unsigned char>(0x80 >> (mx % 8));
      }
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  return b;
}

Bytes png(int width, int height, const Argb& pixels) {
  const Bytes raw = argbBytes(pixels);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  // This format means the bytes A, R, G, B in memory, the order argbBytes produces, so the pixels
  // pass through without swapping.
  image.format = PNG_FORMAT_ARGB;
  png_alloc_size_t size = 0;
  // Without a buffer, libpng only reports the size needed. The second call writes the file and
  // sets size to the bytes written, to which the buffer is then trimmed.
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, raw.data(), 0, nullptr), 0);
  Bytes out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, raw.data(), 0, nullptr), 0);
  out.resize(size);
  return out;
}

// An icon directory around the given images, in this order.
Bytes ico(const std::vector<Bytes>& images) {
  Bytes b;
  put16(b, 0);
  // Type 1 marks an icon; a cursor file has 2 here.
  put16(b, 1);
  put16(b, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image. With two images the
  // first lies at 6 + 32 = 38, and each later one follows directly.
  std::size_t offset = 6 + 16 * images.size();
  for (const auto& image : images) {
    for (int i = 0; i < 8; ++i) b.push_back(0);  // sizes and colours: readers use the image's own
    put32(b, static_cast<std::uint32_t>(image.size()));
    put32(b, static_cast<std::uint32_t>(offset));
    offset += image.size();
  }
  for (const auto& image : images) b.insert(b.end(), image.begin(), image.end());
  return b;
}

// All four pixels differ, so swapped rows, columns or colour channels would show in a comparison.
const Argb kTwoByTwo = {0xFFFF0000, 0x8000FF00,   // red; half-transparent green
                        0xFF0000FF, 0x00FFFFFF};  // blue; transparent white

TEST(DecodeIco, BitmapOf32BitsBecomesArgbInNetworkOrderTopRowFirst) {
  const auto pixmaps = DecodeIco(ico({bitmap({.width = 2, .height = 2, .bits = 32, .pixels = kTwoByTwo})}));
  ASSERT_TRUE(pixmaps) << pixmaps.error();
  ASSERT_EQ(pixmaps->size(), 1u);
  EXPECT_EQ((*pixmaps)[0], (Pixmap{2, 2, argbBytes(kTwoByTwo)}));
}

TEST(DecodeIco, PngImageBecomesTheSameArgb) {
  const Argb pixels = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0xFF000000, 0xFFFFFFFF, 0xFF102030};
  const auto pixmaps = DecodeIco(ico({png(3, 2, pixels)}));
  ASSERT_TRUE(pixmaps) << pixmaps.error();
  ASSERT_EQ(pixmaps->size(), 1u);
  EXPECT_EQ((*pixmaps)[0], (Pixmap{3, 2, argbBytes(pixels)}));
}

// Older images take their transparency from the mask; 9 pixels wide pads every row.
TEST(DecodeIco, ShallowBitmapsTakeTransparencyFromTheMask) {
  constexpr std::uint32_t kNavy = 0x102080;
  constexpr std::uint32_t kGold = 0xF0C030;
  const int width = 9;
  std::vector<std::uint32_t> indexes;
  Argb expected;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool gold = (x + y) % 2 == 1;
      indexes.push_back(gold ? 1 : 0);
      // The masked pixel (4, 1) is gold, as 4 + 1 is odd. It loses only its alpha and keeps its
      // colour, so 0x00F0C030 is expected rather than plain zero.
      expected.push_back((x == 4 && y == 1 ? 0x00000000 : 0xFF000000) | (gold ? kGold : kNavy));
    }
  }
  for (const int bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    BitmapLayout layout{.width = width, .height = 2, .bits = bits, .pixels = indexes, .palette = {kNavy, kGold},
                    .masked = {{4, 1}}};
    // At 24 bits the pixels hold colours themselves, so the indexes are replaced by the colours
    // they stand for and no palette is written.
    if (bits == 24) {
      for (auto& p : layout.pixels) p = p == 1 ? kGold : kNavy;
      layout.palette.clear();
    }
    const auto pixmaps = DecodeIco(ico({bitmap(layout)}));
    ASSERT_TRUE(pixmaps) << pixmaps.error();
    ASSERT_EQ(pixmaps->size(), 1u);
    EXPECT_EQ((*pixmaps)[0], (Pixmap{width, 2, argbBytes(expected)}));
  }
}

TEST(DecodeIco, BitmapOf32BitsWithoutAnyAlphaFallsBackToTheMask) {
  // An alpha of 0 in every pixel would make the whole image invisible. The mask decides instead:
  // only (1, 1) stays transparent, and the other three become opaque.
  const Argb rgb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  const auto pixmaps =
      DecodeIco(ico({bitmap({.width = 2, .height = 2, .bits = 32, .pixels = rgb, .masked = {{1, 1}}})}));
  ASSERT_TRUE(pixmaps) << pixmaps.error();
  EXPECT_EQ((*pixmaps)[0].argb, argbBytes({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00FFFFFF}));
}

TEST(DecodeIco, KeepsOneImagePerSizeTheDeepestSmallestFirst) {
  const Argb opaque(4, 0xFF112233);
  // The three 2x2 images come at 8, 32 and 4 bits, so neither taking the first nor the last would
  // pass. The 4x1 image is given first but must come out last.
  const auto pixmaps = DecodeIco(ico({
      bitmap({.width = 4, .height = 1, .bits = 32, .pixels = opaque}),
      bitmap({.width = 2, .height = 2, .bits = 8, .pixels = {0, 0, 0, 0}, .palette = {0x445566}}),
      bitmap({.width = 2, .height = 2, .bits = 32, .pixels = opaque}),
      bitmap({.width = 2, .height = 2, .bits = 4, .pixels = {0, 0, 0, 0}, .palette = {0x778899}}),
  }));
  ASSERT_TRUE(pixmaps) << pixmaps.error();
  ASSERT_EQ(pixmaps->size(), 2u);
  EXPECT_EQ((*pixmaps)[0], (Pixmap{2, 2, argbBytes(opaque)}));
  EXPECT_EQ((*pixmaps)[1].width, 4);
}

TEST(DecodeIco, BuiltInIconGivesEverySizeWithFullRows) {
  const auto file = icons::Get("kestrel");
  ASSERT_TRUE(file.has_value());
  const auto pixmaps = DecodeIco(*file);
  ASSERT_TRUE(pixmaps) << pixmaps.error();
  std::vector<int> sides;
  for (const auto& p : *pixmaps) {
    sides.push_back(p.width);
    EXPECT_EQ(p.width, p.height);
    EXPECT_EQ(p.argb.size(), 4u * static_cast<std::size_t>(p.width * p.height));
  }
  // Smallest first, though the file's own directory runs from 256 down to 16.
  EXPECT_EQ(sides, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 128, 256}));
}

// What a panel may ask for, by the sides of the images offered (smallest first).
TEST(PanelSizes, KeepsUpTo64PixelsOrElseTheSmallestLargerImage) {
  // Each row fits one rule: the list ends with the first image whose side is 64 or more. That is
  // 64 itself in the first row, 256 after 16 and 32 in the second, and 128 in the third.
  const struct {
    std::vector<int> offered;
    std::vector<int> kept;
  } cases[] = {
      {{16, 20, 24, 32, 40, 48, 64, 128, 256}, {16, 20, 24, 32, 40, 48, 64}},
      {{16, 32, 256}, {16, 32, 256}},
      {{128, 256}, {128}},
      {{16, 48}, {16, 48}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Pixmap> pixmaps;
    for (const int side : c.offered) {
      pixmaps.push_back({side, side, std::vector<unsigned char>(4u * static_cast<std::size_t>(side * side), 7)});
    }
    std::vector<int> kept;
    for (const auto& p : PanelSizes(pixmaps)) {
      kept.push_back(p.width);
      EXPECT_EQ(p.argb.size(), 4u * static_cast<std::size_t>(p.width * p.height));
    }
    EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(c.offered);
  }
  // A tall image counts by its longer side.
  const auto tall = PanelSizes({{48, 48, {}}, {32, 128, {}}, {64, 256, {}}});
  // Judged by width, 32x128 and 64x256 would both pass as small enough and all three would be
  // kept.
  ASSERT_EQ(tall.size(), 2u);
  EXPECT_EQ(tall[1].height, 128);
}

TEST(DecodeIco, RefusesFilesWithNothingReadable) {
  const Bytes good = bitmap({.width = 2, .height = 2, .bits = 32, .pixels = kTwoByTwo});
  Bytes cursor = ico({good});
  // Byte 2 is the low byte of the type field, so the file now claims to be a cursor.
  cursor[2] = 2;
  Bytes noImages = ico({});
  Bytes entryCut = ico({good});
  // Cuts the single 16-byte entry in half, before its length and offset fields.
  entryCut.resize(6 + 8);
  Bytes pastTheEnd = ico({good});
  // The entry's offset field starts at its byte 12. Its low byte goes from 22 to 255, while the
  // whole file has only 86 bytes.
  pastTheEnd[6 + 12] = 0xFF;  // offset far beyond the file
  Bytes rowsCut = ico({good});
  // Leaves the header, the entry, the bitmap header and 8 of the 16 colour bytes, which is one row
  // of two.
  rowsCut.resize(6 + 16 + 40 + 8);
  const Bytes pngCut = [] {
    Bytes p = png(2, 2, kTwoByTwo);
    p.resize(p.size() / 2);
    return ico({p});
  }();
  const Bytes compressed = ico({bitmap({.width = 2, .height = 2, .bits = 32, .pixels = kTwoByTwo, .compression = 1})});
  const Bytes sixteenBits = ico({bitmap({.width = 2, .height = 2, .bits = 16, .pixels = {0, 0, 0, 0}})});
  // With height 0 neither row loop runs, so the empty pixel list is never indexed and the image is
  // a bare 40-byte header.
  const Bytes huge = ico({bitmap({.width = 5000, .height = 0, .bits = 32, .pixels = {}})});

  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"shorter than a header", {0, 0, 1, 0, 1}},
      {"a cursor", cursor},
      {"no images", noImages},
      {"directory entry cut off", entryCut},
      {"image beyond the end", pastTheEnd},
      {"colour rows cut off", rowsCut},
      {"PNG cut in half", pngCut},
      {"compressed bitmap", compressed},
      {"16-bit bitmap", sixteenBits},
      {"absurd size", huge},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeIco(c.file)) << c.name;
  }
}

TEST(DecodeIco, SkipsABrokenImageAndKeepsTheOthers) {
  Bytes broken = png(2, 2, kTwoByTwo);
  // Keeps the 8-byte PNG signature but ends inside the first chunk, after the width. The directory
  // is built from the shortened image, so the entry itself is correct and only the image data is
  // damaged.
  broken.resize(20);
  const auto pixmaps =
      DecodeIco(ico({broken, bitmap({.width = 2, .height = 2, .bits = 32, .pixels = kTwoByTwo})}));
  ASSERT_TRUE(pixmaps) << pixmaps.error();
  ASSERT_EQ(pixmaps->size(), 1u);
  EXPECT_EQ((*pixmaps)[0].argb, argbBytes(kTwoByTwo));
}

}  // namespace
}  // namespace orvane::menulet
