// The Windows tray's parts that need no Windows, checked on any system.

#include "menulet/notify_parts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/icons.h"

namespace orvane::menulet {
namespace {

TEST(MenuText, ShowsEveryAmpersandInsteadOfUnderliningTheNextLetter) {
  EXPECT_EQ(MenuText("Tom & Jerry"), "Tom && Jerry");
  EXPECT_EQ(MenuText("&File"), "&&File");
  // Text that already looks escaped is doubled again, two ampersands in and four out, so a title
  // must go through MenuText exactly once.
  EXPECT_EQ(MenuText("&&"), "&&&&");
  EXPECT_EQ(MenuText("Weather Köln, DE"), "Weather Köln, DE");
  EXPECT_EQ(MenuText(""), "");
}

// The text is UTF-8 but the limit counts UTF-16 units, so a byte count cannot decide the cut: 125
// letters and the face are 129 bytes yet 127 units, and stay whole. Windows holds a tray tooltip
// in 128 units including the closing null.
TEST(FitTooltip, CutsAt127Utf16UnitsWithoutSplittingACharacter) {
  // Leaves room for exactly one more unit, so what follows decides the cases built on it: a
  // two-unit character is dropped whole, a one-unit character is kept with its two or three bytes,
  // and of a malformed sequence just the first byte fits.
  const std::string a126(126, 'a');
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units, four bytes
  struct Case {
    std::string text;
    std::string fitted;
  };
  const std::array cases{
      Case{"Default custom tray", "Default custom tray"},
      Case{std::string(127, 'x'), std::string(127, 'x')},
      Case{std::string(300, 'x'), std::string(127, 'x')},
      Case{a126 + "b" + "c", a126 + "b"},
      Case{a126 + face, a126},                          // would need 128 units
      Case{std::string(125, 'a') + face + "z", std::string(125, 'a') + face},
      Case{a126 + "\xC3\xA9" + "z", a126 + "\xC3\xA9"},  // é: one unit, two bytes
      Case{a126 + "\xE2\x82\xAC\xE2\x82\xAC", a126 + "\xE2\x82\xAC"},
      Case{a126 + "\xFF\xFE", a126 + "\xFF"},           // invalid bytes: one unit each
      Case{a126 + "\xE2\x82", a126 + "\xE2"},           // a sequence cut short is no character
      Case{a126 + "\xED\xA0\x80", a126 + "\xED"},       // an encoded surrogate is no character either
      Case{"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FitTooltip(c.text), c.fitted) << c.text.size();
}

// The result is as if both sides were multiplied by the smallest of side / width, side / height
// and 1, then rounded and raised to at least 1. For 33 x 100 in 20 the factor is 0.2, giving 7 x
// 20; for 1000 x 1 in 16 it is 0.016, and the height would round to 0 without that floor.
TEST(FitPicture, ScalesDownIntoTheSquareKeepingTheShape) {
  struct Case {
    std::uint32_t width, height, side;
    PictureSize shown;
  };
  // The last row guards the arithmetic: either side times 24 overflows 32 bits, so such a product
  // needs a wider type.
  const std::array cases{
      Case{16, 16, 16, {16, 16}},
      Case{10, 12, 16, {10, 12}},  // smaller pictures are not blown up
      Case{32, 32, 16, {16, 16}},  // the usual picture drawn for twice the density
      Case{64, 32, 16, {16, 8}},
      Case{32, 64, 16, {8, 16}},
      Case{33, 100, 20, {7, 20}},  // 6.6 rounds to the nearest pixel
      Case{1000, 1, 16, {16, 1}},  // a hairline keeps one pixel
      Case{0xFFFFFFFF, 0xFFFFFFFE, 24, {24, 24}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitPicture(c.width, c.height, c.side), c.shown) << c.width << "x" << c.height << " in " << c.side;
  }
}

// A minimal icon file: a directory of `count` entries, then the given image bytes.
std::vector<unsigned char> iconFile(std::uint16_t type, const std::vector<IconImage>& entries, std::size_t extra) {
  std::vector<unsigned char> file{0, 0, static_cast<unsigned char>(type), 0, static_cast<unsigned char>(entries.size()), 0};
  for (const auto& e : entries) {
    const unsigned char entry[16] = {e.width,
                                     e.height,
                                     e.colours,
                                     0,
                                     static_cast<unsigned char>(e.planes),
                                     0,
                                     static_cast<unsigned char>(e.bitCount),
                                     0,
                                     static_cast<unsigned char>(e.size),
                                     static_cast<unsigned char>(e.size >> 8),
                                     static_cast<unsigned char>(e.size >> 16),
                                     static_cast<unsigned char>(e.size >> 24),
                                     static_cast<unsigned char>(e.offset),
                                     static_cast<unsigned char>(e.offset >> 8),
                                     static_cast<unsigned char>(e.offset >> 16),
                                     static_cast<unsigned char>(e.offset >> 24)};
    file.insert(file.end(), std::begin(entry), std::end(entry));
  }
  // The file is now 6 + 16 * entries + extra bytes long, and the range tests below depend on that
  // sum. Entry offsets are written as given, not adjusted to it.
  file.resize(file.size() + extra, 0x55);
  return file;
}

// The limit applies to the joined text. The dash with its spaces takes three units, so after 120
// letters 127 - 120 - 3 = 4 units remain, hence "Weat"; after 125 letters the dash loses its last
// space and the label disappears.
TEST(IconTooltip, AddsTheLabelAfterADashWithinTheLimit) {
  const std::string dash = " \xE2\x80\x94 ";
  struct Case {
    std::string tooltip;
    std::string label;
    std::string shown;
  };
  const std::array cases{
      Case{"Kestrel", "", "Kestrel"},
      Case{"Kestrel", "Weather Paris, France", "Kestrel" + dash + "Weather Paris, France"},
      Case{"", "12 C", dash + "12 C"},
      Case{"Forecast", "Forecast", "Forecast"},  // a plugin's title is both when the host has no tooltip
      Case{std::string(300, 't'), "", std::string(127, 't')},
      Case{std::string(120, 't'), "Weather", std::string(120, 't') + dash + "Weat"},
      Case{std::string(125, 't'), "Weather", std::string(125, 't') + " \xE2\x80\x94"},
  };
  for (const auto& c : cases) EXPECT_EQ(IconTooltip(c.tooltip, c.label), c.shown) << c.tooltip << " / " << c.label;
}

TEST(ReadIconDirectory, ReadsEverySizeOfTheBuiltInIcon) {
  const auto kestrel = icons::Get("kestrel");
  ASSERT_TRUE(kestrel);
  auto images = ReadIconDirectory(*kestrel);
  ASSERT_TRUE(images) << images.error();
  std::vector<int> sides;
  for (const auto& image : *images) {
    // The width is a single byte, in which 0 stands for 256.
    sides.push_back(image.width == 0 ? 256 : image.width);
    EXPECT_EQ(image.width, image.height);
    EXPECT_EQ(image.bitCount, 32);
    EXPECT_LE(std::size_t{image.offset} + image.size, kestrel->size());
  }
  EXPECT_EQ(sides, (std::vector<int>{256, 128, 64, 48, 40, 32, 24, 20, 16}));
}

TEST(ReadIconDirectory, RefusesWhatIsNoIconAndLeavesOutImagesOutsideTheFile) {
  // Offset 38 is the first byte behind a directory of two entries: 6 + 2 * 16.
  const IconImage inside{.width = 16, .height = 16, .colours = 0, .planes = 1, .bitCount = 32, .size = 8, .offset = 38};
  IconImage pastTheEnd = inside;
  pastTheEnd.offset = 60;
  IconImage wrapsAround = inside;
  // Offset plus size is 0x10 in 32 bits, which would pass for an end inside the file if the sum
  // were allowed to wrap.
  wrapsAround.offset = 0xFFFFFFF0;
  wrapsAround.size = 0x20;
  IconImage empty = inside;
  empty.size = 0;

  EXPECT_FALSE(ReadIconDirectory({}));
  EXPECT_FALSE(ReadIconDirectory(iconFile(2, {inside}, 8))) << "a cursor file";
  EXPECT_FALSE(ReadIconDirectory(iconFile(1, {}, 8))) << "no entries";
  auto cutShort = iconFile(1, {inside, inside}, 0);
  // Keeps the header and 14 bytes of the first 16-byte entry, while the count still says two.
  cutShort.resize(20);
  EXPECT_FALSE(ReadIconDirectory(cutShort)) << "directory cut short";
  EXPECT_FALSE(ReadIconDirectory(iconFile(1, {pastTheEnd, wrapsAround, empty}, 8))) << "no image inside";

  // The file has 6 + 3 * 16 + 40 = 94 bytes, so the image ending at 68 fits, as it did not in the
  // 62 bytes above. The kept images stay in file order, not sorted by offset.
  auto kept = ReadIconDirectory(iconFile(1, {pastTheEnd, inside, wrapsAround}, 40));
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_EQ(kept->size(), 2u);  // the one past the end of this larger file now fits
  EXPECT_EQ((*kept)[0].offset, 60u);
  EXPECT_EQ((*kept)[1].offset, 38u);
}

// An entry here has 14 bytes instead of the file's 16: a 16-bit id, the image's position counted
// from 1, replaces the 32-bit offset. The offsets 100 and 9 therefore do not appear in the result,
// and the lower one coming second does not change the numbering.
TEST(IconGroupDirectory, NumbersTheImagesForTheSystemsLookup) {
  const std::vector<IconImage> images{
      {.width = 0, .height = 0, .colours = 0, .planes = 1, .bitCount = 32, .size = 0x01020304, .offset = 100},
      {.width = 16, .height = 16, .colours = 16, .planes = 1, .bitCount = 4, .size = 296, .offset = 9},
  };
  const std::vector<unsigned char> expected{
      0, 0, 1, 0, 2, 0,                                    // reserved, type icon, two entries
      0, 0, 0, 0, 1, 0, 32, 0, 0x04, 0x03, 0x02, 0x01, 1, 0,  // 256 x 256, id 1
      16, 16, 16, 0, 1, 0, 4, 0, 0x28, 0x01, 0, 0, 2, 0,      // 16 x 16, id 2
  };
  EXPECT_EQ(IconGroupDirectory(images), expected);
}

}  // namespace
}  // namespace orvane::menulet
