#pragma once
// IconPixmap's data as busctl shows it, with the panel text drawn at every size.

#include <string>

#include "menulet/icon_text.h"
#include "menulet/sni_parts.h"
#include "tray/tray_fixture.h"

namespace orvane::traytest {

inline Json DrawnIcon(const std::string& panelText) {
  Json pixmaps = Json::array();
  for (const int size : menulet::kTextIconSizes) {
    const auto pixmap = menulet::PixmapOf(size, menulet::DrawIconText(menulet::IconTextOf(panelText), size));
    pixmaps.push_back({size, size, pixmap.argb});
  }
  return pixmaps;
}

}  // namespace orvane::traytest
