#pragma once
// A tray host whose menu a plugin prints: the task that runs it (on a schedule, on request and
// when its menu opens), reads what it printed and shows it, for both trays.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/model.h"
#include "common/plugin_output.h"
#include "menulet/actions.h"
#include "menulet/tray.h"

namespace orvane::menulet {

// What a failed run shows: the panel text marked, the reason, the first lines of what the
// plugin wrote to standard error, then Refresh.
PluginMenu FailedRunMenu(std::string_view panelText, std::string_view reason, std::string_view error);

// The lines as the tray holds them, each naming its parent by index (-1: the menu itself), and
// the planned line each came from (a submenu's without its lines).
struct TrayLines {
  std::vector<MenuLine> lines;
  std::vector<std::int32_t> parents;
  std::vector<PlannedLine> planned;
};
TrayLines ToTrayLines(const std::vector<PlannedLine>& lines);

// The complete outputs of a plugin that keeps running, each ended by a "~~~" line, taken from
// the front of `pending`; what follows the last one stays there.
std::vector<std::string> TakeStreamOutputs(std::string& pending);

// An icon file holding the one PNG image, for Tray::SetIcon.
std::string IcoFromPng(std::string_view png);

// Starts the host's plugin task when the description names a plugin; the host's own icon and
// entries are in place already. Its titles show through `panel`.
void StartPluginHost(Tray& tray, const Response& description, std::string ico, PanelView panel);

}  // namespace orvane::menulet
