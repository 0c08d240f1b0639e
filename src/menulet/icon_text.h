#pragma once
// The panel text drawn into the tray icon itself, for the panels that show no text beside an
// icon (most Linux panels, and the Windows notification area). Both trays draw with these, from
// glyphs rendered once into src/menulet/icon_font.bin, so that the pixels are the same.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::menulet {

// The sizes a StatusNotifierItem offers its icon in; Windows draws at its small-icon size.
inline constexpr std::array<int, 7> kTextIconSizes{16, 20, 22, 24, 32, 40, 48};
inline constexpr std::size_t kIconTextLength = 4;

// What the icon shows of a panel text.
struct IconText {
  std::u32string chars;  // at most kIconTextLength, each one the font has
  bool failed = false;   // the text carried the failure mark: the square turns red
  bool whole = true;     // nothing of the text was left out

  bool empty() const { return chars.empty(); }
  bool operator==(const IconText&) const = default;
};

// The panel text without the spaces around it and the failure mark, cut after four characters
// and before the first one the font lacks (those show in the label and tooltip only).
IconText IconTextOf(std::string_view panelText);

// Whether a host draws its panel text into its icon: its own choice where it made one; else a
// plugin host does while the whole text fits, unless the desktop (XDG_CURRENT_DESKTOP) names
// GNOME, whose panel draws the label beside the icon already.
bool IconTextOn(std::optional<bool> stored, bool pluginHost, std::string_view panelText,
                std::string_view currentDesktop);

// How the text stands in an icon of one size: the face's pixel size and how many characters show.
struct IconTextLayout {
  int face = 0;
  std::size_t count = 0;
  bool operator==(const IconTextLayout&) const = default;
};

// The most characters that fit at the size without going below a legible face, at the largest
// face that holds them; nothing when not even the first fits.
IconTextLayout LayOutIconText(const IconText& text, int size);

// The icon at size x size: the text light on a dark rounded square, red for a failure. Rows top
// to bottom, each pixel 0xAARRGGBB, alpha not premultiplied; empty when the text is.
std::vector<std::uint32_t> DrawIconText(const IconText& text, int size);

}  // namespace orvane::menulet
