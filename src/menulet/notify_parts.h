#pragma once
// The parts of the Windows tray that need no Windows: menu texts, the tooltip's limit, and the
// icon file's directory as the system's icon functions want it. Built everywhere, so that the
// tests run on Linux too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ico_directory.h"

namespace orvane::menulet {

// A menu text that shows the title as it is: a single "&" would underline the next letter.
std::string MenuText(std::string_view title);

// The notification area keeps 127 UTF-16 code units of a tooltip. Cuts the UTF-8 text to fit
// without splitting a character; an invalid byte counts as the one unit it becomes.
std::string FitTooltip(std::string_view utf8, std::size_t units = 127);

// The icon's tooltip: the tray's own tooltip, then the text beside the icon after a dash when
// there is one and it says something else, fitted.
std::string IconTooltip(std::string_view tooltip, std::string_view label);

// The size a picture of width x height pixels shows at beside a menu text, in a square of
// `side` pixels: scaled down to fit, keeping its shape; never scaled up, nor below one pixel.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};
PictureSize FitPicture(std::uint32_t width, std::uint32_t height, std::uint32_t side);

// The same directory in the form of an icon group resource, which LookupIconIdFromDirectoryEx
// reads: image i gets the id i + 1.
std::vector<unsigned char> IconGroupDirectory(const std::vector<IconImage>& images);

}  // namespace orvane::menulet
