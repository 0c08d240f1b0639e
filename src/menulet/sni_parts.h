#pragma once
// The parts of the Linux tray that need no bus: icon images as StatusNotifierItem wants them,
// and menu labels.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvane::menulet {

// One image of IconPixmap: rows top to bottom, each pixel the bytes A, R, G, B (0xAARRGGBB in
// network byte order), alpha not premultiplied.
struct Pixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<unsigned char> argb;

  bool operator==(const Pixmap&) const = default;
};

// Every size of a Windows icon file, smallest first, the deepest image where one size comes
// twice. PNG images and uncompressed bitmaps of 1, 4, 8, 24 and 32 bits are read; an image
// that cannot be read is skipped. Fails when the bytes are no icon or no image can be read.
Result<std::vector<Pixmap>> DecodeIco(std::span<const unsigned char> ico);

// The largest image a tray slot draws: 32 px at a scale of 2, or a panel of 64 px rows.
inline constexpr std::int32_t kLargestPanelIcon = 64;

// The images of `pixmaps` (smallest first) that a panel may ask for: each up to
// kLargestPanelIcon, and the smallest larger one while none reaches that size, so that a panel
// scales down rather than up. The rest (a 256 px image alone holds 256 KB) is let go.
std::vector<Pixmap> PanelSizes(std::vector<Pixmap> pixmaps);

// An image of 0xAARRGGBB pixels (as DrawIconText makes them) as IconPixmap carries it.
Pixmap PixmapOf(int size, const std::vector<std::uint32_t>& pixels);

// A dbusmenu label that shows the text as it is: a single "_" would mark an access key.
std::string MenuLabel(std::string_view text);

// The panel's guide for the label's width: the longer, in characters, of the guide so far and
// the new label, so that the panel does not jump as the label changes.
std::string LabelGuide(std::string_view guide, std::string_view label);

// The StatusNotifierItem Id: stable per tray host, made of characters every host accepts.
std::string ItemId(std::string_view clientId);

}  // namespace orvane::menulet
