#include "menulet/icon_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::menulet {
namespace {

struct ChoiceCase {
  std::string panel;
  std::u32string chars;
  bool failed = false;
  bool whole = true;
};

TEST(IconTextTest, TakesTheValueOfThePanelText) {
  const ChoiceCase cases[] = {
      {"21\u00B0", U"21\u00B0"},
      {"  21\u00B0 \t", U"21\u00B0"},
      {"\u26A0 21\u00B0", U"21\u00B0", true},
      {"\u26A0 ", U"", true},
      {"", U""},
      // Cut after four characters, and never with an ellipsis.
      {"Weather", U"Weat", false, false},
      {"12 h 5", U"12 h", false, false},
      {"12 hours", U"12 h", false, false},
      {"5 GB", U"5 GB"},
      {"\u20AC5 \u2191", U"\u20AC5 \u2191"},
      // Before a character the font lacks; spaces in front of it go with it.
      {"ab \u2600x", U"ab", false, false},
      {"\u2600 21\u00B0", U"", false, false},
      {"x\xFFy", U"x", false, false},
      // The mark counts only as the failure marker puts it, with its space.
      {"\u26A021", U"", false, false},
  };
  for (const auto& c : cases) {
    const auto text = IconTextOf(c.panel);
    EXPECT_EQ(text.chars, c.chars) << c.panel;
    EXPECT_EQ(text.failed, c.failed) << c.panel;
    EXPECT_EQ(text.whole, c.whole) << c.panel;
  }
}

TEST(IconTextTest, IsOnByTheHostsChoiceOrForAPluginWhoseTitleFits) {
  struct Case {
    std::optional<bool> stored;
    bool plugin;
    std::string panel;
    std::string desktop;
    bool on;
  };
  const Case cases[] = {
      {true, false, "Weather", "XFCE", true},
      {true, false, "21\u00B0", "GNOME", true},
      {false, true, "21\u00B0", "XFCE", false},
      {std::nullopt, false, "21\u00B0", "XFCE", false},
      {std::nullopt, true, "21\u00B0", "XFCE", true},
      {std::nullopt, true, "21\u00B0", "", true},  // Windows
      {std::nullopt, true, "Weather", "KDE", false},
      {std::nullopt, true, "21\u00B0", "GNOME", false},
      {std::nullopt, true, "21\u00B0", "ubuntu:GNOME", false},
      {std::nullopt, true, "21\u00B0", "gnome", false},
      {std::nullopt, true, "21\u00B0", "GNOME-Flashback", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IconTextOn(c.stored, c.plugin, c.panel, c.desktop), c.on) << c.panel << " on " << c.desktop;
  }
}

TEST(IconTextTest, ShowsAsManyCharactersAsFitAtALegibleFace) {
  struct Case {
    std::string panel;
    int size;
    IconTextLayout layout;
  };
  const Case cases[] = {
      // Three characters fit 16 px; a fourth takes a smaller face, down to 5 px tall digits.
      {"21\u00B0", 16, {9, 3}},
      {"-12\u00B0", 16, {7, 4}},
      {"100%", 16, {7, 3}},
      {"WWWW", 16, {7, 2}},
      {"5", 16, {11, 1}},
      {"OK", 16, {9, 2}},
      // A cut before a space leaves the space out, and may take a larger face.
      {"12 h", 16, {11, 2}},
      {"5 GB", 16, {9, 3}},
      {"100%", 20, {10, 3}},
      {"100%", 22, {7, 4}},
      {"21\u00B0", 22, {12, 3}},
      {"21\u00B0", 24, {13, 3}},
      {"21\u00B0", 32, {16, 3}},
      {"100%", 32, {10, 4}},
      {"21\u00B0", 40, {20, 3}},
      {"WWWW", 40, {8, 4}},
      // A single character stays within half the icon's height.
      {"5", 48, {25, 1}},
      {"", 16, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LayOutIconText(IconTextOf(c.panel), c.size), c.layout) << c.panel << " at " << c.size;
  }
}

TEST(IconTextTest, DrawsEverySizeOnARoundedSquare) {
  for (const int size : kTextIconSizes) {
    const auto pixels = DrawIconText(IconTextOf("21\u00B0"), size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size)) << size;
    EXPECT_EQ(pixels.front() >> 24, 0u) << size;                                 // the corner is cut round
    EXPECT_EQ(pixels[static_cast<std::size_t>(size / 2)], 0xFF262626u) << size;  // the top edge's middle
  }
  const auto failed = DrawIconText(IconTextOf("\u26A0 21\u00B0"), 16);
  EXPECT_EQ(failed[8], 0xFFC62828u);
  EXPECT_TRUE(DrawIconText(IconTextOf(""), 16).empty());
  EXPECT_TRUE(DrawIconText(IconTextOf("\u2600"), 16).empty());
}

// A reference image: PAM with RGB_ALPHA tuples (viewable with Netpbm or ImageMagick).
std::string pam(const std::vector<std::uint32_t>& pixels, int size) {
  std::ostringstream out;
  out << "P7\nWIDTH " << size << "\nHEIGHT " << size << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (const auto p : pixels) {
    for (const int shift : {16, 8, 0, 24}) out.put(static_cast<char>(p >> shift & 0xFF));
  }
  return out.str();
}

TEST(IconTextTest, DrawsTheSamePixelsAsTheReferenceImages) {
  for (const int size : {16, 32}) {
    const std::string name = "21-degrees-" + std::to_string(size) + ".pam";
    std::ifstream file(std::string(ICON_TEXT_REFERENCES) + "/" + name, std::ios::binary);
    ASSERT_TRUE(file) << name;
    const std::string reference{std::istreambuf_iterator<char>(file), {}};
    const std::string drawn = pam(DrawIconText(IconTextOf("21\u00B0"), size), size);
    if (drawn != reference) {
      // Left beside the test program, to look at and, when the change was meant, to commit.
      std::ofstream(name, std::ios::binary) << drawn;
      ADD_FAILURE() << "21\u00B0 at " << size << " px differs from " << name << "; drawn into the test's folder";
    }
  }
}

}  // namespace
}  // namespace orvane::menulet
