#pragma once
// Drawing the menu on the tray and starting the task behind each item.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/model.h"
#include "base/result.h"
#include "menulet/tray.h"

namespace orvane::menulet {

// The text in the panel: beside the icon, and drawn into it where the host has that on.
struct PanelView {
  std::optional<bool> iconText;
  bool pluginHost = false;
  std::string desktop;  // XDG_CURRENT_DESKTOP

  void show(Tray& tray, const std::string& text) const;
};

// Shows the description's icon, tooltip and menu and starts the items' tasks. Fails, before
// anything shows, when the icon is no valid base64.
Result<void> createTray(Tray& tray, const Response& description, const std::string& portString);

// Opens a folder unless the path is empty.
void openFolder(const std::string& path);

// The pause between two polls of an API item: never below a second, and short enough for the
// clock to count.
std::chrono::seconds PollInterval(std::int64_t seconds);

}  // namespace orvane::menulet
