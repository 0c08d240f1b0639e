/*
 * Checks the icons built into the program: their names, the byte layout of each file, and their
 * base64 form. The layout test reads the raw bytes itself through le() instead of using the icon
 * decoder. It follows the directory entries to the images and checks each entry's bounds before
 * looking inside.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "common/base64.h"
#include "common/icons.h"

namespace orvane {
namespace {

// Reads n bytes at `at` as a little-endian number, starting from the highest. The bytes 68 04 00
// 00 give 0x468 = 1128. The caller must make sure that at + n lies within b.
std::uint32_t le(std::span<const unsigned char> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

TEST(BuiltInIcons, AreTheSixNamedIcons) {
  EXPECT_EQ(icons::Names(), (std::vector<std::string>{"align", "brick", "focus", "glass", "kestrel", "user"}));
  // Names match exactly, including case, and carry no file extension.
  EXPECT_FALSE(icons::Get("Kestrel"));
  EXPECT_FALSE(icons::Get(""));
  EXPECT_FALSE(icons::GetB64("kestrel.ico"));
}

TEST(BuiltInIcons, AreIconFilesWithA256PngAndSmallerBitmapsWithAlpha) {
  // 20, 24 and 40 px: the small and large icons at 125 % and 150 % scaling.
  constexpr std::array<std::uint32_t, 9> sizes{256, 128, 64, 48, 40, 32, 24, 20, 16};
  for (const auto& name : icons::Names()) {
    SCOPED_TRACE(name);
    const auto bytes = *icons::Get(name);
    ASSERT_GE(bytes.size(), 6u + sizes.size() * 16);
    EXPECT_EQ(le(bytes, 0, 2), 0u);  // reserved
    EXPECT_EQ(le(bytes, 2, 2), 1u);  // icon, not cursor
    ASSERT_EQ(le(bytes, 4, 2), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::size_t entry = 6 + i * 16;
      const std::uint32_t size = sizes[i];
      // The directory has one byte per side, which cannot hold 256, so 0 stands for it.
      EXPECT_EQ(bytes[entry] == 0 ? 256u : bytes[entry], size);
      EXPECT_EQ(bytes[entry + 1] == 0 ? 256u : bytes[entry + 1], size);
      EXPECT_EQ(le(bytes, entry + 6, 2), 32u);
      const std::uint32_t length = le(bytes, entry + 8, 4);
      const std::uint32_t offset = le(bytes, entry + 12, 4);
      // Added in 64 bits, since two large 32-bit values could wrap round and pass. It has to stop
      // the test here, because subspan needs a range within the file.
      ASSERT_LE(std::uint64_t{offset} + length, bytes.size());
      const auto image = bytes.subspan(offset, length);
      if (size == 256) {
        constexpr std::array<unsigned char, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        EXPECT_TRUE(std::equal(png.begin(), png.end(), image.begin()));
      } else {
        ASSERT_GE(image.size(), 40u);
        EXPECT_EQ(le(image, 0, 4), 40u);             // BITMAPINFOHEADER
        EXPECT_EQ(le(image, 4, 4), size);            // width
        EXPECT_EQ(le(image, 8, 4), 2 * size);        // height covers image and mask
        EXPECT_EQ(le(image, 14, 2), 32u);            // bits per pixel
        // One bit per pixel, rows padded to 4 bytes. At 16 px this is 1 * 4 * 16 = 64, so the
        // image has 40 + 1024 + 64 = 1128 bytes; at 40 px a mask row takes 8 bytes.
        const std::uint32_t mask = ((size + 31) / 32) * 4 * size;
        EXPECT_EQ(image.size(), 40u + size * size * 4 + mask);
      }
    }
  }
}

TEST(BuiltInIcons, TravelAsTheBase64OfTheWholeFile) {
  const auto b64 = icons::GetB64("kestrel");
  ASSERT_TRUE(b64);
  auto decoded = Base64Decode(*b64);
  ASSERT_TRUE(decoded) << decoded.error();
  const auto bytes = *icons::Get("kestrel");
  // The decoded bytes are plain chars, which may be signed, so they are converted before
  // comparing; otherwise bytes from 0x80 up would differ.
  EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end(),
                         [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
}

}  // namespace
}  // namespace orvane
